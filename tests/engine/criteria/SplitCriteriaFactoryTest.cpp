// The criterion names and what each one makes, with and without a cost
// matrix.
#include "engine/criteria/SplitCriteriaFactory.h"

#include "common/CriteriaTestSupport.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace zezirodatree;
using zt_test::CostMatrix;
using zt_test::vectorOf;

// Checks which criterion object the factory builds for a name, and how a cost matrix changes the
// result. Made calls the factory and takes ownership of the pair it returns, in which one half is
// set and the other null: regression for mse, classification for the other names. With a cost
// matrix, error becomes a Cost criterion, mse stays as it was, and the remaining names come back
// inside an AverageCostCorrection. The tests look at the dynamic type of the result, then at its
// settings, and expect an unknown name to throw.
template <class T> class SplitCriteriaFactoryTest : public ::testing::Test {
};
TYPED_TEST_SUITE(SplitCriteriaFactoryTest, zt_test::ResponseWeightTypes, zt_test::ResponseWeightNames);

// The pair as the caller owns it.
template <class A, class B> struct Made {
    std::unique_ptr<ClassificationSplitCriterion<A, B>> classification;
    std::unique_ptr<RegressionSplitCriterion<A, B>> regression;
    Made(const std::string& name, const MatrixView<B>* cost, const std::string& parent = "",
         const std::string& kids = "")
    {
        // An exception from the factory leaves this constructor before either pointer is set,
        // which is how the tests of rejected names see it.
        const CriterionPair<A, B> pair = SplitCriteriaFactory::make<A, B>(name, cost, parent, kids);
        classification.reset(pair.first);
        regression.reset(pair.second);
    }
};

enum class Kind { Gini, Deviance, Twoing, ClassifError, Cost, Custom, MSE };

// Compares exact dynamic types, so a criterion inside a wrapper does not match until the wrapper's
// inner object is passed. The pointer must not be null, because typeid of a dereferenced null
// polymorphic pointer throws.
template <class A, class B> bool isKind(const ClassificationSplitCriterion<A, B>* c, Kind kind)
{
    switch (kind) {
    case Kind::Gini: return typeid(*c) == typeid(Gini<A, B>);
    case Kind::Deviance: return typeid(*c) == typeid(Deviance<A, B>);
    case Kind::Twoing: return typeid(*c) == typeid(Twoing<A, B>);
    case Kind::ClassifError: return typeid(*c) == typeid(ClassifError<A, B>);
    case Kind::Cost: return typeid(*c) == typeid(Cost<A, B>);
    case Kind::Custom: return typeid(*c) == typeid(CustomClassificationSplitCriterion<A, B>);
    case Kind::MSE: return false;
    }
    // Reached only by a value outside the enumerators; it gives every path a return value.
    return false;
}

TYPED_TEST(SplitCriteriaFactoryTest, NameTable)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    // The matrix is asymmetric, so the two classes get different multipliers and a mix-up of rows
    // and columns would show.
    const CostMatrix<B> cost{{0, 1}, {3, 0}};
    const MatrixView<B> view = cost.view();
    struct Case {
        const char* name;
        Kind withoutCost;
        Kind withCost; // wrapped in AverageCostCorrection unless Cost or MSE
    };
    const Case cases[] = {
        {"error", Kind::ClassifError, Kind::Cost}, {"gini", Kind::Gini, Kind::Gini},
        {"gdi", Kind::Gini, Kind::Gini},           {"deviance", Kind::Deviance, Kind::Deviance},
        {"twoing", Kind::Twoing, Kind::Twoing},    {"mse", Kind::MSE, Kind::MSE},
        {"custom", Kind::Custom, Kind::Custom},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Made<A, B> plain(c.name, nullptr);
        if (c.withoutCost == Kind::MSE) {
            EXPECT_EQ(plain.classification, nullptr);
            // A fatal check, since the typeid below dereferences the pointer; a failure here ends
            // the test for the remaining names too.
            ASSERT_NE(plain.regression, nullptr);
            EXPECT_EQ(typeid(*plain.regression), typeid(MSE<A, B>));
        } else {
            EXPECT_EQ(plain.regression, nullptr);
            ASSERT_NE(plain.classification, nullptr);
            EXPECT_TRUE(isKind(plain.classification.get(), c.withoutCost));
        }

        const Made<A, B> costly(c.name, &view);
        if (c.withCost == Kind::MSE) {
            EXPECT_EQ(costly.classification, nullptr);
            ASSERT_NE(costly.regression, nullptr);
            EXPECT_EQ(typeid(*costly.regression), typeid(MSE<A, B>));
        } else if (c.withCost == Kind::Cost) {
            // For error the matrix goes into the criterion itself, so the object is expected to be
            // a Cost directly, with no wrapper around it.
            EXPECT_EQ(costly.regression, nullptr);
            ASSERT_NE(costly.classification, nullptr);
            EXPECT_TRUE(isKind(costly.classification.get(), Kind::Cost));
        } else {
            EXPECT_EQ(costly.regression, nullptr);
            // Null if the result is not a wrapper, which the next check turns into a failure
            // before inner and correction are read.
            const auto* wrapper = dynamic_cast<const AverageCostCorrection<A, B>*>(costly.classification.get());
            ASSERT_NE(wrapper, nullptr);
            EXPECT_TRUE(isKind(wrapper->inner(), c.withCost));
            // Row sums (1, 3): multipliers (0.5, 1.5).
            EXPECT_EQ(wrapper->correction(), vectorOf<B>({0.5, 1.5}));
        }
    }
}

TYPED_TEST(SplitCriteriaFactoryTest, NamesMatchExactly)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const CostMatrix<B> cost{{0, 1}, {1, 0}};
    const MatrixView<B> view = cost.view();
    // Near misses of valid names: other letter case, a blank before or after, a shortened name,
    // and extra characters at the end. None may be trimmed or folded into a match.
    const char* names[] = {"Gini", "GINI", "gini ", " gini", "", "MSE", "Error", "gin", "giniX", "custom\n"};
    for (const char* name : names) {
        // The cast gives both list elements the same pointer type, without which the braced list
        // has no deducible element type. A bad name must fail the same way with and without a
        // matrix.
        for (const MatrixView<B>* c : {static_cast<const MatrixView<B>*>(nullptr), &view}) {
            SCOPED_TRACE(::testing::Message() << "\"" << name << "\"" << (c ? " with cost" : ""));
            try {
                const Made<A, B> made(name, c);
                // Not fatal, so the loop goes on and reports each wrongly accepted name.
                ADD_FAILURE() << "accepted";
            } catch (const calvora::HostError& e) {
                EXPECT_EQ(e.identifier(), "pontix:zeziroda:learning:treeutils:SplitCriteriaFactory:make:BadCriterion");
                EXPECT_TRUE(e.arguments().empty());
            }
        }
    }
}

TYPED_TEST(SplitCriteriaFactoryTest, CostKeepsTheDataNotTheViewRecord)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const CostMatrix<B> cost{{0, 1}, {5, 0}};
    std::unique_ptr<MatrixView<B>> view(new MatrixView<B>(cost.view()));
    const Made<A, B> made("error", view.get());
    // Destroys only the record that describes the matrix; the numbers stay in cost, which outlives
    // the criterion.
    view.reset();
    // Class weights 2 and 1: choosing class 0 costs 1 x 5 = 5, choosing class 1 costs 2 x 1 = 2,
    // and the smaller is expected. Reading the matrix transposed would give 1.
    EXPECT_EQ(made.classification->parent(vectorOf<B>({2, 1})), B(2));
}

TYPED_TEST(SplitCriteriaFactoryTest, CustomCriterionGetsTheNamesAndStaysSerial)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const CostMatrix<B> cost{{0, 1}, {1, 0}};
    const MatrixView<B> view = cost.view();

    const Made<A, B> plain("custom", nullptr, "myParent", "myKids");
    // The function names can be read only through the concrete type, hence the cast from the base
    // pointer.
    const auto* custom = dynamic_cast<const CustomClassificationSplitCriterion<A, B>*>(plain.classification.get());
    ASSERT_NE(custom, nullptr);
    EXPECT_EQ(custom->parentFunction(), "myParent");
    EXPECT_EQ(custom->kidsFunction(), "myKids");
    EXPECT_FALSE(custom->allowsParallelSearch());
    EXPECT_TRUE(custom->hasNodeImpurity());

    const Made<A, B> wrapped("custom", &view, "myParent", "");
    // Asked of the wrapper, not of the inner criterion: the correction must pass on the refusal,
    // or a custom criterion with costs would be searched in parallel.
    EXPECT_FALSE(wrapped.classification->allowsParallelSearch());
    const auto* wrapper = dynamic_cast<const AverageCostCorrection<A, B>*>(wrapped.classification.get());
    ASSERT_NE(wrapper, nullptr);
    const auto* inner = dynamic_cast<const CustomClassificationSplitCriterion<A, B>*>(wrapper->inner());
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->parentFunction(), "myParent");
    EXPECT_EQ(inner->kidsFunction(), "");

    // The names are ignored for every other criterion.
    const Made<A, B> gini("gini", nullptr, "myParent", "myKids");
    // Parallel search stays allowed although function names were passed, so the names alone do not
    // make a criterion serial.
    EXPECT_TRUE(gini.classification->allowsParallelSearch());
}

} // namespace
