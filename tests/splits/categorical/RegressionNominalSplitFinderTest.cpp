// The nominal split of a regression column: cuts of the group order by mean
// response under the minimum leaf size, the evaluator's status codes and the
// tie rule; then, on random nodes, the grouping and the finder together
// against every two-sided partition of the levels and against a
// group-by-group gathering of the rows.
#include "splits/categorical/RegressionNominalSplitFinder.h"

#include "engine/criteria/MSE.h"
#include "engine/criteria/RegressionSplitCriterionEvaluator.h"
#include "splits/categorical/LevelGrouping.h"

#include "calvora/host_api.h"

#include "GroupingTestSupport.h"
#include "common/CriteriaTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace zezirodatree {
namespace {

using zt_test::CategoricalNode;
using zt_test::LevelTables;

template <class T> class RegressionNominalSplitFinderTest : public ::testing::Test {
};
TYPED_TEST_SUITE(RegressionNominalSplitFinderTest, zt_test::AllColumnTypes, zt_test::TypeNames);

// The node's mean response, about which the search takes its sums.
template <class X, class Y, class W> W centerOf(const CategoricalNode<X, Y, W>& node)
{
    return zt_test::nodeCenter(node.y.data(), node.w.data(), RowRange(node.sorted));
}

template <class X, class Y, class W> struct Search {
    NominalSplitOutcome<W> outcome;
    CategoryPartition partition;
};

template <class X, class Y, class W>
Search<X, Y, W> search(const CategoricalNode<X, Y, W>& node, const LevelTables<X, W>& t, unsigned minLeaf)
{
    const MSE<Y, W> mse;
    const RegressionNominalSplitFinder<X, Y, W> finder(node.x.data(), node.y.data(), node.w.data(), centerOf(node),
                                                       node.sorted, &t.levels, t.counts, &t.order, &mse, minLeaf, 0);
    Search<X, Y, W> s;
    s.partition.left_ = {42};
    s.partition.right_ = {43, 44};
    s.outcome = finder.findSplit(s.partition);
    return s;
}

// The rows of a group, by a scan of the whole sorted list.
template <class X, class Y, class W>
RowList rowsOfGroup(const CategoricalNode<X, Y, W>& node, const LevelTables<X, W>& t, unsigned g)
{
    RowList rows;
    for (const unsigned r : node.sorted)
        if (node.x[r] == t.levels[g][0]) rows.push_back(r);
    return rows;
}

// The evaluator's status and criterion for the given groups on the left, the
// rows added group by group in the given order.
template <class X, class Y, class W>
int evaluateSplit(const CategoricalNode<X, Y, W>& node, const LevelTables<X, W>& t, const std::vector<unsigned>& left,
                  W* value)
{
    const MSE<Y, W> mse;
    RegressionSplitCriterionEvaluator<Y, W> evaluator(node.sorted, node.y.data(), node.w.data(), centerOf(node), &mse);
    for (const unsigned g : left) {
        const RowList rows = rowsOfGroup(node, t, g);
        evaluator.addObservations(rows.data(), rows.data() + rows.size());
    }
    return evaluator.evaluate(value);
}

template <class X, class Y, class W>
W criterionOfSplit(const CategoricalNode<X, Y, W>& node, const LevelTables<X, W>& t, const std::vector<unsigned>& left)
{
    W value = W(0);
    EXPECT_EQ(evaluateSplit(node, t, left, &value), 2);
    return value;
}

// Groups A (2 rows), B (3), C (5) in this order. Unrestricted, A alone
// would go left; with minLeaf 3 the cut after A is skipped and the scan
// stops at C.
TYPED_TEST(RegressionNominalSplitFinderTest, MinLeafSkipsSmallLeftAndStopsAtSmallRight)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    const CategoricalNode<X, Y, W> node({3, 1, 2, 3, 3, 2, 1, 3, 2, 3}, {1, -100, 0, 1, 1, 0, -100, 2, 1, 1},
                                        std::vector<double>(10, 1));
    const LevelTables<X, W> t = zt_test::groupRegression(node);
    ASSERT_EQ(t.order, zt_test::orderOf({{0, 1, 2}}));

    const Search<X, Y, W> s = search(node, t, 3);
    EXPECT_TRUE(s.outcome.found_);
    EXPECT_EQ(s.partition.left_, (std::vector<unsigned>{0, 1}));
    EXPECT_EQ(s.partition.right_, (std::vector<unsigned>{2}));
    EXPECT_EQ(s.outcome.criterion_, criterionOfSplit(node, t, {0, 1}));

    const Search<X, Y, W> free = search(node, t, 1);
    EXPECT_EQ(free.partition.left_, (std::vector<unsigned>{0}));
    EXPECT_EQ(free.outcome.criterion_, criterionOfSplit(node, t, {0}));
}

// A holds 9 rows and B 1; minLeaf 2 leaves no cut.
TYPED_TEST(RegressionNominalSplitFinderTest, NoAdmissibleCut)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    std::vector<double> xs(9, 1.0), ys(9, 0.0);
    for (int i = 0; i < 9; ++i) ys[i] = i % 3;
    xs.push_back(2);
    ys.push_back(5);
    const CategoricalNode<X, Y, W> node(xs, ys, std::vector<double>(10, 1));
    const LevelTables<X, W> t = zt_test::groupRegression(node);
    const Search<X, Y, W> s = search(node, t, 2);
    EXPECT_FALSE(s.outcome.found_);
    EXPECT_EQ(s.outcome.criterion_, std::numeric_limits<W>::max());
    EXPECT_TRUE(s.partition.left_.empty());
    EXPECT_TRUE(s.partition.right_.empty());
    EXPECT_TRUE(search(node, t, 1).outcome.found_);
}

// Groups 0 and 1 carry no weight and lead the order (mean 0 against 5 and
// 11): the cuts after them have no weight on the left and are passed over,
// but their rows stay on the left.
TYPED_TEST(RegressionNominalSplitFinderTest, LeadingGroupsWithoutWeight)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    const CategoricalNode<X, Y, W> node({4, 1, 2, 3, 2, 3, 4}, {10, 7, -3, 4, -3, 6, 12}, {1, 0, 0, 1, 0, 1, 1});
    const LevelTables<X, W> t = zt_test::groupRegression(node);
    ASSERT_EQ(t.order, zt_test::orderOf({{0, 1, 2, 3}}));
    W value = W(0);
    EXPECT_EQ(evaluateSplit(node, t, {0}, &value), 0);
    EXPECT_EQ(evaluateSplit(node, t, {0, 1}, &value), 0);

    const Search<X, Y, W> s = search(node, t, 1);
    EXPECT_TRUE(s.outcome.found_);
    EXPECT_EQ(s.partition.left_, (std::vector<unsigned>{0, 1, 2}));
    EXPECT_EQ(s.partition.right_, (std::vector<unsigned>{3}));
    EXPECT_EQ(s.outcome.criterion_, W(4));
    EXPECT_EQ(s.outcome.criterion_, criterionOfSplit(node, t, {0, 1, 2}));
}

// Responses 0, 5 and 10, one row each: both cuts score 12.5 exactly.
TYPED_TEST(RegressionNominalSplitFinderTest, EqualCriteriaKeepTheEarlierCut)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    const CategoricalNode<X, Y, W> node({3, 1, 2}, {10, 0, 5}, {1, 1, 1});
    const LevelTables<X, W> t = zt_test::groupRegression(node);
    ASSERT_EQ(criterionOfSplit(node, t, {0}), criterionOfSplit(node, t, {0, 1}));
    const Search<X, Y, W> s = search(node, t, 1);
    EXPECT_EQ(s.partition.left_, (std::vector<unsigned>{0}));
    EXPECT_EQ(s.partition.right_, (std::vector<unsigned>{1, 2}));
    EXPECT_EQ(s.outcome.criterion_, W(12.5));
}

// Counts are summed per group; only the first order list is read; the
// search prints nothing at any trace level.
TYPED_TEST(RegressionNominalSplitFinderTest, FieldsAndQuietSearch)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    const CategoricalNode<X, Y, W> node({2, 1, 2, 1}, {4, 1, 6, 3}, {1, 1, 1, 1});
    LevelTables<X, W> t = zt_test::groupRegression(node);
    const GroupTable<unsigned> wideCounts = {{3, 0, 5}, {1}};
    const MSE<Y, W> mse;
    RegressionNominalSplitFinder<X, Y, W> finder(node.x.data(), node.y.data(), node.w.data(), centerOf(node),
                                                 node.sorted, &t.levels, t.counts, &t.order, &mse, 1, 7);
    EXPECT_EQ(finder.observationsPerCategory_, (std::vector<unsigned>{2, 2}));
    EXPECT_EQ(finder.verbose_, 7u);
    finder.countObservationsPerCategory(wideCounts);
    EXPECT_EQ(finder.observationsPerCategory_, (std::vector<unsigned>{8, 1}));
    finder.countObservationsPerCategory(t.counts);

    t.order.push_back({99, 98});
    CategoryPartition partition;
    calvora::OutputCapture capture;
    const NominalSplitOutcome<W> outcome = finder.findSplit(partition);
    EXPECT_EQ(capture.text(), "");
    EXPECT_TRUE(outcome.found_);
    EXPECT_EQ(partition.left_, (std::vector<unsigned>{0}));
    EXPECT_EQ(partition.right_, (std::vector<unsigned>{1}));
    EXPECT_EQ(outcome.criterion_, W(4));
}

// The smallest within-child sum of squares over every partition of the
// levels into two sides that both carry weight, computed in long double from
// the data as W sees it. Infinity when there is none.
template <class X, class Y, class W>
long double bestPartition(const CategoricalNode<X, Y, W>& node, const LevelTables<X, W>& t)
{
    const unsigned nLevels = static_cast<unsigned>(t.levels.size());
    std::vector<RowList> rows;
    for (unsigned g = 0; g < nLevels; ++g) rows.push_back(rowsOfGroup(node, t, g));
    auto sideSS = [&](unsigned mask, bool inMask, long double* weight) {
        long double sw = 0, swy = 0;
        for (unsigned g = 0; g < nLevels; ++g)
            if (((mask >> g) & 1u) == (inMask ? 1u : 0u))
                for (const unsigned r : rows[g]) {
                    sw += node.w[r];
                    swy += static_cast<long double>(node.w[r]) * static_cast<W>(node.y[r]);
                }
        *weight = sw;
        if (!(sw > 0)) return 0.0L;
        const long double mean = swy / sw;
        long double ss = 0;
        for (unsigned g = 0; g < nLevels; ++g)
            if (((mask >> g) & 1u) == (inMask ? 1u : 0u))
                for (const unsigned r : rows[g]) {
                    const long double d = static_cast<long double>(static_cast<W>(node.y[r])) - mean;
                    ss += node.w[r] * d * d;
                }
        return ss;
    };
    long double best = std::numeric_limits<long double>::infinity();
    // Group 0 on the left: each partition once.
    for (unsigned mask = 1; mask + 1 < (1u << nLevels); mask += 2) {
        long double wl = 0, wr = 0;
        const long double ss = sideSS(mask, true, &wl) + sideSS(mask, false, &wr);
        if (wl > 0 && wr > 0 && ss < best) best = ss;
    }
    return best;
}

// The first strict minimum over the cuts of the group order, each scored by
// a fresh evaluator fed the rows of its left groups (minLeaf 1).
template <class X, class Y, class W>
Search<X, Y, W> bestCutOfOrder(const CategoricalNode<X, Y, W>& node, const LevelTables<X, W>& t)
{
    const std::vector<unsigned>& order = t.order[0];
    Search<X, Y, W> s;
    std::size_t best = order.size();
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        W value = W(0);
        const std::vector<unsigned> left(order.begin(), order.begin() + i + 1);
        if (evaluateSplit(node, t, left, &value) == 2 && value < s.outcome.criterion_) {
            s.outcome.criterion_ = value;
            best = i;
        }
    }
    if (best < order.size()) {
        s.outcome.found_ = true;
        s.partition.left_.assign(order.begin(), order.begin() + best + 1);
        s.partition.right_.assign(order.begin() + best + 1, order.end());
    }
    return s;
}

// Two kinds of node: continuous responses and positive weights, where the
// running sums round; and responses and weights on a coarse binary grid with
// many zero weights, where every sum is exact, so that a side without weight
// is seen as such and the zero-weight groups land anywhere in the order.
//
// Squared error has the ordering property: some cut of the levels ordered by
// mean is an optimal two-sided partition (ties in mean can be moved to one
// side without loss, the objective being convex along such a move). The
// finder's value comes from running sums (q - s^2 / w on each side), which
// lose up to about n eps sum(w y^2) to cancellation, so it is compared to the
// brute force within a multiple of that; to the cuts of its own order it is
// compared exactly.
TYPED_TEST(RegressionNominalSplitFinderTest, OracleOnRandomNodes)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    std::mt19937 rng(31337);
    int found = 0;
    for (int trial = 0; trial < 600; ++trial) {
        SCOPED_TRACE(trial);
        const bool grid = trial % 2 == 1;
        const unsigned nLevels = 1 + rng() % 8;
        const unsigned nRows = nLevels + rng() % 22;
        std::vector<double> xs, ys, ws;
        for (unsigned i = 0; i < nRows; ++i) {
            const unsigned l = i < nLevels ? i : rng() % nLevels;
            xs.push_back(static_cast<double>(l) * 0.75 - 2);
            if (grid) {
                ys.push_back(static_cast<double>(static_cast<int>(rng() % 257) - 128) / 16);
                ws.push_back(rng() % 4 == 0 ? 0.0 : static_cast<double>(rng() % 16 + 1) / 8);
            } else {
                ys.push_back(rng() % 4 == 0 ? 2.5 : std::normal_distribution<double>(0, 5)(rng));
                ws.push_back(std::uniform_real_distribution<double>(0.05, 2)(rng));
            }
        }
        const CategoricalNode<X, Y, W> node(xs, ys, ws);
        const LevelTables<X, W> t = zt_test::groupRegression(node);
        const Search<X, Y, W> s = search(node, t, 1);

        const Search<X, Y, W> cut = bestCutOfOrder(node, t);
        ASSERT_EQ(s.outcome.found_, cut.outcome.found_);
        ASSERT_EQ(s.outcome.criterion_, cut.outcome.criterion_);
        ASSERT_EQ(s.partition.left_, cut.partition.left_);
        ASSERT_EQ(s.partition.right_, cut.partition.right_);

        const long double brute = bestPartition(node, t);
        ASSERT_EQ(s.outcome.found_, brute < std::numeric_limits<long double>::infinity());
        if (!s.outcome.found_) continue;
        ++found;
        long double sumWYY = 0;
        for (const unsigned r : node.sorted) {
            const long double y = static_cast<W>(node.y[r]);
            sumWYY += node.w[r] * y * y;
        }
        const long double tolerance = 8.0L * nRows * std::numeric_limits<W>::epsilon() * sumWYY + 1e-30L;
        ASSERT_NEAR(static_cast<long double>(s.outcome.criterion_), brute, tolerance);
    }
    EXPECT_GT(found, 400);
}

} // namespace
} // namespace zezirodatree
