// The exhaustive nominal split search: which divisions it visits and in what
// order, its trace, its guards on leaf size and side weight, its tie rule and
// the level limit with its error; the long search can be interrupted.
#include "splits/categorical/ClassificationNominalSplitFinder.h"

#include "calvora/host_api.h"

#include "common/ElementTypes.h"
#include "common/HostErrorCheck.h"
#include "splits/categorical/NominalSearchFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zezirodatree {
namespace {

using zt_test::explicitTables;
using zt_test::groupRows;
using zt_test::LevelGroupTables;
using zt_test::NominalRow;

template <class T> class ExactSearchTest : public zt_test::NominalSearchTest<T, zt_test::Search::exact> {
public:
    using W = typename zt_test::NominalSearchTest<T, zt_test::Search::exact>::W;

    // n mixed levels of two rows each (one per class, weight 1): n groups.
    static LevelGroupTables<W> mixedGroups(unsigned n)
    {
        std::vector<NominalRow> rows;
        for (unsigned i = 0; i < n; ++i) {
            rows.push_back({double(i), 0u, 1.0});
            rows.push_back({double(i), 1u, 1.0 + i % 3});
        }
        return groupRows<W>(rows, 2);
    }
};

TYPED_TEST_SUITE(ExactSearchTest, zt_test::ColumnTypes, zt_test::TypeNames);

// Three groups of 2, 3 and 1 rows: the observation counts of the trace tell
// the masks apart. Masks 1, 2 and 3 are visited in that order; 4 to 6 are
// their complements and are skipped.
TYPED_TEST(ExactSearchTest, VisitsEachDivisionOnceInMaskOrderAndTracesIt)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    const auto t = groupRows<W>({{1, 0, 1}, {1, 1, 1}, {2, 0, 1}, {2, 1, 1}, {2, 1, 1}, {3, 2, 1}}, 3);
    ASSERT_EQ(t.nGroups(), 3u);

    zt_test::ScriptedCriterion<Y, W> crit([](const std::vector<W>&, const std::vector<W>&) { return 1.0; });
    CategoryPartition partition;
    EXPECT_EQ(this->run(t, crit, partition), W(1));
    ASSERT_EQ(crit.calls.size(), 3u);
    EXPECT_EQ(crit.calls[0].first, zt_test::vectorOf<W>({1, 1, 0}));
    EXPECT_EQ(crit.calls[0].second, zt_test::vectorOf<W>({1, 2, 1}));
    EXPECT_EQ(crit.calls[1].first, zt_test::vectorOf<W>({1, 2, 0}));
    EXPECT_EQ(crit.calls[2].first, zt_test::vectorOf<W>({2, 3, 0}));
    EXPECT_EQ(crit.calls[2].second, zt_test::vectorOf<W>({0, 0, 1}));
    // All equal: the first mask stays.
    EXPECT_EQ(partition.left_, std::vector<unsigned>({0}));
    EXPECT_EQ(partition.right_, std::vector<unsigned>({1, 2}));

    const std::string head = "Will inspect 6 categorical splits for the exact method.\n";
    const std::string lines = "     Analyzing split with Nbelow=2  Nabove=4   Wbelow=2    Wabove=4\n"
                              "     Analyzing split with Nbelow=3  Nabove=3   Wbelow=3    Wabove=3\n"
                              "     Analyzing split with Nbelow=5  Nabove=1   Wbelow=5    Wabove=1\n";
    const struct {
        unsigned verbose;
        std::string text;
    } cases[] = {{0, ""}, {2, ""}, {3, head}, {4, head + lines}, {0x80000000u, head + lines}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "verbose " << c.verbose);
        auto gini = zt_test::makeCriterion<Y, W>("gini");
        this->run(t, *gini, partition, 1, c.verbose);
        EXPECT_EQ(this->printed, c.text);
    }
}

TYPED_TEST(ExactSearchTest, CountsMasksAndLinesForOneToFourGroups)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    const struct {
        unsigned groups;
        const char* head;
        unsigned lines;
    } cases[] = {{1, "Will inspect 0 categorical splits for the exact method.\n", 0},
                 {2, "Will inspect 2 categorical splits for the exact method.\n", 1},
                 {3, "Will inspect 6 categorical splits for the exact method.\n", 3},
                 {4, "Will inspect 14 categorical splits for the exact method.\n", 7}};
    auto gini = zt_test::makeCriterion<Y, W>("gini");
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.groups << " groups");
        const auto t = TestFixture::mixedGroups(c.groups);
        ASSERT_EQ(t.nGroups(), c.groups);
        CategoryPartition partition;
        const W result = this->run(t, *gini, partition, 1, 4);
        const std::string& text = this->printed;
        ASSERT_EQ(text.compare(0, std::string(c.head).size(), c.head), 0) << text;
        unsigned n = 0;
        for (std::size_t p = text.find("Analyzing"); p != std::string::npos; p = text.find("Analyzing", p + 1)) ++n;
        EXPECT_EQ(n, c.lines);
        if (c.groups == 1) {
            EXPECT_EQ(result, std::numeric_limits<W>::max());
            EXPECT_FALSE(partition.complete());
            EXPECT_TRUE(partition.left_.empty() && partition.right_.empty());
        } else {
            EXPECT_TRUE(partition.complete());
            EXPECT_LT(result, std::numeric_limits<W>::max());
            // Group L-1 always stays on the right.
            EXPECT_EQ(partition.right_.back(), c.groups - 1);
        }
        if (c.groups == 2) {
            EXPECT_EQ(partition.left_, std::vector<unsigned>({0}));
            EXPECT_EQ(partition.right_, std::vector<unsigned>({1}));
        }
    }
}

// Divisions refused whatever their criterion: too few observations on a side,
// or a side whose weights sum to zero. With the misclassification error a
// zero-weight side scores as well as any division that does not help, so a
// search that let it through would keep it when it comes first.
TYPED_TEST(ExactSearchTest, RejectsSmallSidesAndWeightlessSides)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    const std::vector<unsigned> none;
    const struct {
        const char* what;
        const char* criterion;
        std::vector<std::vector<unsigned>> counts;
        std::vector<std::vector<double>> weights;
        unsigned minLeaf;
        std::vector<unsigned> left, right;
    } cases[] = {
        {"the best division, unrestricted", "gini", {{1, 1}, {2, 3}, {2, 3}}, {{4, 0}, {1, 2}, {1, 2}}, 1, {0}, {1, 2}},
        {"its pure side is too small", "gini", {{1, 1}, {2, 3}, {2, 3}}, {{4, 0}, {1, 2}, {1, 2}}, 3, {1}, {0, 2}},
        {"every side too small", "gini", {{1, 1}, {2, 3}, {2, 3}}, {{4, 0}, {1, 2}, {1, 2}}, 6, none, none},
        {"weightless left side", "error", {{1, 1}, {2, 1}, {2, 1}}, {{0, 0}, {2, 1}, {2, 1}}, 1, {1}, {0, 2}},
        {"weightless right side", "error", {{1, 1}, {1, 1}, {2, 1}}, {{2, 1}, {2, 1}, {0, 0}}, 3, none, none},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto t = explicitTables<W>(c.counts, c.weights, {{0, 1, 2}, {0, 1, 2}});
        auto crit = zt_test::makeCriterion<Y, W>(c.criterion);
        CategoryPartition partition;
        const W result = this->run(t, *crit, partition, c.minLeaf);
        EXPECT_EQ(partition.left_, c.left);
        EXPECT_EQ(partition.right_, c.right);
        if (c.left.empty())
            EXPECT_EQ(result, std::numeric_limits<W>::max());
        else
            EXPECT_EQ(result, zt_test::scoreDivision(t, *crit, c.minLeaf, c.left).crit);
    }
}

// Masks 2 ({1} left) and 3 ({0, 1} left) score the same Gini value, bit for
// bit, and both beat mask 1: the smaller mask wins.
TYPED_TEST(ExactSearchTest, EqualCriteriaKeepTheSmallerMask)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    const auto t = explicitTables<W>({{1, 1}, {1, 1}, {1, 1}}, {{2, 2}, {3, 1}, {1, 3}}, {{1, 0, 2}, {2, 0, 1}});
    auto gini = zt_test::makeCriterion<Y, W>("gini");
    ASSERT_EQ(zt_test::scoreDivision(t, *gini, 1, {1}).crit, zt_test::scoreDivision(t, *gini, 1, {0, 1}).crit);
    ASSERT_LT(zt_test::scoreDivision(t, *gini, 1, {1}).crit, zt_test::scoreDivision(t, *gini, 1, {0}).crit);
    CategoryPartition partition;
    EXPECT_EQ(this->run(t, *gini, partition), W(5.25));
    EXPECT_EQ(partition.left_, std::vector<unsigned>({1}));
    EXPECT_EQ(partition.right_, std::vector<unsigned>({0, 2}));
}

TYPED_TEST(ExactSearchTest, ThirtyTwoGroupsRaiseTooManyLevels)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    const auto t = TestFixture::mixedGroups(32);
    ASSERT_EQ(t.nGroups(), 32u);
    auto gini = zt_test::makeCriterion<Y, W>("gini");
    CategoryPartition partition;
    const calvora::HostError e = zt_test::hostErrorOf([&] { this->run(t, *gini, partition, 1, 4); });
    EXPECT_TRUE(
        zt_test::isTreeutilsError(e, "ClassificationNominalSplitFinder:exact:TooManyLevels", {zt_test::intArg(32)}));
    EXPECT_TRUE(partition.left_.empty() && partition.right_.empty());
}

// Thirty-one groups are searched (2^30 divisions): the count line shows the
// full range, and the search polls the host so that it can be stopped; the
// first poll comes after a few million divisions.
TYPED_TEST(ExactSearchTest, ThirtyOneGroupsAreSearchedAndTheSearchCanBeInterrupted)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    const auto t = TestFixture::mixedGroups(31);
    ASSERT_EQ(t.nGroups(), 31u);
    auto gini = zt_test::makeCriterion<Y, W>("gini");
    auto finder = TestFixture::finderOver(t, *gini, 1, 3);
    CategoryPartition partition;

    const std::uint64_t before = calvora::interruptPollCount();
    calvora::requestInterruptAtPoll(1);
    bool interrupted = false;
    std::string text;
    {
        calvora::OutputCapture capture;
        try {
            finder.exact(partition);
        } catch (const calvora::InterruptError&) {
            interrupted = true;
        } catch (const calvora::HostError& e) {
            ADD_FAILURE() << "host error " << e.identifier() << " instead of the interrupt";
        }
        text = capture.text();
    }
    calvora::clearInterrupt();
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(calvora::interruptPollCount() - before, 1u);
    EXPECT_EQ(text, "Will inspect 2147483646 categorical splits for the exact method.\n");
}

} // namespace
} // namespace zezirodatree
