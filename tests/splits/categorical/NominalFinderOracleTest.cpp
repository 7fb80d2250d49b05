// The nominal split finders against brute-force references on many small
// random nodes (fixed seeds): up to 8 level groups, two to four classes,
// minLeaf 1 and above, weights with zeros (single rows and whole levels), W
// float and double, and the criteria gini, deviance, twoing, error, error with
// costs and gini with averaged costs.
//
// Weights are either arbitrary or multiples of 1/4. With quarter weights every
// class-weight sum is exact in float and double, whatever the order of
// summation, so two searches that meet the same division see the very same
// weights; only the cost-averaging correction (a product with a factor that is
// no quarter) can still differ in its last bits between the two orientations
// of one division.
#include "splits/categorical/ClassificationNominalSplitFinder.h"

#include "common/ElementTypes.h"
#include "splits/categorical/NominalSearchFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace zezirodatree {
namespace {

using zt_test::complementOf;
using zt_test::groupRows;
using zt_test::LevelGroupTables;
using zt_test::NominalRow;
using zt_test::Scored;
using zt_test::scoreDivision;

struct CriterionChoice {
    const char* name;
    bool costs;
};
const CriterionChoice kCriteria[] = {{"gini", false},  {"deviance", false}, {"twoing", false},
                                     {"error", false}, {"error", true},     {"gini", true}};

std::string describe(const CriterionChoice& c) { return std::string(c.name) + (c.costs ? " with costs" : ""); }

// Rows of one random node whose grouping has at most 8 groups.
std::vector<NominalRow> randomRows(std::mt19937& rng, unsigned nClasses, bool quarterWeights)
{
    for (;;) {
        std::vector<NominalRow> rows;
        const unsigned nLevels = 1 + rng() % 9;
        for (unsigned i = 0; i < nLevels; ++i) {
            const double level = 0.5 * i - 1.0;
            const bool single = rng() % 3 == 0;
            const unsigned cls = rng() % nClasses;
            const unsigned n = (single ? 1 : 2) + rng() % 3;
            const bool weightless = rng() % 10 == 0;
            for (unsigned r = 0; r < n; ++r) {
                double w;
                if (weightless)
                    w = 0;
                else if (quarterWeights)
                    w = 0.25 * (rng() % 9);
                else
                    w = rng() % 7 == 0 ? 0.0 : (1 + rng() % 1000000) / 333333.0;
                rows.push_back({level, single ? cls : static_cast<unsigned>(rng() % nClasses), w});
            }
        }
        // Rows in random order: the grouping must not depend on it beyond the
        // order of each level's rows.
        std::shuffle(rows.begin(), rows.end(), rng);
        if (groupRows<double>(rows, nClasses).nGroups() <= 8) return rows;
    }
}

template <class W> zt_test::CostMatrix<W> randomCosts(std::mt19937& rng, unsigned nClasses)
{
    zt_test::CostMatrix<W> c{};
    c.n = nClasses;
    c.data.assign(static_cast<std::size_t>(nClasses) * nClasses, W(0));
    for (unsigned i = 0; i < nClasses; ++i)
        for (unsigned j = 0; j < nClasses; ++j)
            if (i != j) c.data[static_cast<std::size_t>(nClasses) * j + i] = static_cast<W>(1 + rng() % 4);
    return c;
}

unsigned maskOf(const std::vector<unsigned>& left)
{
    unsigned m = 0;
    for (const unsigned g : left) m |= 1u << g;
    return m;
}

// The best division over every split of the groups into two non-empty sides,
// group L-1 on the right and the left side's weights summed in ascending
// group order; equal values go to the smaller set of left groups read as a
// bit mask.
template <class Y, class W> struct BruteForce {
    const LevelGroupTables<W>& t;
    const ClassificationSplitCriterion<Y, W>& crit;
    unsigned minLeaf;
    Scored<W> best;
    std::vector<unsigned> bestLeft;

    void run()
    {
        std::vector<unsigned> left;
        if (t.nGroups() >= 2) visit(0, left);
    }

    void visit(unsigned g, std::vector<unsigned>& left)
    {
        if (g + 1 == t.nGroups()) {
            if (left.empty()) return;
            const Scored<W> s = scoreDivision(t, crit, minLeaf, left);
            if (!s.valid) return;
            if (!best.valid || s.crit < best.crit || (s.crit == best.crit && maskOf(left) < maskOf(bestLeft))) {
                best = s;
                bestLeft = left;
            }
            return;
        }
        left.push_back(g);
        visit(g + 1, left);
        left.pop_back();
        visit(g + 1, left);
    }
};

template <class Y, class W>
BruteForce<Y, W> bestOfAllDivisions(const LevelGroupTables<W>& t, const ClassificationSplitCriterion<Y, W>& crit,
                                    unsigned minLeaf)
{
    BruteForce<Y, W> reference{t, crit, minLeaf, {}, {}};
    reference.run();
    return reference;
}

// The cuts of every class's order scored one by one, the first strict
// minimum kept, written as the search writes its partition.
template <class Y, class W>
Scored<W> bestClassCut(const LevelGroupTables<W>& t, const ClassificationSplitCriterion<Y, W>& crit, unsigned minLeaf,
                       CategoryPartition& partition)
{
    Scored<W> best;
    const unsigned L = t.nGroups();
    for (unsigned k = 0; k < t.nClasses; ++k) {
        const std::vector<unsigned>& order = t.orders[k];
        for (unsigned j = 0; j + 1 < L && j < order.size(); ++j) {
            const std::vector<unsigned> left(order.begin(), order.begin() + j + 1);
            const Scored<W> s = scoreDivision(t, crit, minLeaf, left);
            if (!s.valid || !(s.crit < best.crit)) continue;
            best = s;
            partition.left_ = left;
            partition.right_.assign(order.begin() + j + 1, order.end());
            for (unsigned g = 0; g < L; ++g)
                if (std::find(order.begin(), order.end(), g) == order.end()) partition.right_.push_back(g);
        }
    }
    return best;
}

// Every group exactly once, sorted sides, enough observations on each.
template <class W>
::testing::AssertionResult wellFormed(const LevelGroupTables<W>& t, const CategoryPartition& p, unsigned minLeaf)
{
    std::vector<unsigned> all = p.left_;
    all.insert(all.end(), p.right_.begin(), p.right_.end());
    std::sort(all.begin(), all.end());
    std::vector<unsigned> expected;
    for (unsigned g = 0; g < t.nGroups(); ++g) expected.push_back(g);
    if (all != expected) return ::testing::AssertionFailure() << "not a partition of the groups";
    if (!std::is_sorted(p.left_.begin(), p.left_.end()) || !std::is_sorted(p.right_.begin(), p.right_.end()))
        return ::testing::AssertionFailure() << "sides not ascending";
    unsigned n = 0;
    for (const unsigned g : p.left_) n += t.groupSize(g);
    if (n < minLeaf || t.nObservations() - n < minLeaf) return ::testing::AssertionFailure() << "side below minLeaf";
    return ::testing::AssertionSuccess();
}

template <class T> class NominalFinderOracleTest : public zt_test::NominalFinderTest<T> {
public:
    using Y = typename T::Y;
    using W = typename T::W;

    static constexpr unsigned kNodes = 300;

    // The tolerance of comparisons between sums taken in different orders,
    // relative to the node's weight.
    static constexpr double kRelative = std::is_same<W, float>::value ? 1e-5 : 1e-12;

    // How far exact's value may stand above that of a search over fewer
    // divisions which found `value`, from rounding alone.
    static double slack(const LevelGroupTables<W>& t, W value)
    {
        const double total = zt_test::sumOf(t.parent);
        return kRelative * (std::abs(value) + total + 1);
    }

    // findSplit with one method, on a finder of its own.
    static NominalSplitOutcome<W> findSplit(const LevelGroupTables<W>& t,
                                            const ClassificationSplitCriterion<Y, W>& crit, unsigned minLeaf,
                                            unsigned method, CategoryPartition& partition)
    {
        auto finder = NominalFinderOracleTest::finderOver(t, crit, minLeaf);
        return finder.findSplit(partition, method);
    }

    // Calls check(tables, criterion, minLeaf, choice) for kNodes random nodes
    // per criterion; nClasses 0 draws two to four classes per node.
    template <class F>
    static void forRandomNodes(std::uint32_t seed, unsigned nClasses, bool quarterWeights, bool minLeafOne,
                               const CriterionChoice* choices, std::size_t nChoices, F check)
    {
        for (std::size_t c = 0; c < nChoices; ++c) {
            const CriterionChoice& choice = choices[c];
            std::mt19937 rng(seed + static_cast<std::uint32_t>(c));
            for (unsigned node = 0; node < kNodes; ++node) {
                const unsigned K = nClasses != 0 ? nClasses : 2 + rng() % 3;
                const auto t = groupRows<W>(randomRows(rng, K, quarterWeights), K);
                const unsigned minLeaf = minLeafOne || rng() % 2 == 0 ? 1u : 2u + rng() % 3;
                const zt_test::CostMatrix<W> costs = randomCosts<W>(rng, K);
                auto crit = zt_test::makeCriterion<Y, W>(choice.name, choice.costs ? &costs : nullptr);
                SCOPED_TRACE(::testing::Message() << describe(choice) << ", node " << node << ", " << K << " classes, "
                                                  << t.nGroups() << " groups, minLeaf " << minLeaf);
                check(t, *crit, minLeaf, choice);
                if (::testing::Test::HasFailure()) return;
            }
        }
    }
};

TYPED_TEST_SUITE(NominalFinderOracleTest, zt_test::ColumnTypes, zt_test::TypeNames);

// exact sums each side's weights in ascending group order, as the reference
// does, so value and division must agree bit for bit, for any weights.
TYPED_TEST(NominalFinderOracleTest, ExactIsTheBestOfAllDivisions)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    using Finder = typename TestFixture::Finder;
    for (const bool quarters : {false, true}) {
        SCOPED_TRACE(quarters ? "quarter weights" : "arbitrary weights");
        TestFixture::forRandomNodes(quarters ? 1100u : 1200u, 0, quarters, false, kCriteria, std::size(kCriteria),
                                    [](const LevelGroupTables<W>& t, const ClassificationSplitCriterion<Y, W>& crit,
                                       unsigned minLeaf, const CriterionChoice&) {
                                        const BruteForce<Y, W> reference = bestOfAllDivisions(t, crit, minLeaf);
                                        CategoryPartition partition;
                                        const NominalSplitOutcome<W> outcome =
                                            TestFixture::findSplit(t, crit, minLeaf, Finder::kExact, partition);
                                        ASSERT_EQ(outcome.found_, reference.best.valid);
                                        if (!outcome.found_) {
                                            EXPECT_EQ(outcome.criterion_, std::numeric_limits<W>::max());
                                            return;
                                        }
                                        EXPECT_TRUE(zt_test::sameValue(outcome.criterion_, reference.best.crit));
                                        EXPECT_EQ(partition.left_, reference.bestLeft);
                                        EXPECT_EQ(partition.right_, complementOf(reference.bestLeft, t.nGroups()));
                                        EXPECT_TRUE(wellFormed(t, partition, minLeaf));
                                    });
    }
}

// Two classes and a criterion that is a concave impurity times the weight
// (gini, deviance; also with averaged costs, which scale each class by a
// constant and so keep the order of the class-0 shares): some cut of the
// groups sorted by class-0 share is an optimal division. pullLeft with two
// classes scores exactly those cuts, so with minLeaf 1 its value is the
// optimum. The sums run in another order than the reference's, hence the
// tolerance.
TYPED_TEST(NominalFinderOracleTest, PullLeftWithTwoClassesFindsTheOptimum)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    using Finder = typename TestFixture::Finder;
    const CriterionChoice concave[] = {{"gini", false}, {"deviance", false}, {"gini", true}};
    TestFixture::forRandomNodes(1300u, 2, true, true, concave, std::size(concave),
                                [](const LevelGroupTables<W>& t, const ClassificationSplitCriterion<Y, W>& crit,
                                   unsigned minLeaf, const CriterionChoice&) {
                                    const BruteForce<Y, W> reference = bestOfAllDivisions(t, crit, minLeaf);
                                    CategoryPartition partition;
                                    const NominalSplitOutcome<W> outcome =
                                        TestFixture::findSplit(t, crit, minLeaf, Finder::kPullLeft, partition);
                                    const bool scored = outcome.found_ &&
                                                        outcome.criterion_ < std::numeric_limits<W>::max();
                                    ASSERT_EQ(scored, reference.best.valid);
                                    if (!scored) return;
                                    const double total = zt_test::sumOf(t.parent);
                                    EXPECT_NEAR(outcome.criterion_, reference.best.crit,
                                                TestFixture::kRelative * (total + 1));
                                    EXPECT_TRUE(wellFormed(t, partition, minLeaf));
                                });
}

// Any number of classes and criterion: a division that pullLeft scores is one
// that exact also examines, so exact is never worse.
TYPED_TEST(NominalFinderOracleTest, PullLeftIsNeverBetterThanExact)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    using Finder = typename TestFixture::Finder;
    TestFixture::forRandomNodes(1400u, 0, true, false, kCriteria, std::size(kCriteria),
                                [](const LevelGroupTables<W>& t, const ClassificationSplitCriterion<Y, W>& crit,
                                   unsigned minLeaf, const CriterionChoice&) {
                                    auto finder = TestFixture::finderOver(t, crit, minLeaf);
                                    CategoryPartition pulled;
                                    const NominalSplitOutcome<W> greedy = finder.findSplit(pulled, Finder::kPullLeft);
                                    CategoryPartition best;
                                    const NominalSplitOutcome<W> exhaustive = finder.findSplit(best, Finder::kExact);
                                    if (!greedy.found_) return;
                                    EXPECT_TRUE(wellFormed(t, pulled, minLeaf));
                                    if (!(greedy.criterion_ < std::numeric_limits<W>::max())) return;
                                    ASSERT_TRUE(exhaustive.found_);
                                    EXPECT_LE(exhaustive.criterion_,
                                              greedy.criterion_ + TestFixture::slack(t, greedy.criterion_));
                                });
}

// oneVsAllByClass is the best cut of its own orders, bit for bit (the
// reference sums each cut in order, as the search does), and never better
// than exact: with quarter weights both meet a division with the same class
// weights, in one orientation or the other, and every criterion here but the
// cost-averaged one gives both orientations the same value.
TYPED_TEST(NominalFinderOracleTest, OneVsAllIsTheBestClassCutAndNeverBetterThanExact)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    using Finder = typename TestFixture::Finder;
    TestFixture::forRandomNodes(1500u, 0, true, false, kCriteria, std::size(kCriteria),
                                [](const LevelGroupTables<W>& t, const ClassificationSplitCriterion<Y, W>& crit,
                                   unsigned minLeaf, const CriterionChoice& choice) {
                                    CategoryPartition expected;
                                    const Scored<W> reference = bestClassCut(t, crit, minLeaf, expected);
                                    auto finder = TestFixture::finderOver(t, crit, minLeaf);
                                    CategoryPartition partition;
                                    const NominalSplitOutcome<W> ova =
                                        finder.findSplit(partition, Finder::kOneVsAllByClass);
                                    ASSERT_EQ(ova.found_, reference.valid);
                                    if (!ova.found_) return;
                                    EXPECT_TRUE(zt_test::sameValue(ova.criterion_, reference.crit));
                                    EXPECT_EQ(partition.left_, expected.left_);
                                    EXPECT_EQ(partition.right_, expected.right_);

                                    CategoryPartition best;
                                    const NominalSplitOutcome<W> exhaustive = finder.findSplit(best, Finder::kExact);
                                    ASSERT_TRUE(exhaustive.found_);
                                    if (choice.costs && std::string(choice.name) == "gini") {
                                        EXPECT_LE(exhaustive.criterion_,
                                                  ova.criterion_ + TestFixture::slack(t, ova.criterion_));
                                    } else {
                                        EXPECT_LE(exhaustive.criterion_, ova.criterion_);
                                    }
                                });
}

} // namespace
} // namespace zezirodatree
