// The built-in classification criteria: values, arithmetic in the weight
// type, the cost-correcting wrapper and concurrent use of one object.
#include "engine/criteria/AverageCostCorrection.h"
#include "engine/criteria/ClassifError.h"
#include "engine/criteria/ClassificationSplitCriterion.h"
#include "engine/criteria/Cost.h"
#include "engine/criteria/Deviance.h"
#include "engine/criteria/Gini.h"
#include "engine/criteria/Twoing.h"

#include "common/CriteriaTestSupport.h"

#include <gtest/gtest.h>
#include <tbb/parallel_for.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace zezirodatree;
using zt_test::CostMatrix;
using zt_test::sameValue;
using zt_test::vectorOf;

// The fixture holds no state; it only hands the tests the response type A and the weight type B as
// members of T.
template <class T> class ClassificationSplitCriterionTest : public ::testing::Test {
};
TYPED_TEST_SUITE(ClassificationSplitCriterionTest, zt_test::ResponseWeightTypes, zt_test::ResponseWeightNames);

// References written out step by step in B, so that a float instance must
// agree with float arithmetic, not with double arithmetic rounded at the end.
template <class B> B sumOf(const std::vector<B>& v)
{
    // The sum runs from left to right, one rounding per step. Another order could change the last
    // bit and break the exact comparisons.
    B s = B(0);
    for (B x : v) s = s + x;
    return s;
}

// Gini impurity scaled by the total weight. For (2, 3, 3) the total is 8 and the squared
// proportions add up to 22/64, so the value is (1 - 0.34375) x 8 = 5.25.
template <class B> B giniReference(const std::vector<B>& p)
{
    const B s = sumOf(p);
    B q2 = B(0);
    for (B x : p) q2 = q2 + (x / s) * (x / s);
    return (B(1) - q2) * s;
}

// Half the entropy in bits, times the total weight. For (1, 1) both proportions are 1/2, the sum
// of q log q is -log 2, dividing by -2 log 2 gives 1/2, and the weight 2 makes it 1.
template <class B> B devianceReference(const std::vector<B>& p)
{
    const B s = sumOf(p);
    B t = B(0);
    for (B x : p) {
        const B q = x / s;
        // A class without weight takes 0 for its logarithm, because -Inf x 0 would turn the sum
        // into NaN. If the total is zero, q itself is NaN, and l x q still carries the NaN into
        // the result. The logarithm is taken in double and rounded to B once.
        const B l = q > B(0) ? static_cast<B>(std::log(static_cast<double>(q))) : B(0);
        t = l * q + t;
    }
    return (t / static_cast<B>(-2.0 * std::log(2.0))) * s;
}

// The value is negative, so a better separation is a smaller number, in line with a search for the
// minimum. For (2, 0) against (0, 2) the proportions differ by 1 in each class, T is 2, and the
// value is 4 x 4 x -0.25 = -4.
template <class B> B twoingReference(const std::vector<B>& left, const std::vector<B>& right)
{
    const B sl = sumOf(left);
    const B sr = sumOf(right);
    B t = B(0);
    for (std::size_t k = 0; k < left.size(); ++k) t = t + std::abs(left[k] / sl - right[k] / sr);
    // The grouping of the factors is part of the reference: multiplying in another order can round
    // differently in B.
    return ((t * t) * (sr * sl)) * B(-0.25);
}

TYPED_TEST(ClassificationSplitCriterionTest, ParentValuesOfSmallClassWeightSets)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const Gini<A, B> gini;
    const Deviance<A, B> deviance;
    const ClassifError<A, B> error;
    const Twoing<A, B> twoing;
    // Rows are true classes and columns assigned labels. For weights (2, 1) label 0 costs 1 x 5 =
    // 5 and label 1 costs 2 x 1 = 2, so the smaller cost, 2, is expected.
    const CostMatrix<B> cost{{0, 1}, {5, 0}};
    const Cost<A, B> costCriterion(cost.view());
    struct Case {
        const char* what;
        const ClassificationSplitCriterion<A, B>* criterion;
        std::vector<double> p;
        double expected;
    };
    // The error rows are the total weight less the largest class weight: (2, 3, 3) gives 8 - 3 =
    // 5, and a tie for the largest, as in (4, 1, 4), changes nothing in the value. Twoing compares
    // two sides and has no value for a single node, hence 0.
    const Case cases[] = {
        {"gini (1,1)", &gini, {1, 1}, 1.0},
        {"gini (3,0)", &gini, {3, 0}, 0.0},
        {"gini (2,3,3)", &gini, {2, 3, 3}, 5.25},
        {"deviance (1,1)", &deviance, {1, 1}, 1.0},
        {"deviance (3,0)", &deviance, {3, 0}, 0.0},
        {"deviance (0,4)", &deviance, {0, 4}, 0.0},
        {"error (1,1)", &error, {1, 1}, 1.0},
        {"error (3,0)", &error, {3, 0}, 0.0},
        {"error (2,3,3)", &error, {2, 3, 3}, 5.0},
        {"error (4,1,4): first maximum", &error, {4, 1, 4}, 5.0},
        {"cost (2,1)", &costCriterion, {2, 1}, 2.0},
        {"cost (1,1)", &costCriterion, {1, 1}, 1.0},
        {"twoing parent", &twoing, {2, 7}, 0.0},
        // Without weight: the proportions are 0/0.
        {"gini (0,0)", &gini, {0, 0}, NAN},
        {"deviance (0,0)", &deviance, {0, 0}, NAN},
        {"error (0,0)", &error, {0, 0}, 0.0},
        {"cost (0,0)", &costCriterion, {0, 0}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The comparison goes through sameValue because some rows expect NaN, which EXPECT_EQ
        // would never accept.
        EXPECT_TRUE(sameValue(c.criterion->parent(vectorOf<B>(c.p)), static_cast<B>(c.expected)));
    }
}

TYPED_TEST(ClassificationSplitCriterionTest, KidsValues)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const Gini<A, B> gini;
    const Twoing<A, B> twoing;
    // kids adds the weighted impurities of the two sides, 1 + 0, without dividing by the total
    // weight.
    EXPECT_EQ(gini.kids(vectorOf<B>({1, 1}), vectorOf<B>({3, 0})), B(1));
    EXPECT_EQ(twoing.kids(vectorOf<B>({2, 0}), vectorOf<B>({0, 2})), B(-4));
    // Both sides have the proportions (1/4, 3/4), so nothing is separated and the value is 0.
    EXPECT_EQ(twoing.kids(vectorOf<B>({1, 3}), vectorOf<B>({2, 6})), B(0));
    // The right side has no weight and its proportions are 0/0; the NaN is passed on, not
    // replaced.
    EXPECT_TRUE(std::isnan(twoing.kids(vectorOf<B>({1, 3}), vectorOf<B>({0, 0}))));
    EXPECT_FALSE(twoing.hasNodeImpurity());
    EXPECT_TRUE(gini.hasNodeImpurity());
    EXPECT_TRUE(gini.allowsParallelSearch());
    EXPECT_TRUE(twoing.allowsParallelSearch());
}

// Side totals whose product is beyond B while the value is not: the value
// comes back, close to the exact one; beyond B it is -Inf, never NaN.
TYPED_TEST(ClassificationSplitCriterionTest, TwoingOfTotalsWhoseProductOverflows)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const Twoing<A, B> twoing;
    const long double top = std::numeric_limits<B>::max();
    // Two such weights add up to half the largest B, so the side total is finite and only its
    // product with the other total is out of range.
    const B quarter = static_cast<B>(top / 4);
    // Left proportions (1/2, 1/2), right (21/40, 19/40): T = 0.05, and
    // SL SR = 10 times the largest B.
    const B value = twoing.kids({quarter, quarter}, {B(21), B(19)});
    // The small factors come first, so the product stays in range even where long double is no
    // wider than double. The result is about -0.0125 times the largest B.
    const long double exact = -0.25L * 0.05L * 0.05L * (2.0L * quarter) * 40.0L;
    EXPECT_TRUE(std::isfinite(value));
    // The quotient is compared, not the difference, since an absolute tolerance means nothing at
    // this magnitude. T comes from subtracting nearly equal proportions, so some rounding error
    // has to be allowed.
    EXPECT_NEAR(static_cast<long double>(value) / exact, 1.0L, 1e-5L);
    // The same proportions on both sides: 0, not 0 x Inf.
    EXPECT_EQ(twoing.kids({quarter, quarter}, {B(20), B(20)}), B(0));
    // A value beyond B.
    EXPECT_EQ(twoing.kids({B(2) * quarter, B(0)}, {B(0), B(40)}), -std::numeric_limits<B>::infinity());
    // The mirror image gives the same.
    EXPECT_EQ(twoing.kids({B(21), B(19)}, {quarter, quarter}), value);
}

// Proportions that are not exact in binary make every rounding step show.
TYPED_TEST(ClassificationSplitCriterionTest, ArithmeticIsDoneInTheWeightType)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const Gini<A, B> gini;
    const Deviance<A, B> deviance;
    const Twoing<A, B> twoing;
    const std::vector<std::vector<double>> sets = {{1, 2, 4}, {0.1, 0.7, 1.3}, {3, 5, 7, 11}, {0.3, 0.3, 0.4}};
    for (const auto& set : sets) {
        const std::vector<B> p = vectorOf<B>(set);
        // The reversed weights serve as the right side: the same values in other classes, so the
        // proportions differ and T is not zero.
        const std::vector<B> q(p.rbegin(), p.rend());
        // Equality is exact on purpose. A tolerance would hide a step done in a wider type.
        EXPECT_EQ(gini.parent(p), giniReference(p));
        EXPECT_EQ(deviance.parent(p), devianceReference(p));
        EXPECT_EQ(twoing.kids(p, q), twoingReference(p, q));
    }
    if (std::is_same<B, float>::value) {
        // Here float arithmetic and double arithmetic rounded once differ, so
        // the comparisons above do tell the two apart.
        const std::vector<B> p = vectorOf<B>({1, 2, 4});
        const std::vector<double> wide(p.begin(), p.end());
        // The same criterion run in double and rounded once at the end must miss the float result,
        // otherwise this set of weights would prove nothing.
        EXPECT_NE(gini.parent(p), static_cast<B>((Gini<A, double>().parent(wide))));
        EXPECT_NE(deviance.parent(p), static_cast<B>((Deviance<A, double>().parent(wide))));
    }
}

TYPED_TEST(ClassificationSplitCriterionTest, CostConsidersColumnsBeyondTheClasses)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    // Two classes, three assignable labels: e = (3, 8, 2.5) for (2,1), and
    // label 2 wins although no observation has class 2.
    const CostMatrix<B> cost{{0, 4, 1}, {3, 0, 0.5}, {9, 9, 0}};
    const Cost<A, B> criterion(cost.view());
    EXPECT_EQ(criterion.parent(vectorOf<B>({2, 1})), B(2.5));
    // With all the weight in class 1 the label costs are (3, 0, 0.5), so this time label 1 wins
    // and the extra column does not.
    EXPECT_EQ(criterion.parent(vectorOf<B>({0, 1})), B(0));
}

TYPED_TEST(ClassificationSplitCriterionTest, AverageCostCorrectionScalesClassesByTheirCostShare)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const CostMatrix<B> cost{{0, 1}, {2, 0}};
    const AverageCostCorrection<A, B> acc(new Gini<A, B>(), cost.view());
    // The cost rows add up to 1 and 2 out of 3. Each share is multiplied by the number of classes,
    // which makes the multipliers average 1. The division comes before the multiplication, as the
    // exact comparison requires.
    const std::vector<B> expected = {(B(1) / B(3)) * B(2), (B(2) / B(3)) * B(2)};
    EXPECT_EQ(acc.correction(), expected);
    EXPECT_NEAR(acc.correction()[0], 2.0 / 3.0, 1e-6);
    EXPECT_NEAR(acc.correction()[1], 4.0 / 3.0, 1e-6);

    std::vector<B> out(2, B(0));
    acc.correctProbabilities(vectorOf<B>({3, 3}), out);
    // The weights (3, 3) become (2, 4): the total of 6 is kept here, but weight moves to the class
    // that is dearer to misclassify.
    EXPECT_EQ(out, (std::vector<B>{B(3) * expected[0], B(3) * expected[1]}));
    EXPECT_NEAR(out[0], 2.0, 1e-6);
    EXPECT_NEAR(out[1], 4.0, 1e-6);

    // In place, as the callers use it.
    std::vector<B> v = vectorOf<B>({3, 3});
    // Input and output are the same vector, so an element must not be overwritten before its last
    // use.
    acc.correctProbabilities(v, v);
    EXPECT_EQ(v, out);

    // parent and kids are the inner criterion's, uncorrected.
    const Gini<A, B> gini;
    const std::vector<B> l = vectorOf<B>({1, 2}), r = vectorOf<B>({3, 1});
    // Nothing is corrected inside parent or kids. A caller has to run correctProbabilities first,
    // and running it again on corrected weights would scale them twice.
    EXPECT_EQ(acc.parent(l), gini.parent(l));
    EXPECT_EQ(acc.kids(l, r), gini.kids(l, r));

    // A cost matrix without cost makes every multiplier 0/0.
    const CostMatrix<B> zero{{0, 0}, {0, 0}};
    const AverageCostCorrection<A, B> none(new Gini<A, B>(), zero.view());
    EXPECT_TRUE(std::isnan(none.correction()[0]));
    EXPECT_TRUE(std::isnan(none.correction()[1]));
}

TYPED_TEST(ClassificationSplitCriterionTest, AverageCostCorrectionForwardsTheFlags)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const CostMatrix<B> cost{{0, 1}, {1, 0}};
    const AverageCostCorrection<A, B> twoing(new Twoing<A, B>(), cost.view());
    // Twoing answers false where Gini answers true, so the wrapper must be asking its inner
    // criterion and not returning a constant.
    EXPECT_FALSE(twoing.hasNodeImpurity());
    EXPECT_EQ(twoing.parent(vectorOf<B>({1, 2})), B(0));
    EXPECT_EQ(twoing.kids(vectorOf<B>({2, 0}), vectorOf<B>({0, 2})), B(-4));
    const AverageCostCorrection<A, B> gini(new Gini<A, B>(), cost.view());
    EXPECT_TRUE(gini.hasNodeImpurity());
    EXPECT_TRUE(gini.allowsParallelSearch());
}

TYPED_TEST(ClassificationSplitCriterionTest, BaseCorrectionCopies)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const Gini<A, B> gini;
    const std::vector<B> in = vectorOf<B>({0.25, 3, 7});
    // The output starts out empty, so the base version has to give it the size of the input.
    std::vector<B> out;
    gini.correctProbabilities(in, out);
    EXPECT_EQ(out, in);
    std::vector<B> same = in;
    // Copying a vector onto itself must leave it as it was.
    gini.correctProbabilities(same, same);
    EXPECT_EQ(same, in);
}

// Criteria are shared by the split-search threads: concurrent calls on one
// object give what serial calls give.
TYPED_TEST(ClassificationSplitCriterionTest, OneObjectServesManyThreads)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const CostMatrix<B> cost{{0, 1, 2}, {3, 0, 1}, {1, 1, 0}};
    // The list is declared after cost and is therefore destroyed before it.
    std::vector<std::unique_ptr<ClassificationSplitCriterion<A, B>>> criteria;
    criteria.emplace_back(new Gini<A, B>());
    criteria.emplace_back(new Deviance<A, B>());
    criteria.emplace_back(new Twoing<A, B>());
    criteria.emplace_back(new Cost<A, B>(cost.view()));
    criteria.emplace_back(new AverageCostCorrection<A, B>(new Deviance<A, B>(), cost.view()));
    const std::size_t n = 2000;
    // The second weight is at least 0.5, so no side is without weight. For i = 0 the left side is
    // (0, 0.5, 0) and the right side is (1, 0.5, 1).
    auto input = [](std::size_t i, int side) {
        return vectorOf<B>({double(i % 7 + side), double(i % 5) + 0.5, double((i + side) % 3)});
    };
    for (const auto& c : criteria) {
        std::vector<B> serial(n), parallel(n);
        // One number covers all three operations in the order in which a split search needs them:
        // correct both sides, then kids and parent. The vectors belong to the call, so the
        // criterion is the only object the threads share.
        auto value = [&](std::size_t i) {
            std::vector<B> l = input(i, 0), r = input(i, 1);
            c->correctProbabilities(l, l);
            c->correctProbabilities(r, r);
            return c->kids(l, r) + c->parent(l);
        };
        for (std::size_t i = 0; i < n; ++i) serial[i] = value(i);
        // Each index writes its own element of parallel, so the result vector needs no lock.
        tbb::parallel_for(std::size_t(0), n, [&](std::size_t i) { parallel[i] = value(i); });
        for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(sameValue(parallel[i], serial[i])) << i;
    }
}

} // namespace
