// The mean-squared-error criterion of regression trees.
#include "engine/criteria/MSE.h"
#include "engine/criteria/RegressionSplitCriterion.h"
#include "engine/criteria/responseCenter.h"
#include "engine/criteria/weightedMean.h"

#include "common/CriteriaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace zezirodatree;
using zt_test::rowList;
using zt_test::vectorOf;

template <class T> class MSETest : public ::testing::Test {
};
TYPED_TEST_SUITE(MSETest, zt_test::ResponseWeightTypes, zt_test::ResponseWeightNames);

TYPED_TEST(MSETest, WeightedSumOfSquaredDeviations)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const MSE<A, B> mse;
    //                              rows: 0  1  2  3    4
    const std::vector<A> y = vectorOf<A>({1, 3, 1, 3, 7.5});
    const std::vector<B> w = vectorOf<B>({1, 1, 3, 1, 0.25});
    struct Case {
        const char* what;
        RowList rows;
        double expected;
    };
    const Case cases[] = {
        {"no rows", rowList({}), 0.0},
        {"1 and 3, unit weights: mean 2", rowList({0, 1}), 2.0},
        {"1 and 3, weights 3 and 1: mean 1.5", rowList({2, 3}), 3.0},
        {"the same in another order", rowList({3, 2}), 3.0},
        {"a single row", rowList({4}), 0.0},
        {"a row listed twice counts twice", rowList({0, 1, 1}), 8.0 / 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NEAR(mse.parent(y.data(), w.data(), c.rows), c.expected, 1e-6);
    }
    EXPECT_EQ(mse.parent(y.data(), w.data(), rowList({0, 1})), B(2));
    EXPECT_EQ(mse.parent(y.data(), w.data(), rowList({2, 3})), B(3));
    EXPECT_EQ(mse.kids(y.data(), w.data(), rowList({0}), rowList({1})), B(0));
    EXPECT_EQ(mse.kids(y.data(), w.data(), rowList({0, 1}), rowList({2, 3})), B(5));
    EXPECT_TRUE(mse.hasNodeImpurity());
    EXPECT_TRUE(mse.allowsParallelSearch());
}

TYPED_TEST(MSETest, RowsWithoutWeightGiveNaN)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const std::vector<A> y = vectorOf<A>({1, 2});
    const std::vector<B> w = vectorOf<B>({0, 0});
    EXPECT_TRUE(std::isnan(MSE<A, B>().parent(y.data(), w.data(), rowList({0, 1}))));
}

// The response enters the weight type before any arithmetic.
TYPED_TEST(MSETest, ResponsesAreConvertedToTheWeightTypeFirst)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const std::vector<A> y = vectorOf<A>({0.1, 1.0 / 3.0, 2.7, 1e3 + 1.0 / 7.0});
    const std::vector<B> w = vectorOf<B>({1, 0.5, 2, 0.75});
    const RowList rows = rowList({0, 1, 2, 3});
    B sw = B(0), swy = B(0);
    for (unsigned r : rows) {
        sw = sw + w[r];
        swy = swy + static_cast<B>(y[r]) * w[r];
    }
    const B mean = swy / sw;
    B expected = B(0);
    for (unsigned r : rows) {
        const B d = static_cast<B>(y[r]) - mean;
        expected = expected + (w[r] * d) * d;
    }
    EXPECT_EQ((MSE<A, B>().parent(y.data(), w.data(), rows)), expected);
}

} // namespace

namespace {

// Huge equal weights: the sum of w y overflows though the mean does not; the
// mean, and the criterion about it, are those of unit weights (times w).
TYPED_TEST(MSETest, MeanAndCriterionOfWeightsWhoseProductsOverflow)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const std::vector<A> y = vectorOf<A>({7, 8, 8, 9});
    const B big = std::numeric_limits<B>::max() / 16;
    const std::vector<B> w(4, big);
    const RowList rows = rowList({0, 1, 2, 3});
    B sumW = B(0), sumWY = B(0);
    for (unsigned r : rows) {
        sumW += w[r];
        sumWY += static_cast<B>(y[r]) * w[r];
    }
    ASSERT_FALSE(std::isfinite(sumWY));
    EXPECT_EQ(weightedMean(y.data(), w.data(), RowRange(rows), sumW, sumWY), B(8));
    // 1 + 0 + 0 + 1 squared deviations from 8.
    EXPECT_EQ((MSE<A, B>().parent(y.data(), w.data(), rows)), 2 * big);
}

// The centre: the mean on the grid of the power of two at or above the
// spread, and the mean itself where no such centre exists or where it would
// carry the node's sum of squares out of range.
TEST(ResponseCenter, MeanOnTheGridOfTheSpread)
{
    struct Case {
        const char* what;
        double mean, risk, weight, expected;
    };
    const Case cases[] = {
        {"spread 2.5: a multiple of 4", 14.659, 25 * 6.25, 25, 16},
        {"spread 0.3: a multiple of 0.5", 0.3, 0.09 * 10, 10, 0.5},
        {"far from 0: its bits above the spread", 0x1p40 + 0x1p20 + 3, 100, 1, 0x1p40 + 0x1p20},
        {"a negative mean", -6.2, 4, 1, -8},
        {"no spread", 3.7, 0, 2, 3.7},
        {"no weight", 3.7, 1, 0, 3.7},
        {"a NaN risk", 3.7, std::nan(""), 2, 3.7},
        // Spread 3966, grid 4096: the centre 0 lies 2000 from the mean.
        {"the offset would carry the sum of squares beyond the range", 2000, 0x1.ep1023, 0x1p1000, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(responseCenter(c.mean, c.risk, c.weight), c.expected);
    }
}

} // namespace
