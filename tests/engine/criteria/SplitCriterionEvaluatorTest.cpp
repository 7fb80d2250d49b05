// The incremental split evaluators, against the criteria computed from
// scratch on both sides of every division.
#include "engine/criteria/AverageCostCorrection.h"
#include "engine/criteria/ClassifError.h"
#include "engine/criteria/ClassificationSplitCriterionEvaluator.h"
#include "engine/criteria/Cost.h"
#include "engine/criteria/Deviance.h"
#include "engine/criteria/Gini.h"
#include "engine/criteria/IndexedClassWeightAccumulator.h"
#include "engine/criteria/MSE.h"
#include "engine/criteria/RegressionSplitCriterionEvaluator.h"
#include "engine/criteria/Twoing.h"
#include "engine/criteria/weightedMean.h"

#include "common/CriteriaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace zezirodatree;
using zt_test::CostMatrix;
using zt_test::rowList;
using zt_test::sameValue;
using zt_test::vectorOf;

// The typed suite below runs the tests once for each pair in ResponseWeightTypes. A is the element
// type of the responses, B that of the weights, and the sums and the result are kept in B.
template <class T> class SplitCriterionEvaluatorTest : public ::testing::Test {
};
TYPED_TEST_SUITE(SplitCriterionEvaluatorTest, zt_test::ResponseWeightTypes, zt_test::ResponseWeightNames);

// Converting a quiet NaN to float keeps it NaN, so this one constant serves for weights of either
// precision.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Keeps what kids was given.
template <class A, class B> struct RecordingCriterion : ClassificationSplitCriterion<A, B> {
    B parent(const std::vector<B>&) const override { return B(0); }
    // The return value 42 is a marker: a test that reads it back from evaluate knows that the
    // value came from kids and that kids was reached with the two recorded sides.
    B kids(const std::vector<B>& left, const std::vector<B>& right) const override
    {
        left_ = left;
        right_ = right;
        return B(42);
    }
    // Mutable because kids is const, while the test needs to see the vectors it was called with.
    mutable std::vector<B> left_, right_;
};

// Fixes the meaning of the three statuses: 0 when the left side carries no weight, 1 when the
// right side carries none, and 2 when both do. A value is written only with status 2.
TYPED_TEST(SplitCriterionEvaluatorTest, RegressionStatusesAndValue)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const MSE<A, B> mse;
    const std::vector<A> y = vectorOf<A>({1, 2, 3, 4});
    const std::vector<B> w = vectorOf<B>({1, 1, 1, 1});
    const RowList rows = rowList({0, 1, 2, 3});
    // The centre 2.5 is the mean of the four responses, so their deviations are -1.5, -0.5, 0.5
    // and 1.5.
    RegressionSplitCriterionEvaluator<A, B> ev(rows, y.data(), w.data(), B(2.5), &mse);
    // No division of these data gives -7, so finding it afterwards shows that evaluate left its
    // output alone.
    B out = B(-7);
    EXPECT_EQ(ev.evaluate(&out), 0);
    ev.addObservations(rows.data(), rows.data()); // an empty batch
    EXPECT_EQ(ev.evaluate(&out), 0);
    // Left {1, 2}: the squared deviations sum to 2.5, less (-2)^2 / 2 = 2, which leaves 0.5. The
    // right side {3, 4} mirrors it, so the value is 1.
    ev.addObservations(rows.data(), rows.data() + 2);
    EXPECT_EQ(ev.evaluate(&out), 2);
    EXPECT_EQ(out, B(1));
    out = B(-7);
    // Batches add up: with the first two rows already on the left, this one empties the right side
    // and the status becomes 1.
    ev.addObservations(rows.data() + 2, rows.data() + 4);
    EXPECT_EQ(ev.evaluate(&out), 1);
    EXPECT_EQ(out, B(-7));

    // Clears the left side but must keep the totals of the node; otherwise the same first batch
    // could not give the value 1 a second time.
    ev.reset();
    EXPECT_EQ(ev.evaluate(&out), 0);
    ev.addObservations(rows.data(), rows.data() + 2);
    EXPECT_EQ(ev.evaluate(&out), 2);
    EXPECT_EQ(out, B(1));
}

// The value comes from the running sums about the centre in one fixed order
// of operations, so that every build gives the same bits.
TYPED_TEST(SplitCriterionEvaluatorTest, RegressionValueFromRunningSums)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const MSE<A, B> mse;
    struct Data {
        std::vector<double> y, w;
        RowList rows;
    };
    // The weights and responses are mostly not exact in binary, so a different grouping or order
    // of the operations would show in the last bits. The rows are listed out of order because the
    // sums follow the list and not the row numbers.
    const Data sets[] = {
        {{0.3, 1.7, 2.9, 0.1, 5.3}, {0.7, 1.3, 0.9, 2.1, 0.6}, rowList({2, 0, 4, 1, 3})},
        {{0.3, 1.7, 2.9, 0.1, 5.3, -1.1, 7.7, 3.3, 0.9, 4.1},
         {0.7, 1.3, 0.9, 2.1, 0.6, 1.9, 0.3, 1.1, 2.7, 0.5},
         rowList({2, 0, 4, 1, 3, 9, 6, 8, 5, 7})},
    };
    for (const Data& d : sets) {
        const std::vector<A> y = vectorOf<A>(d.y);
        const std::vector<B> w = vectorOf<B>(d.w);
        const RowList& rows = d.rows;
        // Deliberately not the mean, which is about 1.5 for the first set and 1.4 for the second.
        // The formula subtracts (sum / weight) * sum, so a centre off the mean still gives the
        // right value.
        const B center = B(1.9);
        RegressionSplitCriterionEvaluator<A, B> ev(rows, y.data(), w.data(), center, &mse);
        // Totals over the whole node, added in list order as the left sums are below; the right
        // side is later derived from them by subtraction.
        B sw = B(0), swy = B(0), swyy = B(0);
        for (unsigned r : rows) {
            const B d = static_cast<B>(y[r]) - center;
            sw += w[r];
            swy += w[r] * d;
            // The parentheses matter: w * (d * d) may round differently from (w * d) * d, and the
            // final comparison is exact.
            swyy += (w[r] * d) * d;
        }
        B wL = B(0), yL = B(0), qL = B(0);
        // Stops one row early so that the right side keeps at least the last row. With all rows on
        // the left, its weight would be zero or a rounding residue.
        for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
            const unsigned r = rows[i];
            const B d = static_cast<B>(y[r]) - center;
            wL += w[r];
            yL += w[r] * d;
            qL += (w[r] * d) * d;
            ev.addObservations(rows.data() + i, rows.data() + i + 1);
            // The right side is total minus left and not a fresh sum over the right rows, which
            // could round differently.
            const B wR = sw - wL, yR = swy - yL, qR = swyy - qL;
            B out = B(0);
            ASSERT_EQ(ev.evaluate(&out), 2);
            // Exact equality, unlike the tolerance used against the criterion computed from
            // scratch: the reference repeats the same operations in the same grouping, so even one
            // ulp counts as a difference.
            EXPECT_EQ(out, (qR - (yR / wR) * yR) + (qL - (yL / wL) * yL)) << rows.size() << " rows, at " << i;
        }
    }
}

// Responses far from 0 for their spread: about their mean nothing cancels
// (summed about 0, their squares would need twice the digits the weights'
// type has).
TYPED_TEST(SplitCriterionEvaluatorTest, RegressionSumsAboutTheCentreLoseNothingToAnOffset)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    // The narrower of the two types sets the limit, since a response passes through both A and B.
    const int digits = std::min(std::numeric_limits<A>::digits, std::numeric_limits<B>::digits);
    // With a 24-digit type this is 2^20 = 1048576. The offset plus 3 and the centre at offset +
    // 1.5 are still exact there, while the square of the offset needs about 40 digits.
    const double offset = std::ldexp(1.0, digits - 4);
    const std::vector<A> y = vectorOf<A>({offset, offset + 1, offset + 2, offset + 3});
    const std::vector<B> w = vectorOf<B>({1, 1, 1, 1});
    const RowList rows = rowList({0, 1, 2, 3});
    const MSE<A, B> mse;
    RegressionSplitCriterionEvaluator<A, B> ev(rows, y.data(), w.data(), static_cast<B>(offset + 1.5), &mse);
    B out = B(0);
    ev.addObservations(rows.data(), rows.data() + 1);
    ASSERT_EQ(ev.evaluate(&out), 2);
    EXPECT_EQ(out, B(2)); // (0.25 + 0.25 + 2.25 - 0.75) + 0
    // With two rows on each side the deviations are those of {1, 2, 3, 4} about 2.5, so the value
    // is again 0.5 + 0.5.
    ev.addObservations(rows.data() + 1, rows.data() + 2);
    ASSERT_EQ(ev.evaluate(&out), 2);
    EXPECT_EQ(out, B(1));
    // The undivided criterion gets no centre from the caller, yet has to be exact too: 2.25 + 0.25
    // + 0.25 + 2.25 = 5.
    EXPECT_EQ(mse.parent(y.data(), w.data(), rows), B(5));
}

TYPED_TEST(SplitCriterionEvaluatorTest, RegressionWeightlessAndNaNSides)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const MSE<A, B> mse;
    const std::vector<A> y = vectorOf<A>({1, 2, 3});
    const std::vector<B> w = vectorOf<B>({0, kNaN, 1});
    const RowList zero = rowList({0});
    const RowList nan = rowList({1});
    const RowList all = rowList({0, 1, 2});
    // Row 1 makes the total weight NaN from the start. The first evaluate below still has to
    // answer 0, because the left weight of 0 is looked at before the right side.
    RegressionSplitCriterionEvaluator<A, B> ev(all, y.data(), w.data(), B(2), &mse);
    B out = B(-7);
    ev.addObservations(zero.data(), zero.data() + 1);
    EXPECT_EQ(ev.evaluate(&out), 0);
    // A side whose total is not a number carries no weight, as in every
    // search; nothing is written.
    ev.addObservations(nan.data(), nan.data() + 1);
    EXPECT_EQ(ev.evaluate(&out), 0);
    EXPECT_EQ(out, B(-7));
}

// Single-precision weights take every response rounded to single precision.
TYPED_TEST(SplitCriterionEvaluatorTest, RegressionConvertsResponsesToTheWeightType)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    // The first three values differ from 1, 3 and 5 by less than single precision resolves, so
    // with float weights they must act exactly as 1, 3 and 5.
    const std::vector<double> values = {1.0 + 1e-9, 3.0 - 1e-9, 5.0 + 3e-9, 2.0 / 3.0, 0.1};
    std::vector<A> y(values.begin(), values.end());
    // Converted from A and not straight from the doubles, because the evaluator too sees a
    // response in A first and then brings it to B.
    std::vector<B> yInB(y.begin(), y.end());
    const std::vector<B> w = vectorOf<B>({1, 0.5, 2, 1, 0.25});
    const RowList rows = rowList({4, 0, 3, 1, 2});
    const MSE<A, B> mse;
    const MSE<B, B> mseInB;
    RegressionSplitCriterionEvaluator<A, B> ev(rows, y.data(), w.data(), B(2), &mse);
    // Same rows, weights and centre, but the responses are already in B. If the evaluator computed
    // a deviation in A and rounded afterwards, the two would part.
    RegressionSplitCriterionEvaluator<B, B> reference(rows, yInB.data(), w.data(), B(2), &mseInB);
    // One row moves to the left per step, four of the five in all, so both sides keep weight and
    // status 2 is expected throughout.
    for (std::size_t i = 1; i < rows.size(); ++i) {
        ev.addObservations(rows.data() + i - 1, rows.data() + i);
        reference.addObservations(rows.data() + i - 1, rows.data() + i);
        B got = B(0), expected = B(0);
        ASSERT_EQ(ev.evaluate(&got), 2);
        ASSERT_EQ(reference.evaluate(&expected), 2);
        EXPECT_EQ(got, expected);
    }
}

TYPED_TEST(SplitCriterionEvaluatorTest, ClassificationStatusesAndValue)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const Gini<A, B> gini;
    const std::vector<A> y = vectorOf<A>({0, 1, 1.5, 0.25}); // classes 0, 1, 1, 0
    const std::vector<B> w = vectorOf<B>({1, 1, 1, 1});
    const RowList rows = rowList({0, 1, 2, 3});
    // The two constructors differ in where the node's class weights come from: here they are
    // handed over as {2, 2}, below they are summed from the listed rows. Both must then behave
    // alike.
    ClassificationSplitCriterionEvaluator<A, B> fromWeights(vectorOf<B>({2, 2}), y.data(), w.data(), &gini);
    ClassificationSplitCriterionEvaluator<A, B> fromRows(2, rows, y.data(), w.data(), &gini);
    for (SplitCriterionEvaluator* ev :
         {static_cast<SplitCriterionEvaluator*>(&fromWeights), static_cast<SplitCriterionEvaluator*>(&fromRows)}) {
        B out = B(-7);
        EXPECT_EQ(ev->evaluate(&out), 0);
        ev->addObservations(rows.data(), rows.data() + 1);
        ASSERT_EQ(ev->evaluate(&out), 2);
        // Left {1, 0} is pure and adds 0. Right {1, 2} adds (1 - 1/9 - 4/9) * 3 = 4/3.
        EXPECT_EQ(out, gini.kids(vectorOf<B>({1, 0}), vectorOf<B>({1, 2})));
        EXPECT_NEAR(out, 4.0 / 3.0, 1e-6);
        out = B(-7);
        ev->addObservations(rows.data() + 1, rows.data() + 4);
        EXPECT_EQ(ev->evaluate(&out), 1);
        EXPECT_EQ(out, B(-7));
        // Only the left class weights are cleared. The parent weights must survive, or the
        // repeated batch could not give 4/3 again.
        ev->reset();
        EXPECT_EQ(ev->evaluate(&out), 0);
        ev->addObservations(rows.data(), rows.data() + 1);
        ASSERT_EQ(ev->evaluate(&out), 2);
        EXPECT_NEAR(out, 4.0 / 3.0, 1e-6);
    }
}

// A side whose total is not a number carries no weight: the left side here,
// then (its total NaN as well) the right side.
TYPED_TEST(SplitCriterionEvaluatorTest, ClassificationNaNWeightCarriesNone)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const Gini<A, B> gini;
    const std::vector<A> y = vectorOf<A>({0, 1, 1});
    const std::vector<B> w = vectorOf<B>({kNaN, 1, 2});
    const RowList rows = rowList({0, 1, 2});
    ClassificationSplitCriterionEvaluator<A, B> ev(2, rows, y.data(), w.data(), &gini);
    ev.addObservations(rows.data(), rows.data() + 1);
    B out = B(5);
    EXPECT_EQ(ev.evaluate(&out), 0);
    ClassificationSplitCriterionEvaluator<A, B> fromRight(2, rows, y.data(), w.data(), &gini);
    // Row 1 puts a weight of 1 on the left. The right side's class 0 is NaN minus 0, so its total
    // is NaN and the status is 1.
    fromRight.addObservations(rows.data() + 1, rows.data() + 2);
    EXPECT_EQ(fromRight.evaluate(&out), 1);
    EXPECT_EQ(out, B(5));
}

// Under the cost-correcting wrapper both sides reach kids corrected once:
// the right side is corrected parent minus corrected left.
TYPED_TEST(SplitCriterionEvaluatorTest, ClassificationCorrectsEachSideOnce)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    const CostMatrix<B> cost{{0, 1}, {2, 0}}; // multipliers 2/3, 4/3
    // The criterion goes to the wrapper, and this pointer is kept only to read the recorded sides
    // afterwards.
    auto* recorder = new RecordingCriterion<A, B>();
    const AverageCostCorrection<A, B> acc(recorder, cost.view());
    const std::vector<B>& c = acc.correction();
    const std::vector<A> y = vectorOf<A>({0, 1, 1, 0, 1});
    const std::vector<B> w = vectorOf<B>({0.7, 1.1, 2.3, 0.9, 0.4});
    const RowList rows = rowList({3, 1, 0, 4, 2});
    std::vector<B> parent(2, B(0));
    // Summed in list order, with the label truncated to its class: class 0 gets 0.9 + 0.7 = 1.6
    // and class 1 gets 1.1 + 0.4 + 2.3 = 3.8.
    for (unsigned r : rows) parent[static_cast<std::size_t>(y[r])] += w[r];
    ClassificationSplitCriterionEvaluator<A, B> ev(parent, y.data(), w.data(), &acc);

    ev.addObservations(rows.data(), rows.data() + 2); // rows 3 (class 0), 1 (class 1)
    B out = B(0);
    ASSERT_EQ(ev.evaluate(&out), 2);
    EXPECT_EQ(out, B(42));
    const std::vector<B> left = {w[3], w[1]};
    EXPECT_EQ(recorder->left_, (std::vector<B>{left[0] * c[0], left[1] * c[1]}));
    for (std::size_t k = 0; k < 2; ++k) {
        // The exact check fixes the order, correct first and subtract after. The looser one below
        // confirms the meaning: class 1 is (3.8 - 1.1) * 4/3 = 3.6, and correcting it twice would
        // give 4.8.
        EXPECT_EQ(recorder->right_[k], parent[k] * c[k] - left[k] * c[k]);
        EXPECT_NEAR(recorder->right_[k], (parent[k] - left[k]) * c[k], 1e-5);
    }
    // The parent was corrected, and kept as such.
    EXPECT_EQ(ev.parentClassWeights(), (std::vector<B>{parent[0] * c[0], parent[1] * c[1]}));
}

// ---- Oracle: random data, every criterion, every batch ----

// Weights and responses that keep every sum exact in single precision, so
// that "parent minus left" and "sum of the right rows" agree bit for bit.
template <class A, class B> struct RandomData {
    std::vector<A> y;
    std::vector<B> w;
    RowList rows;
    unsigned K = 0;

    // Draws K, then one label and one weight for each of nData rows, then a subset of the rows in
    // random order. The draws share one generator, so adding or reordering one changes the later
    // data too.
    RandomData(std::mt19937& rng, unsigned nData)
    {
        std::uniform_int_distribution<unsigned> kDist(2, 4), weight(0, 5), frac(0, 3), size(1, 12);
        // Multiples of a quarter up to 3: twelve of them sum to at most 36, which is 144 quarters
        // and fits easily in a float.
        const double weights[] = {0, 0.25, 0.5, 1, 2, 3};
        // Each fraction is below 1, so the label still truncates to the drawn class: 2 + 0.875
        // counts as class 2.
        const double fractions[] = {0, 0.25, 0.5, 0.875};
        K = kDist(rng);
        std::uniform_int_distribution<unsigned> cls(0, K - 1);
        for (unsigned i = 0; i < nData; ++i) {
            y.push_back(static_cast<A>(cls(rng) + fractions[frac(rng)]));
            w.push_back(static_cast<B>(weights[weight(rng)]));
        }
        std::vector<unsigned> all(nData);
        std::iota(all.begin(), all.end(), 0u);
        // A prefix of a shuffled permutation gives distinct rows in random order. With 16 rows and
        // at most 12 taken, some rows stay outside the node and must not be counted.
        std::shuffle(all.begin(), all.end(), rng);
        rows.assign(all.begin(), all.begin() + std::min<unsigned>(size(rng), nData));
    }

    std::vector<B> classWeights(std::size_t from, std::size_t to) const
    {
        IndexedClassWeightAccumulator<A, B> acc(K, y.data(), w.data());
        // std::for_each works on a copy of the accumulator and returns it, so the sums are read
        // from the returned object and not from acc.
        return std::for_each(rows.begin() + from, rows.begin() + to, acc).sums_;
    }
};

// Cost matrices with multipliers that are exact in binary (row sums chosen
// so that n x rowSum / total has few bits).
template <class B> CostMatrix<B> exactCost(unsigned K)
{
    // Row sums 1 and 3 of a total of 4 give 2 * 1/4 = 0.5 and 2 * 3/4 = 1.5. For four classes the
    // row sums 1, 1, 3, 3 of a total of 8 give 0.5 and 1.5 in the same way.
    if (K == 2) return CostMatrix<B>{{0, 1}, {3, 0}};                             // 0.5, 1.5
    if (K == 3) return CostMatrix<B>{{0, 1, 0}, {1, 0, 0}, {1, 1, 0}};            // 0.75, 0.75, 1.5
    return CostMatrix<B>{{0, 1, 0, 0}, {0, 0, 1, 0}, {1, 1, 0, 1}, {2, 0, 1, 0}}; // 0.5, 0.5, 1.5, 1.5
}

// The position in the returned list is the criterion number printed on a failure: 0 to 4 for the
// plain criteria and 5 to 7 for the cost-corrected Gini, Deviance and Twoing.
template <class A, class B>
std::vector<std::unique_ptr<ClassificationSplitCriterion<A, B>>> allCriteria(const MatrixView<B>& cost)
{
    std::vector<std::unique_ptr<ClassificationSplitCriterion<A, B>>> c;
    c.emplace_back(new Gini<A, B>());
    c.emplace_back(new Deviance<A, B>());
    c.emplace_back(new Twoing<A, B>());
    c.emplace_back(new ClassifError<A, B>());
    c.emplace_back(new Cost<A, B>(cost));
    c.emplace_back(new AverageCostCorrection<A, B>(new Gini<A, B>(), cost));
    c.emplace_back(new AverageCostCorrection<A, B>(new Deviance<A, B>(), cost));
    c.emplace_back(new AverageCostCorrection<A, B>(new Twoing<A, B>(), cost));
    return c;
}

TYPED_TEST(SplitCriterionEvaluatorTest, ClassificationMatchesTheCriterionFromScratch)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    // The fixed seed makes a reported trial number reproducible.
    std::mt19937 rng(20240611);
    // Batches of 0 rows are included: they must change nothing, and one at the very start gives a
    // division with an empty left side.
    std::uniform_int_distribution<unsigned> batch(0, 3);
    int evaluated[3] = {0, 0, 0};
    for (int trial = 0; trial < 150; ++trial) {
        const RandomData<A, B> d(rng, 16);
        const CostMatrix<B> cost = exactCost<B>(d.K);
        const auto criteria = allCriteria<A, B>(cost.view());
        for (std::size_t ci = 0; ci < criteria.size(); ++ci) {
            const ClassificationSplitCriterion<A, B>* c = criteria[ci].get();
            ClassificationSplitCriterionEvaluator<A, B> fromWeights(d.classWeights(0, d.rows.size()), d.y.data(),
                                                                    d.w.data(), c);
            ClassificationSplitCriterionEvaluator<A, B> fromRows(d.K, d.rows, d.y.data(), d.w.data(), c);
            std::size_t pos = 0;
            // Runs until the whole list is on the left, so the last division has an empty right
            // side.
            while (pos < d.rows.size()) {
                const std::size_t next = std::min(d.rows.size(), pos + batch(rng));
                fromWeights.addObservations(d.rows.data() + pos, d.rows.data() + next);
                fromRows.addObservations(d.rows.data() + pos, d.rows.data() + next);
                pos = next;

                std::vector<B> left(d.K, B(0)), right(d.K, B(0));
                // Each side is summed from its own rows and corrected by itself, while the
                // evaluator corrects the parent and subtracts. The two agree bit for bit only
                // because the weights and multipliers are exact.
                c->correctProbabilities(d.classWeights(0, pos), left);
                c->correctProbabilities(d.classWeights(pos, d.rows.size()), right);
                B sl = B(0), sr = B(0);
                for (unsigned k = 0; k < d.K; ++k) {
                    sl += left[k];
                    sr += right[k];
                }
                // The left side is tested first, so a node without weight on either side counts as
                // 0 and not as 1.
                const int expected = sl <= 0 ? 0 : sr <= 0 ? 1 : 2;
                ++evaluated[expected];
                for (SplitCriterionEvaluator* ev : {static_cast<SplitCriterionEvaluator*>(&fromWeights),
                                                    static_cast<SplitCriterionEvaluator*>(&fromRows)}) {
                    B out = B(-123);
                    const int status = ev->evaluate(&out);
                    ASSERT_EQ(status, expected) << "trial " << trial << " criterion " << ci << " at " << pos;
                    // For statuses 0 and 1 the expected value is the marker, which checks that the
                    // output stays untouched.
                    const B value = expected == 2 ? c->kids(left, right) : B(-123);
                    ASSERT_TRUE(sameValue(out, value)) << "trial " << trial << " criterion " << ci << " at " << pos;
                }
            }
        }
    }
    // The random sets reach every status.
    EXPECT_GT(evaluated[0], 50);
    // Without these floors a change to the random data could silently leave a status untested.
    EXPECT_GT(evaluated[1], 50);
    EXPECT_GT(evaluated[2], 500);
}

TYPED_TEST(SplitCriterionEvaluatorTest, RegressionMatchesTheCriterionFromScratch)
{
    using A = typename TypeParam::A;
    using B = typename TypeParam::B;
    std::mt19937 rng(7041);
    std::uniform_int_distribution<unsigned> batch(0, 3), size(1, 12), weight(0, 5);
    // Divided by 4 below, this gives responses from -5 to 5 in quarter steps.
    std::uniform_int_distribution<int> value(-20, 20);
    const double weights[] = {0, 0.25, 0.5, 1, 2, 3};
    const MSE<A, B> mse;
    int evaluated[3] = {0, 0, 0};
    for (int trial = 0; trial < 300; ++trial) {
        const unsigned nData = 16;
        std::vector<A> y;
        std::vector<B> w;
        for (unsigned i = 0; i < nData; ++i) {
            y.push_back(static_cast<A>(value(rng) / 4.0));
            w.push_back(static_cast<B>(weights[weight(rng)]));
        }
        std::vector<unsigned> all(nData);
        std::iota(all.begin(), all.end(), 0u);
        std::shuffle(all.begin(), all.end(), rng);
        const RowList rows(all.begin(), all.begin() + size(rng));
        // The rounding error grows with the sum of the weighted squares, so the tolerance is
        // scaled by it. Starting at 1 keeps it above zero when the weights or the responses are
        // all 0.
        B scale = B(1);
        for (unsigned r : rows) scale += w[r] * static_cast<B>(y[r]) * static_cast<B>(y[r]);
        const double tolerance = 64 * std::numeric_limits<B>::epsilon() * static_cast<double>(scale);

        B sw = B(0), swy = B(0);
        for (unsigned r : rows) {
            sw += w[r];
            swy += static_cast<B>(y[r]) * w[r];
        }
        // The mean of a node without weight would be 0/0. The centre is then set to 0, which has
        // no effect because such a node gives status 0 throughout.
        const B center = sw > 0 ? weightedMean(y.data(), w.data(), RowRange(rows), sw, swy) : B(0);
        RegressionSplitCriterionEvaluator<A, B> ev(rows, y.data(), w.data(), center, &mse);
        std::size_t pos = 0;
        while (pos < rows.size()) {
            const std::size_t next = std::min(rows.size(), pos + batch(rng));
            ev.addObservations(rows.data() + pos, rows.data() + next);
            pos = next;
            const RowList left(rows.begin(), rows.begin() + pos), right(rows.begin() + pos, rows.end());
            B wl = B(0), wr = B(0);
            for (unsigned r : left) wl += w[r];
            for (unsigned r : right) wr += w[r];
            const int expected = wl <= 0 ? 0 : wr <= 0 ? 1 : 2;
            ++evaluated[expected];
            B out = B(-123);
            ASSERT_EQ(ev.evaluate(&out), expected) << "trial " << trial << " at " << pos;
            // Compared with a tolerance here, since the evaluator works with sums about the node's
            // centre while kids starts from the rows of each side.
            if (expected == 2)
                ASSERT_NEAR(out, mse.kids(y.data(), w.data(), left, right), tolerance)
                    << "trial " << trial << " at " << pos;
            else
                ASSERT_EQ(out, B(-123));
        }
    }
    EXPECT_GT(evaluated[0], 50);
    EXPECT_GT(evaluated[1], 50);
    EXPECT_GT(evaluated[2], 500);
}

} // namespace
