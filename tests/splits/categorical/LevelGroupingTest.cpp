// The level groups of a categorical column: the classification grouping of
// single-class and mixed levels with its class-wise orders and their trace,
// the regression grouping with its order by mean response, and both against
// a level-by-level gathering on random nodes.
#include "splits/categorical/LevelGrouping.h"

#include "calvora/host_api.h"

#include "GroupingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zezirodatree {
namespace {

using zt_test::CategoricalNode;
using zt_test::LevelTables;
using zt_test::orderOf;
using zt_test::tableOf;

template <class T> class LevelGroupingTest : public ::testing::Test {
};
// Every typed test below runs once per combination of float and double for X, Y and W. The cases
// are written as doubles and converted, so their expected sums need to be exact in single
// precision, as 3.25 is.
TYPED_TEST_SUITE(LevelGroupingTest, zt_test::AllColumnTypes, zt_test::TypeNames);

// Levels, counts and weights share one index, the group number, while order is indexed by class
// and holds group numbers. The comparisons are exact, with no tolerance for rounding, and a -0
// passes for a +0. EXPECT rather than ASSERT lets one failing case show all four tables.
template <class X, class W>
void expectTables(const LevelTables<X, W>& t, const std::vector<std::vector<double>>& levels,
                  const std::vector<std::vector<double>>& counts, const std::vector<std::vector<double>>& weights,
                  const std::vector<std::vector<unsigned>>& order)
{
    EXPECT_EQ(t.levels, tableOf<X>(levels));
    EXPECT_EQ(t.counts, tableOf<unsigned>(counts));
    EXPECT_EQ(t.weights, tableOf<W>(weights));
    EXPECT_EQ(t.order, orderOf(order));
}

// The capture has to exist before the print call, and its text is read while it is still alive.
std::string traceOf(const GroupTable<unsigned>& order, unsigned nClasses)
{
    calvora::OutputCapture capture;
    printClassGroupOrder(order, nClasses);
    return capture.text();
}

// K = 3. Level 1: (class 0, w 1), (1, 2); level 2: (2, 1) twice; level 3:
// (0, 3); level 4: (2, 2); level 5: (0, 1), (2, 1). Node order mixes the
// levels so that the sort has work to do.
TYPED_TEST(LevelGroupingTest, ClassificationGroupsMixedLevelsFirstThenOneGroupPerClass)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    // Sorting gives rows 2 5 | 1 6 | 4 | 3 | 0 7 for levels 1 to 5. Levels 1 and 5 hold two
    // classes each and become groups 0 and 1; level 3 is group 2 for class 0, and levels 2 and 4
    // merge into group 3 for class 2, with count 3 and weight 1 + 1 + 2 = 4.
    const CategoricalNode<X, Y, W> node({5, 2, 1, 4, 3, 1, 2, 5}, {0, 2, 1, 2, 0, 0, 2, 2}, {1, 1, 2, 2, 3, 1, 1, 1});
    const LevelTables<X, W> t = zt_test::groupClassification(node, 3);
    // Each class lists its groups by falling share of that class in the group's weight. For class
    // 0 the shares are 1/3, 1/2 and 1 for groups 0, 1 and 2, hence 2 1 0; group 3 has no row of
    // class 0 and is left out.
    expectTables(t, {{1}, {5}, {3}, {2, 4}}, {{1, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 3}},
                 {{1, 2, 0}, {1, 0, 1}, {3, 0, 0}, {0, 0, 4}}, {{2, 1, 0}, {0}, {3, 1}});
    EXPECT_EQ(traceOf(t.order, 3), "Sorted categories per class:\n"
                                   "   Class 0:  2  1  0\n"
                                   "   Class 1:  0\n"
                                   "   Class 2:  3  1\n");
}

struct ClassificationCase {
    // The inputs x, y and w are parallel, one entry per row. The expected levels, counts and
    // weights have one row per group, whereas order needs exactly nClasses lists, with an empty
    // one for a class that has no rows.
    const char* name;
    unsigned nClasses;
    std::vector<double> x, y, w;
    std::vector<std::vector<double>> levels, counts, weights;
    std::vector<std::vector<unsigned>> order;
};

TYPED_TEST(LevelGroupingTest, ClassificationEdgeCases)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    // Group numbers follow from position: mixed levels by ascending value, then at most one group
    // per class in class order. So in the second case level 2 (class 0) is group 0 although level
    // 1 (class 2) has the smaller value. In the last case level 3 contributes 0.5 + 0.5 = 1, and
    // the group's weight is 0.25 + 1 + 2 = 3.25.
    const std::vector<ClassificationCase> cases = {
        {"two single-class levels of one class make one group",
         3,
         {2, 1, 1},
         {1, 1, 1},
         {1, 1, 1},
         {{1, 2}},
         {{0, 3, 0}},
         {{0, 3, 0}},
         {{}, {0}, {}}},
        {"single-class groups in class order",
         3,
         {1, 2, 2},
         {2, 0, 0},
         {1, 1, 1},
         {{2}, {1}},
         {{2, 0, 0}, {0, 0, 1}},
         {{2, 0, 0}, {0, 0, 1}},
         {{0}, {}, {1}}},
        // Counts decide, not weights: level 1 is single-class despite a row
        // of weight 0, level 2 is mixed although its class 1 has no weight.
        {"zero weights do not change the kind of a level",
         2,
         {1, 1, 2, 2},
         {1, 1, 0, 1},
         {0, 2, 1, 0},
         {{2}, {1}},
         {{1, 1}, {0, 2}},
         {{1, 0}, {0, 2}},
         {{0}, {1, 0}}},
        // Level 1 has no weight at all: NaN shares, which order after every
        // number, even after group 2's share 0 of class 0 at equal weight 0.
        {"a group without weight comes last",
         2,
         {4, 1, 2, 3, 1, 2, 3},
         {0, 0, 0, 0, 1, 1, 1},
         {2, 0, 1, 0, 0, 1, 3},
         {{1}, {2}, {3}, {4}},
         {{1, 1}, {1, 1}, {1, 1}, {1, 0}},
         {{0, 0}, {1, 1}, {0, 3}, {2, 0}},
         {{3, 1, 2, 0}, {2, 1, 0}}},
        // Equal share and weight: the smaller group number first.
        {"full ties by group number",
         2,
         {2, 2, 1, 1, 3},
         {0, 1, 1, 0, 0},
         {1, 1, 1, 1, 5},
         {{1}, {2}, {3}},
         {{1, 1}, {1, 1}, {1, 0}},
         {{1, 1}, {1, 1}, {5, 0}},
         {{2, 0, 1}, {0, 1}}},
        // The sums of a single-class group add each level's own sum.
        {"single-class group collects several levels",
         2,
         {3, 1, 5, 3, 2},
         {1, 1, 1, 1, 0},
         {0.5, 0.25, 2, 0.5, 1},
         {{2}, {1, 3, 5}},
         {{1, 0}, {0, 4}},
         {{1, 0}, {0, 3.25}},
         {{0}, {1}}},
    };
    for (const ClassificationCase& c : cases) {
        SCOPED_TRACE(c.name);
        const CategoricalNode<X, Y, W> node(c.x, c.y, c.w);
        expectTables(zt_test::groupClassification(node, c.nClasses), c.levels, c.counts, c.weights, c.order);
    }
}

TYPED_TEST(LevelGroupingTest, AbsentClassPrintsItsHeadAlone)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    // Classes 1 and 3 have no rows, yet each keeps an empty list, so that a list's position
    // remains its class number. Class 2 puts group 1 with share 1 before group 0 with share 1/2.
    const CategoricalNode<X, Y, W> node({1, 1, 2}, {0, 2, 2}, {1, 1, 1});
    const LevelTables<X, W> t = zt_test::groupClassification(node, 4);
    expectTables(t, {{1}, {2}}, {{1, 0, 1, 0}, {0, 0, 1, 0}}, {{1, 0, 1, 0}, {0, 0, 1, 0}}, {{0}, {}, {1, 0}, {}});
    EXPECT_EQ(traceOf(t.order, 4), "Sorted categories per class:\n"
                                   "   Class 0:  0\n"
                                   "   Class 1:\n"
                                   "   Class 2:  1  0\n"
                                   "   Class 3:\n");
}

TYPED_TEST(LevelGroupingTest, DistinctRowsTakeTheFirstRowOfEachRunAndJoinSignedZeros)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    const CategoricalNode<X, Y, W> single({7, 7, 7}, {0, 1, 0}, {1, 1, 1});
    EXPECT_EQ(single.distinct(), zt_test::rowList({0}));

    // Row 0 holds -0 and comes first in its run: the level keeps its sign.
    const CategoricalNode<X, Y, W> zeros({-0.0, 1, 0.0, -0.0, -1}, {3, 1, 4, 5, 9}, {1, 1, 1, 1, 1});
    // The stable sort gives rows 4, 0, 2, 3, 1. Rows 0, 2 and 3 compare equal despite their signs
    // and form a single run, represented by row 0.
    EXPECT_EQ(zeros.distinct(), zt_test::rowList({4, 0, 1}));
    const LevelTables<X, W> t = zt_test::groupRegression(zeros);
    // The means are 9, (3 + 4 + 5) / 3 = 4 and 1, so the ascending order is the reverse of the
    // level order.
    expectTables(t, {{-1}, {0}, {1}}, {{1}, {3}, {1}}, {{1}, {3}, {1}}, {{2, 1, 0}});
    // The table comparison above cannot see the sign, because -0 == +0; only signbit shows which
    // row the level value was taken from.
    EXPECT_TRUE(std::signbit(t.levels[1][0]));
}

// Levels 2, 7, 9 with means 5, 1, 5 and weights 3, 1, 2; then a level
// without weight, whose mean counts as 0, between negative and positive
// means.
TYPED_TEST(LevelGroupingTest, RegressionOrdersByMeanThenWeight)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    // Level 2 has mean (5 + 2·5) / 3 = 5 and level 9 has (4 + 6) / 2 = 5. The tie goes to the
    // smaller weight, so group 2 (weight 2) precedes group 0 (weight 3), after group 1 with mean
    // 1.
    const CategoricalNode<X, Y, W> node({9, 2, 7, 2, 9}, {4, 5, 1, 5, 6}, {1, 1, 1, 2, 1});
    expectTables(zt_test::groupRegression(node), {{2}, {7}, {9}}, {{2}, {1}, {2}}, {{3}, {1}, {2}}, {{1, 2, 0}});
    EXPECT_EQ(traceOf(zt_test::groupRegression(node).order, 1), "Sorted categories per class:\n"
                                                                "   Class 0:  1  2  0\n");

    // Level 2's responses 100 and -50 carry weight 0 and must not move it: its mean 0 falls
    // between -1 and 3. Its two rows are still counted.
    const CategoricalNode<X, Y, W> unweighted({1, 2, 3, 2}, {3, 100, -1, -50}, {1, 0, 1, 0});
    expectTables(zt_test::groupRegression(unweighted), {{1}, {2}, {3}}, {{1}, {2}, {1}}, {{1}, {0}, {1}}, {{2, 1, 0}});
}

// Each response is rounded to W before its product with the weight. With
// W = float, level 0's response rounds to level 1's, so the two means tie and
// the group number decides; a product taken in double and rounded afterwards
// would give level 0 the larger mean.
TEST(LevelGroupingRounding, ResponseRoundedToWeightTypeBeforeProduct)
{
    const double y = 3.6266096489517228;
    const float rounded = static_cast<float>(y);
    // These two assertions guard the input itself. If the arithmetic gave the same mean both ways,
    // the order check below would pass without proving anything.
    ASSERT_EQ(3.0f * rounded / 3.0f, rounded); // the case tells the two apart
    ASSERT_GT(static_cast<float>(3.0 * y) / 3.0f, rounded);
    const CategoricalNode<double, double, float> node({1, 2}, {y, rounded}, {3, 3});
    // Both weights are 3, so once the means tie only the group number is left to decide, giving 0
    // before 1. A larger mean for level 0 would give 1 before 0.
    EXPECT_EQ(zt_test::groupRegression(node).order, orderOf({{0, 1}}));
}

// A level-by-level gathering: for every distinct row, a scan of the whole
// sorted list for the rows of equal value.
template <class X, class Y, class W> struct NaiveLevel {
    X value;
    std::vector<unsigned> counts;
    std::vector<W> weights;
    // Sum of weight times response, used only for the regression means.
    W sumWY;
};

template <class X, class Y, class W>
std::vector<NaiveLevel<X, Y, W>> naiveLevels(const CategoricalNode<X, Y, W>& node, unsigned nClasses)
{
    std::vector<NaiveLevel<X, Y, W>> levels;
    for (const unsigned d : node.distinct()) {
        NaiveLevel<X, Y, W> l{node.x[d], std::vector<unsigned>(nClasses, 0u), std::vector<W>(nClasses, W(0)), W(0)};
        // Rows are added in sorted order, which within a level is node order. The order matters
        // because floating-point sums depend on it and the tests compare the weights exactly.
        for (const unsigned r : node.sorted) {
            // Equality, not a bit comparison, so rows with -0 and +0 are gathered into the same
            // level.
            if (!(node.x[r] == l.value)) continue;
            // With one class the response may be any real number, as in the regression test, and
            // could not serve as an index; all rows then go to column 0.
            const unsigned k = nClasses == 1 ? 0u : static_cast<unsigned>(node.y[r]);
            l.counts[k] += 1;
            l.weights[k] = l.weights[k] + node.w[r];
            // The response is converted to W before the product, the same rounding that the
            // LevelGroupingRounding test pins down.
            l.sumWY = l.sumWY + node.w[r] * static_cast<W>(node.y[r]);
        }
        levels.push_back(l);
    }
    return levels;
}

// Descending share, NaN last; then descending weight; then group number.
template <class W> bool standsBefore(W shareA, W weightA, unsigned a, W shareB, W weightB, unsigned b)
{
    // When exactly one share is NaN, the group with the number goes first: share 0 stands before
    // NaN. Two NaN shares fall through to the weights and then the group numbers.
    if (std::isnan(shareA) != std::isnan(shareB)) return std::isnan(shareB);
    if (!std::isnan(shareA) && shareA != shareB) return shareA > shareB;
    if (weightA != weightB) return weightA > weightB;
    return a < b;
}

TYPED_TEST(LevelGroupingTest, ClassificationMatchesLevelByLevelGathering)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    // The fixed seed makes a failing trial repeatable. Values are drawn as doubles and converted
    // only inside CategoricalNode, so all type combinations start from the same draws.
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        const unsigned nClasses = 1 + rng() % 4;
        const unsigned nLevels = 1 + rng() % 8;
        const unsigned nRows = nLevels + rng() % 24;
        // Few classes per level, so that single-class levels are common.
        std::vector<unsigned> levelClass(nLevels);
        for (unsigned& k : levelClass) k = rng() % nClasses;
        std::vector<double> xs, ys, ws;
        for (unsigned i = 0; i < nRows; ++i) {
            // The first nLevels rows take one level each, so no level is empty; this is why nRows
            // starts at nLevels.
            const unsigned l = i < nLevels ? i : rng() % nLevels;
            // Level 2 lies at 2 · 1.5 - 3 = 0, and about half of its rows get -0 instead, to
            // exercise the joining of signed zeros. Multiples of 1.5 are exact in float, so
            // distinct levels stay distinct.
            xs.push_back(l == 2 && rng() % 2 ? -0.0 : static_cast<double>(l) * 1.5 - 3);
            ys.push_back(rng() % 3 == 0 ? rng() % nClasses : levelClass[l]);
            // About one weight in five is zero, so some groups end up with no weight and NaN
            // shares.
            ws.push_back(rng() % 5 == 0 ? 0.0 : std::uniform_real_distribution<double>(0.01, 3)(rng));
        }
        const CategoricalNode<X, Y, W> node(xs, ys, ws);
        const LevelTables<X, W> t = zt_test::groupClassification(node, nClasses);

        LevelTables<X, W> expected;
        const auto levels = naiveLevels(node, nClasses);
        for (const auto& l : levels) {
            // A level is single-class when exactly one count is positive, whatever its weights.
            // Such levels are skipped here and collected by class in the next loop, which keeps
            // mixed groups at the front.
            if (std::count_if(l.counts.begin(), l.counts.end(), [](unsigned c) { return c > 0; }) == 1) continue;
            expected.levels.push_back({l.value});
            expected.counts.push_back(l.counts);
            expected.weights.push_back(l.weights);
        }
        for (unsigned k = 0; k < nClasses; ++k) {
            std::vector<X> values;
            unsigned count = 0;
            W weight = W(0);
            for (const auto& l : levels)
                if (l.counts[k] > 0 &&
                    std::count_if(l.counts.begin(), l.counts.end(), [](unsigned c) { return c > 0; }) == 1) {
                    values.push_back(l.value);
                    count += l.counts[k];
                    // Adds the level's finished sum rather than its rows one by one. The two can
                    // round differently, and the weights are compared exactly.
                    weight = weight + l.weights[k];
                }
            // A class without single-class levels gets no group, so later classes move up in the
            // group numbering.
            if (count == 0) continue;
            expected.levels.push_back(values);
            expected.counts.emplace_back(nClasses, 0u);
            expected.counts.back()[k] = count;
            expected.weights.emplace_back(nClasses, W(0));
            expected.weights.back()[k] = weight;
        }
        ASSERT_EQ(t.levels, expected.levels);
        ASSERT_EQ(t.counts, expected.counts);
        ASSERT_EQ(t.weights, expected.weights);

        ASSERT_EQ(t.order.size(), nClasses);
        for (unsigned k = 0; k < nClasses; ++k) {
            // The share is recomputed from the group's whole weight row, summed in W from the
            // first class to the last. A weightless group gives 0 / 0, which is NaN.
            auto share = [&](unsigned g) {
                W s = W(0);
                for (const W v : t.weights[g]) s = s + v;
                return t.weights[g][k] / s;
            };
            std::vector<unsigned> members;
            // Membership depends on counts, so a group whose rows of class k all have weight 0
            // still belongs in that class's list.
            for (unsigned g = 0; g < t.counts.size(); ++g)
                if (t.counts[g][k] > 0) members.push_back(g);
            std::vector<unsigned> sortedMembers = t.order[k];
            std::sort(sortedMembers.begin(), sortedMembers.end());
            // Checked before the order, since a list that lost or repeated a group could still
            // have its remaining neighbours in order.
            ASSERT_EQ(sortedMembers, members) << "class " << k;
            // Neighbouring pairs are enough because standsBefore is transitive. Lists with fewer
            // than two groups skip the loop.
            for (std::size_t p = 1; p < t.order[k].size(); ++p) {
                const unsigned a = t.order[k][p - 1];
                const unsigned b = t.order[k][p];
                ASSERT_TRUE(standsBefore(share(a), t.weights[a][k], a, share(b), t.weights[b][k], b))
                    << "class " << k << ", groups " << a << " and " << b;
            }
        }
    }
}

TYPED_TEST(LevelGroupingTest, RegressionMatchesLevelByLevelGathering)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    std::mt19937 rng(77);
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE(trial);
        const unsigned nLevels = 1 + rng() % 8;
        const unsigned nRows = nLevels + rng() % 24;
        std::vector<double> xs, ys, ws;
        for (unsigned i = 0; i < nRows; ++i) {
            const unsigned l = i < nLevels ? i : rng() % nLevels;
            // Level 2 is again the zero level, 2 · 0.5 - 1 = 0, with mixed signs.
            xs.push_back(l == 2 && rng() % 2 ? -0.0 : static_cast<double>(l) * 0.5 - 1);
            // Few distinct responses, so that equal means occur.
            ys.push_back(rng() % 3 == 0 ? 1.0 : std::normal_distribution<double>(0, 10)(rng));
            ws.push_back(rng() % 6 == 0 ? 0.0 : std::uniform_real_distribution<double>(0.01, 3)(rng));
        }
        const CategoricalNode<X, Y, W> node(xs, ys, ws);
        const LevelTables<X, W> t = zt_test::groupRegression(node);

        // One class puts every row in column 0, so counts and weights have a single column, the
        // shape expected of the regression tables.
        const auto levels = naiveLevels(node, 1);
        std::vector<W> mean;
        LevelTables<X, W> expected;
        for (const auto& l : levels) {
            expected.levels.push_back({l.value});
            expected.counts.push_back(l.counts);
            expected.weights.push_back(l.weights);
            // A level without weight takes mean 0 instead of 0 / 0. A NaN here would also break
            // the comparison in the sort below, which needs a consistent order.
            mean.push_back(l.weights[0] > W(0) ? l.sumWY / l.weights[0] : W(0));
        }
        std::vector<unsigned> order(levels.size());
        for (unsigned g = 0; g < order.size(); ++g) order[g] = g;
        // Mean and weight both ascend here, whereas the class-wise orders descend. The final
        // comparison by group number leaves no ties, so the result is unique even though std::sort
        // is not stable and can be compared element by element.
        std::sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
            if (mean[a] != mean[b]) return mean[a] < mean[b];
            if (expected.weights[a][0] != expected.weights[b][0])
                return expected.weights[a][0] < expected.weights[b][0];
            return a < b;
        });
        // Regression has one order list for the whole column, as if there were a single class 0.
        expected.order.push_back(order);
        ASSERT_EQ(t.levels, expected.levels);
        ASSERT_EQ(t.counts, expected.counts);
        ASSERT_EQ(t.weights, expected.weights);
        ASSERT_EQ(t.order, expected.order);
    }
}

} // namespace
} // namespace zezirodatree
