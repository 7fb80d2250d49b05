// Class numbers, the per-row accumulators and normalizeInPlace.
#include "engine/criteria/AverageCostCorrection.h"
#include "engine/criteria/ClassIndex.h"
#include "engine/criteria/Gini.h"
#include "engine/criteria/IndexedClassCounter.h"
#include "engine/criteria/IndexedClassWeightAccumulator.h"
#include "engine/criteria/IndexedWeightSum.h"
#include "engine/criteria/IndexedWeightedSquaredDeviation.h"
#include "engine/criteria/IndexedWeightedSum.h"
#include "engine/criteria/normalizeInPlace.h"

#include "common/CriteriaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

using namespace zezirodatree;
using zt_test::CostMatrix;
using zt_test::rowList;
using zt_test::vectorOf;

// T carries the response type A and the weight type B, and every TYPED_TEST of this suite runs
// once for each pair in ResponseWeightTypes.
template <class T> class AccumulatorTest : public ::testing::Test {
};
TYPED_TEST_SUITE(AccumulatorTest, zt_test::ResponseWeightTypes, zt_test::ResponseWeightNames);

TEST(ClassOfTest, TruncatesTowardZeroKeepingTheLow32Bits)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double y;
        unsigned expected;
    };
    // Finite values are cut toward zero as a wide integer, of which the low 32 bits remain: -1
    // becomes 2^32 - 1, and 4294967299 = 2^32 + 3 becomes 3. NaN, both infinities and 9.3e18,
    // which lies beyond the signed 64-bit range, are expected to give class 0.
    const Case cases[] = {
        {0, 0},   {0.5, 0}, {1.99, 1}, {2.0, 2},    {2.9, 2},          {-0.5, 0}, {-1, 4294967295u}, {4294967299.0, 3},
        {NAN, 0}, {inf, 0}, {-inf, 0}, {9.3e18, 0}, {65535.75, 65535},
    };
    for (const Case& c : cases) EXPECT_EQ(classOf(c.y), c.expected) << c.y;
    EXPECT_EQ(classOf(1.99f), 1u);
    EXPECT_EQ(classOf(-0.5f), 0u);
    EXPECT_EQ(classOf(std::numeric_limits<float>::quiet_NaN()), 0u);
    EXPECT_EQ(classOf(4294967299.0f), 0u); // 2^32 in single precision
    // 2^24 + 1 has no single-precision value, so this fails if a double response is narrowed to
    // float before it is truncated.
    EXPECT_EQ(classOf(16777217.0), 16777217u);
}

TYPED_TEST(AccumulatorTest, ClassAccumulatorsTruncateTheResponse)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    // Truncation gives the classes 1, 0, 2, 0, 2 for rows 0 to 4.
    const std::vector<A> y = vectorOf<A>({1.99, 0.5, 2, 0, 2.5});
    const std::vector<B> w = vectorOf<B>({0.5, 2, 4, 8, 16});
    const std::vector<unsigned> units(y.size(), 1u);
    // Row 4 is listed twice and must count twice; the accumulators see row numbers, not a set of
    // rows.
    const RowList rows = rowList({0, 1, 2, 3, 4, 4});

    IndexedClassCounter<A> counter(3, y.data());
    // std::for_each works on a copy of the functor and returns it. Without the assignment, counter
    // would keep its zero counts.
    counter = std::for_each(rows.begin(), rows.end(), counter);
    // Class 0 has rows 1 and 3, class 1 has row 0, and class 2 has row 2 once and row 4 twice.
    EXPECT_EQ(counter.counts_, (std::vector<std::uint64_t>{2, 1, 3}));
    EXPECT_EQ(counter.counts(), vectorOf<A>({2, 1, 3}));

    IndexedClassWeightAccumulator<A, B> weights(3, y.data(), w.data());
    weights = std::for_each(rows.begin(), rows.end(), weights);
    // Class 0 gets 2 + 8 = 10, class 1 gets 0.5, and class 2 gets 4 + 16 + 16 = 36.
    EXPECT_EQ(weights.sums_, vectorOf<B>({10, 0.5, 36}));

    // With unit weights of an integer type the weight accumulator must reproduce the class counts
    // above.
    IndexedClassWeightAccumulator<A, unsigned> counts(3, y.data(), units.data());
    counts = std::for_each(rows.begin(), rows.end(), counts);
    EXPECT_EQ(counts.sums_, (std::vector<unsigned>{2, 1, 3}));

    // An empty range changes nothing.
    const IndexedClassWeightAccumulator<A, B> before = weights;
    weights = std::for_each(rows.begin(), rows.begin(), weights);
    EXPECT_EQ(weights.sums_, before.sums_);
}

// Counts kept in an integer pass 2^24, where a float count would stall.
TEST(IndexedClassCounterTest, CountsBeyondSinglePrecision)
{
    const float y[1] = {0};
    IndexedClassCounter<float> counter(1, y);
    const unsigned n = (1u << 24) + 2;
    for (unsigned i = 0; i < n; ++i) counter(0);
    EXPECT_EQ(counter.counts_[0], n);
    // 2^24 + 2 is even and therefore exact in single precision, so converting the finished integer
    // count loses nothing here.
    EXPECT_EQ(counter.counts()[0], 16777218.0f);
}

TYPED_TEST(AccumulatorTest, WeightedSumsConvertTheResponseFirst)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    // 1 + 2^-24 - 2^-40 is 1 in single precision; the product with 3 then
    // differs from the double product rounded to single precision.
    const std::vector<A> y = {static_cast<A>(1.0 + std::ldexp(1.0, -24) - std::ldexp(1.0, -40)), static_cast<A>(0.1),
                              static_cast<A>(-2.5)};
    const std::vector<B> w = vectorOf<B>({3, 3, 0.5});
    const RowList rows = rowList({0, 1, 2});

    B sum = B(0), sq = B(0), dev = B(0), total = B(0);
    const B mean = B(0.75);
    // The references repeat the accumulators' arithmetic in B, row by row. The grouping of the
    // products and the order of the rows matter, because the results are compared for exact
    // equality.
    for (unsigned r : rows) {
        const B v = static_cast<B>(y[r]);
        sum += v * w[r];
        sq += (w[r] * v) * v;
        dev += (w[r] * (v - mean)) * (v - mean);
        total += w[r];
    }
    IndexedWeightedSum<A, B> ws(y.data(), w.data());
    ws = std::for_each(rows.begin(), rows.end(), ws);
    EXPECT_EQ(ws.sum_, sum);
    // A mean of zero turns the squared deviation into the plain weighted sum of squares.
    IndexedWeightedSquaredDeviation<A, B> squares(y.data(), w.data(), B(0));
    squares = std::for_each(rows.begin(), rows.end(), squares);
    EXPECT_EQ(squares.sum_, sq);
    IndexedWeightedSquaredDeviation<A, B> deviations(y.data(), w.data(), mean);
    deviations = std::for_each(rows.begin(), rows.end(), deviations);
    EXPECT_EQ(deviations.sum_, dev);
    IndexedWeightSum<B> ts(w.data());
    ts = std::for_each(rows.begin(), rows.end(), ts);
    EXPECT_EQ(ts.sum_, total);

    // This is a run-time condition, so the block is compiled for every type pair but runs only for
    // double responses with float weights.
    if (std::is_same<A, double>::value && std::is_same<B, float>::value) {
        IndexedWeightedSum<A, B> first(y.data(), w.data());
        first(0);
        EXPECT_EQ(first.sum_, 3.0f);
        // The double product is about 3 + 3 x 2^-24. Floats near 3 are 2^-22 apart, so it rounds
        // up to 3 + 2^-22, while converting the response first gives exactly 3.
        EXPECT_NE(first.sum_, static_cast<float>(static_cast<double>(y[0]) * 3.0));
    }
    if (std::is_same<A, float>::value && std::is_same<B, double>::value) {
        IndexedWeightedSum<A, B> second(y.data(), w.data());
        second(1);
        // The response is the float nearest to 0.1, widened to double. Using the double literal
        // 0.1 here would give a different product.
        EXPECT_EQ(second.sum_, static_cast<double>(0.1f) * 3.0);
    }
}

TYPED_TEST(AccumulatorTest, ProbabilitiesAndTotalThroughTheCorrection)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const std::vector<A> y = vectorOf<A>({0, 1});
    const std::vector<B> w = vectorOf<B>({0.25, 0.5});
    const CostMatrix<B> cost{{0, 3}, {1, 0}}; // multipliers 1.5, 0.5
    // The test keeps no pointer to the new Gini, so only the wrapper can release it.
    const AverageCostCorrection<A, B> acc(new Gini<A, B>(), cost.view());
    const Gini<A, B> gini;
    IndexedClassWeightAccumulator<A, B> a(2, y.data(), w.data());
    a(0);
    a(1);
    EXPECT_EQ(a.totalProbability(nullptr), B(0.75));
    EXPECT_EQ(a.totalProbability(&gini), B(0.75));
    // The correction is applied before summing: 0.25 x 1.5 + 0.5 x 0.5 = 0.625. Without a
    // criterion, or with one whose correction only copies, the total stays 0.75.
    EXPECT_EQ(a.totalProbability(&acc), B(0.625));
    EXPECT_EQ(a.probabilities(nullptr), vectorOf<B>({0.25, 0.5}));
    EXPECT_EQ(a.probabilities(&gini), vectorOf<B>({0.25, 0.5}));
    EXPECT_EQ(a.probabilities(&acc), vectorOf<B>({0.375, 0.25}));
    EXPECT_EQ(a.sums_, vectorOf<B>({0.25, 0.5})); // left raw
}

TYPED_TEST(AccumulatorTest, NormalizeInPlace)
{
    using B = typename TypeParam::B;
    std::vector<B> v = vectorOf<B>({1, 3});
    // The return value is the sum before the division, which a caller could no longer get from the
    // normalized vector.
    EXPECT_EQ(normalizeInPlace(v), B(4));
    EXPECT_EQ(v, vectorOf<B>({0.25, 0.75}));

    std::vector<B> thirds = vectorOf<B>({1, 1, 1});
    EXPECT_EQ(normalizeInPlace(thirds), B(3));
    EXPECT_EQ(thirds[0], B(1) / B(3));

    std::vector<B> zero = vectorOf<B>({0, 0});
    EXPECT_EQ(normalizeInPlace(zero), B(0));
    // A zero sum is not special: each element becomes 0/0. The returned 0 is what tells a caller
    // that the vector now holds NaN.
    EXPECT_TRUE(std::isnan(zero[0]) && std::isnan(zero[1]));
}

} // namespace
