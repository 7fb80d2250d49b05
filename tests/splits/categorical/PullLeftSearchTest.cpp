// The greedy pull-left search: the proposals of the class lists in each pass,
// the pass that no list can serve, the ranking of the passes and the walk
// down that ranking to the first pass with enough observations on each side.
// Criterion values are mostly chosen by the test (given in call order), so
// that each case shows one rule.
#include "splits/categorical/ClassificationNominalSplitFinder.h"

#include "common/ElementTypes.h"
#include "splits/categorical/NominalSearchFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace zezirodatree {
namespace {

using zt_test::explicitTables;
using zt_test::groupRows;
using zt_test::vectorOf;

const double nan = std::numeric_limits<double>::quiet_NaN();

// The index line of a pass of three lists, all at their first place.
const std::string kFirstPlaces =
    "Pulling category indices for classes: Class=0  Index=0 Class=1  Index=0 Class=2  Index=0\n";

template <class T> class PullLeftSearchTest : public zt_test::NominalSearchTest<T, zt_test::Search::pullLeft> {
};

TYPED_TEST_SUITE(PullLeftSearchTest, zt_test::ColumnTypes, zt_test::TypeNames);

// Two classes: one list, class 0's order (2, 1, 0); class 1's order is not
// read. The passes pull 2, then 1, then 0, and score the three prefixes. The
// best pass (the last) leaves one observation on the right; with minLeaf 2
// the walk passes over it and over the next best (the first, one observation
// on the left) to the middle one.
TYPED_TEST(PullLeftSearchTest, TwoClassesCutClassZerosOrderAndWalkTheRanking)
{
    using W = typename TestFixture::W;
    using Scripted = typename TestFixture::Scripted;
    const auto t = groupRows<W>({{1, 0, 1}, {1, 1, 3}, {2, 0, 2}, {2, 1, 2}, {3, 0, 1}, {4, 1, 1}}, 2);
    ASSERT_EQ(t.orders[0], std::vector<unsigned>({2, 1, 0}));
    ASSERT_EQ(t.orders[1], std::vector<unsigned>({3, 0, 1}));

    const std::string passes = "Pulling category indices for classes: Class=0  Index=0\n"
                               "Pulling categories:  2\n"
                               "     Found bestK=0  ncat=2\n"
                               "Pulling category indices for classes: Class=0  Index=0\n"
                               "Pulling categories:  1\n"
                               "     Found bestK=0  ncat=1\n"
                               "Pulling category indices for classes: Class=0  Index=1\n"
                               "Pulling categories:  0\n"
                               "     Found bestK=0  ncat=0\n";
    const std::string best = "   Split candidate with Crit=1  Nbelow=5   Nabove=1\n";
    const std::string second = "   Split candidate with Crit=2  Nbelow=1   Nabove=5\n";
    const std::string third = "   Split candidate with Crit=3  Nbelow=3   Nabove=3\n";
    const struct {
        unsigned minLeaf;
        std::vector<unsigned> left, right;
        double crit;
        std::string walk;
    } cases[] = {
        {1, {0, 1, 2}, {3}, 1, best},
        {2, {1, 2}, {0, 3}, 3, best + second + third},
        {4, {}, {}, std::numeric_limits<double>::infinity(), best + second + third},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "minLeaf " << c.minLeaf);
        Scripted crit(std::vector<double>{2, 3, 1});
        CategoryPartition partition;
        const W result = this->run(t, crit, partition, c.minLeaf, 4);
        EXPECT_EQ(partition.left_, c.left);
        EXPECT_EQ(partition.right_, c.right);
        EXPECT_EQ(result, c.left.empty() ? TestFixture::none() : W(c.crit));
        EXPECT_EQ(this->printed, passes + c.walk);
        ASSERT_EQ(crit.calls.size(), 3u);
        EXPECT_EQ(crit.calls[0].first, vectorOf<W>({1, 0}));
        EXPECT_EQ(crit.calls[1].first, vectorOf<W>({3, 2}));
        EXPECT_EQ(crit.calls[2].first, vectorOf<W>({4, 5}));
        EXPECT_EQ(crit.calls[2].second, vectorOf<W>({0, 1}));
    }

    // The trace needs a level above 3, compared as an unsigned number.
    for (const unsigned verbose : {3u, 0x80000000u}) {
        Scripted crit(std::vector<double>{2, 3, 1});
        CategoryPartition partition;
        this->run(t, crit, partition, 1, verbose);
        EXPECT_EQ(this->printed, verbose == 3u ? std::string() : passes + best);
    }
}

TYPED_TEST(PullLeftSearchTest, OneGroupFindsNothingAndTwoGroupsMakeOnePass)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    auto gini = zt_test::makeCriterion<Y, W>("gini");
    CategoryPartition partition;

    const auto one = groupRows<W>({{1, 0, 1}, {1, 1, 1}}, 2);
    ASSERT_EQ(one.nGroups(), 1u);
    EXPECT_EQ(this->run(one, *gini, partition, 1, 4), TestFixture::none());
    EXPECT_TRUE(partition.left_.empty() && partition.right_.empty());
    EXPECT_EQ(this->printed, "");

    const auto two = groupRows<W>({{1, 0, 1}, {1, 1, 1}, {2, 1, 2}}, 2);
    ASSERT_EQ(two.nGroups(), 2u);
    EXPECT_EQ(this->run(two, *gini, partition), zt_test::scoreDivision(two, *gini, 1, {0}).crit);
    EXPECT_EQ(partition.left_, std::vector<unsigned>({0}));
    EXPECT_EQ(partition.right_, std::vector<unsigned>({1}));
}

// Group 0 heads the lists of classes 0 and 1. In each pass class 0's list
// proposes it first, so class 1's list proposes nothing (printed as 3, the
// number of groups) and keeps its place; it is scored once per pass.
TYPED_TEST(PullLeftSearchTest, AGroupInSeveralListsIsProposedOncePerPass)
{
    using W = typename TestFixture::W;
    using Scripted = typename TestFixture::Scripted;
    const auto t = groupRows<W>({{1, 0, 2}, {1, 1, 2}, {2, 0, 1}, {2, 2, 3}, {3, 1, 1}, {3, 2, 2}}, 3);
    ASSERT_EQ(t.orders[0], std::vector<unsigned>({0, 1}));
    ASSERT_EQ(t.orders[1], std::vector<unsigned>({0, 2}));
    ASSERT_EQ(t.orders[2], std::vector<unsigned>({1, 2}));

    // Pass 0: group 0 scores 5, group 1 (class 2's list) 3. Pass 1: group 0
    // scores 4, group 2 6.
    Scripted crit(std::vector<double>{5, 3, 4, 6});
    CategoryPartition partition;
    EXPECT_EQ(this->run(t, crit, partition, 1, 4), W(3));
    EXPECT_EQ(partition.left_, std::vector<unsigned>({1}));
    EXPECT_EQ(partition.right_, std::vector<unsigned>({0, 2}));
    EXPECT_EQ(this->printed, kFirstPlaces +
                                 "Pulling categories:  0  3  1\n"
                                 "     Found bestK=2  ncat=1\n" +
                                 kFirstPlaces +
                                 "Pulling categories:  0  3  2\n"
                                 "     Found bestK=0  ncat=0\n"
                                 "   Split candidate with Crit=3  Nbelow=2   Nabove=4\n");
    ASSERT_EQ(crit.calls.size(), 4u);
    EXPECT_EQ(crit.calls[0].first, vectorOf<W>({2, 2, 0}));
    EXPECT_EQ(crit.calls[1].first, vectorOf<W>({1, 0, 3}));
    EXPECT_EQ(crit.calls[2].first, vectorOf<W>({3, 2, 3}));
    EXPECT_EQ(crit.calls[3].first, vectorOf<W>({1, 1, 5}));
}

// Class 0's order is 2, 1, 0, and group 0 weighs nothing: the second pass's
// only proposal leaves a weightless right side. It is pulled all the same and
// its pass ranks last, with the largest finite value; it is still taken when
// no better pass has enough observations on both sides.
TYPED_TEST(PullLeftSearchTest, APassWithoutValidProposalStillPullsAGroup)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    using Finder = typename TestFixture::Finder;
    const auto t = groupRows<W>({{1, 0, 0}, {1, 1, 0}, {1, 0, 0}, {2, 0, 1}, {2, 1, 1}, {3, 0, 1}}, 2);
    ASSERT_EQ(t.orders[0], std::vector<unsigned>({2, 1, 0}));
    auto gini = zt_test::makeCriterion<Y, W>("gini");
    CategoryPartition partition;

    EXPECT_EQ(this->run(t, *gini, partition, 1), zt_test::scoreDivision(t, *gini, 1, {2}).crit);
    EXPECT_EQ(partition.left_, std::vector<unsigned>({2}));
    EXPECT_EQ(partition.right_, std::vector<unsigned>({0, 1}));

    EXPECT_EQ(this->run(t, *gini, partition, 3), TestFixture::none());
    EXPECT_EQ(partition.left_, std::vector<unsigned>({1, 2}));
    EXPECT_EQ(partition.right_, std::vector<unsigned>({0}));
    auto finder = TestFixture::finderOver(t, *gini, 3);
    const NominalSplitOutcome<W> outcome = finder.findSplit(partition, Finder::kPullLeft);
    EXPECT_TRUE(outcome.found_);
    EXPECT_EQ(outcome.criterion_, TestFixture::none());
}

// Class 0 is absent, so its list is empty from the start, and no list can
// make a valid proposal (every division leaves a weightless side). Each pass
// then pulls the lowest-numbered group not yet pulled.
TYPED_TEST(PullLeftSearchTest, AnEmptyFirstListWithoutValidProposalPullsTheLowestGroup)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    const auto t = groupRows<W>({{1, 1, 1}, {1, 2, 1}, {2, 1, 0}, {3, 2, 0}}, 3);
    ASSERT_TRUE(t.orders[0].empty());
    ASSERT_EQ(t.orders[1], std::vector<unsigned>({0, 1}));
    ASSERT_EQ(t.orders[2], std::vector<unsigned>({0, 2}));
    auto gini = zt_test::makeCriterion<Y, W>("gini");
    CategoryPartition partition;
    EXPECT_EQ(this->run(t, *gini, partition, 1, 4), TestFixture::none());
    EXPECT_TRUE(partition.left_.empty() && partition.right_.empty());
    EXPECT_EQ(this->printed, kFirstPlaces +
                                 "Pulling categories:  3  0  3\n"
                                 "     Found bestK=0  ncat=0\n" +
                                 kFirstPlaces +
                                 "Pulling categories:  3  1  2\n"
                                 "     Found bestK=0  ncat=1\n");

    // Orders of the test's own making, where the choice shows in the result:
    // pass 0 pulls group 0 (class 1's list proposes the weightless group 1),
    // pass 1 pulls group 1 with a valid score.
    const auto u =
        explicitTables<W>({{0, 1, 0}, {0, 1, 1}, {0, 0, 2}}, {{0, 1, 0}, {0, 0, 0}, {0, 0, 2}}, {{}, {1, 0}, {1, 2}});
    EXPECT_EQ(this->run(u, *gini, partition, 1), zt_test::scoreDivision(u, *gini, 1, {0, 1}).crit);
    EXPECT_EQ(partition.left_, std::vector<unsigned>({0, 1}));
    EXPECT_EQ(partition.right_, std::vector<unsigned>({2}));
}

// Passes of equal value rank by pass number; a NaN value ranks after every
// number, and within a pass a NaN proposal loses to any number.
TYPED_TEST(PullLeftSearchTest, RankingIsByValueThenPassWithNaNLast)
{
    using W = typename TestFixture::W;
    using Scripted = typename TestFixture::Scripted;
    CategoryPartition partition;

    // Prefixes of 3, 4 and 5 of 6 observations scoring NaN, 2 and 1.
    const auto t = explicitTables<W>({{2, 1}, {0, 1}, {1, 0}, {1, 0}}, {{1, 0}, {0, 1}, {1, 1}, {1, 1}},
                                     {{0, 1, 2, 3}, {0, 1, 2, 3}});
    {
        Scripted crit(std::vector<double>{nan, 2, 1});
        EXPECT_EQ(this->run(t, crit, partition, 1), W(1));
        EXPECT_EQ(partition.left_, std::vector<unsigned>({0, 1, 2}));
    }
    {
        Scripted crit(std::vector<double>{nan, 2, 1});
        EXPECT_EQ(this->run(t, crit, partition, 2), W(2));
        EXPECT_EQ(partition.left_, std::vector<unsigned>({0, 1}));
        EXPECT_EQ(partition.right_, std::vector<unsigned>({2, 3}));
    }

    // Forty groups of two observations, every pass scoring the same: the
    // earliest pass with enough observations on each side wins.
    std::vector<std::vector<unsigned>> counts(40, {1, 1});
    std::vector<std::vector<double>> weights;
    std::vector<unsigned> order;
    for (unsigned g = 0; g < 40; ++g) {
        weights.push_back({1.0 + g % 3, 1.0 + g % 5});
        order.push_back(g);
    }
    const auto many = explicitTables<W>(counts, weights, {order, order});
    for (const unsigned minLeaf : {1u, 6u}) {
        SCOPED_TRACE(::testing::Message() << "minLeaf " << minLeaf);
        Scripted crit([](const std::vector<W>&, const std::vector<W>&) { return 7.0; });
        EXPECT_EQ(this->run(many, crit, partition, minLeaf), W(7));
        EXPECT_EQ(partition.left_.size(), minLeaf == 1u ? 1u : 3u);
    }

    // Class 0's list proposes group 0 (NaN), class 1's list group 1 (5).
    const auto k3 = explicitTables<W>({{1, 1, 0}, {0, 1, 1}}, {{1, 1, 0}, {0, 1, 1}}, {{0}, {1, 0}, {1}});
    Scripted crit(std::vector<double>{nan, 5});
    EXPECT_EQ(this->run(k3, crit, partition, 1), W(5));
    EXPECT_EQ(partition.left_, std::vector<unsigned>({1}));
    EXPECT_EQ(partition.right_, std::vector<unsigned>({0}));
}

} // namespace
} // namespace zezirodatree
