// One-versus-all by class: the cuts of every class's group order, in order,
// their trace, the guards on leaf size and side weight, the tie rule and how
// the partition is written from the winning class's order.
#include "splits/categorical/ClassificationNominalSplitFinder.h"

#include "common/ElementTypes.h"
#include "splits/categorical/NominalSearchFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zezirodatree {
namespace {

using zt_test::groupRows;
using zt_test::kThreeClasses;
using zt_test::vectorOf;

template <class T> class OneVsAllByClassTest : public zt_test::NominalSearchTest<T, zt_test::Search::oneVsAllByClass> {
};

TYPED_TEST_SUITE(OneVsAllByClassTest, zt_test::ColumnTypes, zt_test::TypeNames);

// Class 0's order holds three of the four groups: its last cut sends exactly
// those left. Class 1's order holds one group, class 2's two. The partition
// comes from the winning cut: the winning class's groups up to the cut on
// the left in that order, the rest of its order and then the groups outside
// it (ascending) on the right.
TYPED_TEST(OneVsAllByClassTest, ScoresEveryCutOfEveryClassAndWritesTheWinner)
{
    using W = typename TestFixture::W;
    using Scripted = typename TestFixture::Scripted;
    const auto t = groupRows<W>(kThreeClasses, 3);
    ASSERT_EQ(t.orders[0], std::vector<unsigned>({2, 1, 0}));
    ASSERT_EQ(t.orders[1], std::vector<unsigned>({0}));
    ASSERT_EQ(t.orders[2], std::vector<unsigned>({3, 1}));

    const std::string cuts = "Nbelow=1 Nabove=7\nPbelow:   3   0   0\nPabove:   2   2   5\n"
                             "Nbelow=3 Nabove=5\nPbelow:   4   0   1\nPabove:   1   2   4\n"
                             "Nbelow=5 Nabove=3\nPbelow:   5   2   1\nPabove:   0   0   4\n"
                             "Nbelow=2 Nabove=6\nPbelow:   1   2   0\nPabove:   4   0   5\n"
                             "Nbelow=3 Nabove=5\nPbelow:   0   0   4\nPabove:   5   2   1\n"
                             "Nbelow=5 Nabove=3\nPbelow:   1   0   5\nPabove:   4   2   0\n";
    const struct {
        const char* what;
        std::vector<double> values; // of the six cuts, in scan order
        std::vector<unsigned> left, right;
        double crit;
        const char* best;
    } cases[] = {
        {"class 0, first cut", {1, 2, 3, 4, 5, 6}, {2}, {1, 0, 3}, 1, "bestK=0 bestL=0\n"},
        {"class 0, last cut", {3, 2, 1, 4, 5, 6}, {2, 1, 0}, {3}, 1, "bestK=0 bestL=2\n"},
        {"class 1", {3, 2, 3, 1, 5, 6}, {0}, {1, 2, 3}, 1, "bestK=1 bestL=0\n"},
        {"class 2, second cut", {3, 2, 3, 4, 5, 1}, {3, 1}, {0, 2}, 1, "bestK=2 bestL=1\n"},
        {"ties keep the first", {2, 1, 1, 1, 5, 1}, {2, 1}, {0, 3}, 1, "bestK=0 bestL=1\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Scripted crit(c.values);
        CategoryPartition partition;
        EXPECT_EQ(this->run(t, crit, partition, 1, 4), W(c.crit));
        EXPECT_EQ(partition.left_, c.left);
        EXPECT_EQ(partition.right_, c.right);
        EXPECT_EQ(this->printed, cuts + c.best);
        ASSERT_EQ(crit.calls.size(), 6u);
        EXPECT_EQ(crit.calls[2].first, vectorOf<W>({5, 2, 1}));
        EXPECT_EQ(crit.calls[5].second, vectorOf<W>({4, 2, 0}));
    }

    Scripted crit(std::vector<double>{1});
    CategoryPartition partition;
    this->run(t, crit, partition, 1, 3);
    EXPECT_EQ(this->printed, "");
}

// With minLeaf 2 the one-observation first cut of class 0 is passed over
// (no weights printed, no score), and the next cut counts both groups'
// observations and weights; with minLeaf 5 no cut of 8 observations passes.
TYPED_TEST(OneVsAllByClassTest, SmallSidesAreSkippedButStayOnTheLeftForLaterCuts)
{
    using W = typename TestFixture::W;
    using Scripted = typename TestFixture::Scripted;
    const auto t = groupRows<W>(kThreeClasses, 3);
    {
        Scripted crit([](const std::vector<W>& l, const std::vector<W>&) { return double(l[0] + l[1] + l[2]); });
        CategoryPartition partition;
        EXPECT_EQ(this->run(t, crit, partition, 2, 4), W(3));
        const std::string head = "Nbelow=1 Nabove=7\nNbelow=3 Nabove=5\nPbelow:   4   0   1\n";
        EXPECT_EQ(this->printed.compare(0, head.size(), head), 0) << this->printed;
        EXPECT_EQ(crit.calls.size(), 5u);
        EXPECT_EQ(partition.left_, std::vector<unsigned>({0}));
    }
    {
        Scripted crit(std::vector<double>{});
        CategoryPartition partition;
        EXPECT_EQ(this->run(t, crit, partition, 5, 4), TestFixture::none());
        EXPECT_TRUE(partition.left_.empty() && partition.right_.empty());
        EXPECT_TRUE(crit.calls.empty());
        EXPECT_EQ(this->printed.find("bestK"), std::string::npos);
    }
}

// Cuts that leave a weightless side are refused; the misclassification error
// would score them as well as any other, so letting them through would show.
// Group 1 weighs nothing and closes both orders.
TYPED_TEST(OneVsAllByClassTest, WeightlessSidesAreRefused)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    const auto t = groupRows<W>({{1, 0, 1}, {1, 1, 1}, {2, 0, 0}, {2, 1, 0}}, 2);
    ASSERT_EQ(t.orders[0], std::vector<unsigned>({0, 1}));
    ASSERT_EQ(t.orders[1], std::vector<unsigned>({0, 1}));
    auto error = zt_test::makeCriterion<Y, W>("error");
    CategoryPartition partition;
    EXPECT_EQ(this->run(t, *error, partition), TestFixture::none());
    EXPECT_TRUE(partition.left_.empty() && partition.right_.empty());
}

// Edge cases of the orders: a single group (no cut at all); an order that
// holds every group (its last group is never on the left); a class absent
// from the node (no cut).
TYPED_TEST(OneVsAllByClassTest, ShortFullAndEmptyOrders)
{
    using W = typename TestFixture::W;
    using Scripted = typename TestFixture::Scripted;
    CategoryPartition partition;
    {
        const auto t = groupRows<W>({{1, 0, 1}, {1, 1, 1}, {1, 2, 1}}, 3);
        ASSERT_EQ(t.nGroups(), 1u);
        Scripted crit(std::vector<double>{});
        EXPECT_EQ(this->run(t, crit, partition, 1, 4), TestFixture::none());
        EXPECT_TRUE(crit.calls.empty());
        EXPECT_EQ(this->printed, "");
        EXPECT_TRUE(partition.left_.empty() && partition.right_.empty());
    }
    {
        // Three mixed groups, each holding classes 0 and 2; class 1 is absent.
        const auto t = groupRows<W>({{1, 0, 1}, {1, 2, 1}, {2, 0, 2}, {2, 2, 1}, {3, 0, 1}, {3, 2, 3}}, 3);
        ASSERT_EQ(t.orders[0].size(), 3u);
        ASSERT_TRUE(t.orders[1].empty());
        Scripted crit(std::vector<double>{4, 3, 2, 1});
        EXPECT_EQ(this->run(t, crit, partition), W(1));
        ASSERT_EQ(crit.calls.size(), 4u);
        // Classes 0 and 2, two cuts each: one and two groups on the left.
        EXPECT_EQ(crit.calls[1].first, vectorOf<W>({3, 0, 2}));
        EXPECT_EQ(crit.calls[3].second, vectorOf<W>({2, 0, 1}));
        EXPECT_EQ(partition.left_, std::vector<unsigned>({t.orders[2][0], t.orders[2][1]}));
        EXPECT_EQ(partition.right_, std::vector<unsigned>({t.orders[2][2]}));
    }
}

} // namespace
} // namespace zezirodatree
