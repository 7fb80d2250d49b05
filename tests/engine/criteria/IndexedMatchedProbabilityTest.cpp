// Matched probabilities: the weight of the rows added, filtered by a mask of
// reference rows, corrected in a classification.
#include "engine/criteria/AverageCostCorrection.h"
#include "engine/criteria/ClassificationIndexedMatchedProbability.h"
#include "engine/criteria/Gini.h"
#include "engine/criteria/RegressionIndexedMatchedProbability.h"

#include "common/CriteriaTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace zezirodatree;
using zt_test::CostMatrix;
using zt_test::rowList;
using zt_test::vectorOf;

// Checks how much weight a matched-probability object reports for the rows added to it, for each
// pair of response and weight types in the shared type list. The tests drive the objects through
// their base class: add feeds rows, probabilityOf reads the running total, and reset clears that
// total but leaves the mask of reference rows given at construction. A row count of 0 at
// construction means no mask, so all added rows count. A classification object can also take a
// criterion, whose correction scales the weight of each class.
template <class T> class IndexedMatchedProbabilityTest : public ::testing::Test {
};
TYPED_TEST_SUITE(IndexedMatchedProbabilityTest, zt_test::ResponseWeightTypes, zt_test::ResponseWeightNames);

template <class B> B probabilityOf(const IndexedMatchedProbability& p)
{
    // No total of these weights is negative, so a call that wrote nothing would show up as -1
    // instead of passing for an empty total of 0.
    B out = B(-1);
    p.probability(&out);
    return out;
}

template <class B> void add(IndexedMatchedProbability& p, const RowList& rows)
{
    p.addObservations(rows.data(), rows.data() + rows.size());
}

// The same scenarios for both kinds; classification without a criterion
// measures plain weight as regression does.
TYPED_TEST(IndexedMatchedProbabilityTest, MaskFiltersAndResetKeepsIt)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    //                                    rows: 0  1    2  3     4
    const std::vector<A> y = vectorOf<A>({0, 1, 1, 0.5, 1});
    // Distinct powers of two, so a total shows which rows were counted and how often: 18 can only
    // be row 1 once and row 3 twice, or rows 1 and 4.
    const std::vector<B> w = vectorOf<B>({1, 2, 4, 8, 16});
    const unsigned N = 5;
    const Gini<A, B> gini;
    using Make = std::function<IndexedMatchedProbability*(unsigned, const RowList&)>;
    // The lambdas hold y, w and gini by reference, so they are usable only while those locals
    // live. Each returns a new object that the caller must own.
    const Make makers[] = {
        [&](unsigned n, const RowList& r) {
            return new ClassificationIndexedMatchedProbability<A, B>(2, y.data(), w.data(), nullptr, n, r);
        },
        [&](unsigned n, const RowList& r) {
            return new ClassificationIndexedMatchedProbability<A, B>(2, y.data(), w.data(), &gini, n, r);
        },
        [&](unsigned n, const RowList& r) { return new RegressionIndexedMatchedProbability<B>(w.data(), n, r); },
    };
    for (std::size_t m = 0; m < 3; ++m) {
        SCOPED_TRACE(m);
        const Make& make = makers[m];

        std::unique_ptr<IndexedMatchedProbability> none(make(0, rowList({})));
        EXPECT_EQ(probabilityOf<B>(*none), B(0));
        add<B>(*none, rowList({0, 3, 3}));
        EXPECT_EQ(probabilityOf<B>(*none), B(17)); // a row added twice counts twice
        none->reset();
        EXPECT_EQ(probabilityOf<B>(*none), B(0));

        std::unique_ptr<IndexedMatchedProbability> masked(make(N, rowList({1, 3, 3})));
        EXPECT_EQ(probabilityOf<B>(*masked), B(0));
        add<B>(*masked, rowList({0, 1, 2}));
        // Only row 1 is in the mask; without it the total would be 1 + 2 + 4 = 7.
        EXPECT_EQ(probabilityOf<B>(*masked), B(2));
        EXPECT_EQ(probabilityOf<B>(*masked), B(2)); // reading changes nothing
        add<B>(*masked, rowList({3, 4, 3}));
        // Row 3 is added twice, giving 2 + 8 + 8. Listing it twice among the reference rows does
        // not double it again.
        EXPECT_EQ(probabilityOf<B>(*masked), B(18));
        masked->reset();
        EXPECT_EQ(probabilityOf<B>(*masked), B(0));
        add<B>(*masked, rowList({4, 3, 2, 1, 0}));
        // Rows 1 and 3 give 2 + 8; had reset dropped the mask, the total would be 31.
        EXPECT_EQ(probabilityOf<B>(*masked), B(10));

        // An empty reference set matches nothing.
        std::unique_ptr<IndexedMatchedProbability> empty(make(N, rowList({})));
        add<B>(*empty, rowList({0, 1, 2, 3, 4}));
        EXPECT_EQ(probabilityOf<B>(*empty), B(0));

        // Rows beyond the mask are never matched, in the reference set or
        // among the rows added.
        std::unique_ptr<IndexedMatchedProbability> short_(make(3, rowList({1, 4})));
        add<B>(*short_, rowList({1, 3, 4}));
        EXPECT_EQ(probabilityOf<B>(*short_), B(2));
    }
}

TYPED_TEST(IndexedMatchedProbabilityTest, ClassificationCorrectsThroughTheCriterion)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const std::vector<A> y = vectorOf<A>({0, 1, 1});
    const std::vector<B> w = vectorOf<B>({0.25, 0.125, 0.375});
    // The row sums 3 and 1, divided by their mean 2, give the multipliers.
    const CostMatrix<B> cost{{0, 3}, {1, 0}}; // multipliers 1.5, 0.5
    const AverageCostCorrection<A, B> acc(new Gini<A, B>(), cost.view());
    const RowList rows = rowList({0, 1, 2});
    ClassificationIndexedMatchedProbability<A, B> p(2, y.data(), w.data(), &acc, 0, rowList({}));
    add<B>(p, rows);
    EXPECT_EQ(probabilityOf<B>(p), B(0.625)); // 1.5 x 0.25 + 0.5 x 0.5
    ClassificationIndexedMatchedProbability<A, B> masked(2, y.data(), w.data(), &acc, 3, rowList({1, 2}));
    add<B>(masked, rows);
    // Both matched rows are of class 1: 0.5 x (0.125 + 0.375).
    EXPECT_EQ(probabilityOf<B>(masked), B(0.25));
}

// Weights are summed in their own type: in single precision 2^24 + 1 + 1
// stays 2^24.
TYPED_TEST(IndexedMatchedProbabilityTest, SumsInTheWeightType)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const std::vector<A> y = vectorOf<A>({0, 0, 0});
    const std::vector<B> w = vectorOf<B>({16777216, 1, 1});
    const B expected = (B(16777216) + B(1)) + B(1);
    ClassificationIndexedMatchedProbability<A, B> c(1, y.data(), w.data(), nullptr, 0, rowList({}));
    RegressionIndexedMatchedProbability<B> r(w.data(), 0, rowList({}));
    // The large weight must come first: 1 + 1 + 2^24 would be exact even in single precision and
    // would not show the rounding.
    add<B>(c, rowList({0, 1, 2}));
    add<B>(r, rowList({0, 1, 2}));
    EXPECT_EQ(probabilityOf<B>(c), expected);
    EXPECT_EQ(probabilityOf<B>(r), expected);
    // Pins the computed expectation to literals, so the test also fails if the sum above were
    // carried in a wider type.
    EXPECT_EQ(expected, (std::is_same<B, float>::value ? B(16777216) : B(16777218)));
}

} // namespace
