// What the finder's methods share: the observation count of each group, the
// corrected node weights, and the contract that findSplit applies around a
// method. Also checks the tests' reference grouping on a worked example.
#include "splits/categorical/ClassificationNominalSplitFinder.h"

#include "engine/criteria/AverageCostCorrection.h"

#include "common/ElementTypes.h"
#include "splits/categorical/NominalSearchFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace zezirodatree {
namespace {

using zt_test::groupRows;
using zt_test::kThreeClasses;
using zt_test::vectorOf;

template <class T> class ClassificationNominalSplitFinderTest : public zt_test::NominalFinderTest<T> {
};

TYPED_TEST_SUITE(ClassificationNominalSplitFinderTest, zt_test::ColumnTypes, zt_test::TypeNames);

// Mixed levels first by value, then one group per class of single-class
// levels; each class's order by descending share, then weight.
TYPED_TEST(ClassificationNominalSplitFinderTest, ReferenceGroupingOfTheTestsMatchesTheWorkedExample)
{
    using W = typename TestFixture::W;
    const auto t = groupRows<W>(kThreeClasses, 3);
    EXPECT_EQ(t.levels, (std::vector<std::vector<double>>{{1}, {5}, {3}, {2, 4}}));
    EXPECT_EQ(t.counts, (GroupTable<unsigned>{{1, 1, 0}, {1, 0, 1}, {1, 0, 0}, {0, 0, 3}}));
    EXPECT_EQ(t.weights, (GroupTable<W>{vectorOf<W>({1, 2, 0}), vectorOf<W>({1, 0, 1}), vectorOf<W>({3, 0, 0}),
                                        vectorOf<W>({0, 0, 4})}));
    EXPECT_EQ(t.orders, (GroupTable<unsigned>{{2, 1, 0}, {0}, {3, 1}}));
    EXPECT_EQ(t.parent, vectorOf<W>({5, 2, 5}));
}

TYPED_TEST(ClassificationNominalSplitFinderTest, CountsObservationsAndCorrectsTheNodeWeights)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    using Finder = typename TestFixture::Finder;
    const auto t = zt_test::explicitTables<W>({{3, 0, 5}, {1, 1, 1}}, {{1, 0, 2}, {0, 2, 2}}, {{0, 1}, {1}, {0, 1}});
    const std::vector<W> parent = vectorOf<W>({1, 2, 4});

    auto gini = zt_test::makeCriterion<Y, W>("gini");
    Finder plain(t.counts, parent, &t.weights, &t.orders, gini.get(), 1, 0);
    EXPECT_EQ(plain.observationsPerCategory_, std::vector<unsigned>({8, 3}));
    EXPECT_EQ(plain.parentClassWeights_, parent);

    const zt_test::CostMatrix<W> cost{{0, 1, 2}, {1, 0, 1}, {4, 1, 0}};
    auto averaged = zt_test::makeCriterion<Y, W>("gini", &cost);
    const auto* wrapper = dynamic_cast<const AverageCostCorrection<Y, W>*>(averaged.get());
    ASSERT_NE(wrapper, nullptr);
    Finder corrected(t.counts, parent, &t.weights, &t.orders, averaged.get(), 1, 0);
    ASSERT_EQ(corrected.parentClassWeights_.size(), 3u);
    for (unsigned k = 0; k < 3; ++k) EXPECT_EQ(corrected.parentClassWeights_[k], parent[k] * wrapper->correction()[k]);
    EXPECT_NE(corrected.parentClassWeights_, parent);
}

// findSplit empties the partition first and reports a split only when both
// sides hold groups; an unknown method runs nothing.
TYPED_TEST(ClassificationNominalSplitFinderTest, FindSplitAppliesTheContract)
{
    using W = typename TestFixture::W;
    using Y = typename TestFixture::Y;
    using Finder = typename TestFixture::Finder;
    const W none = std::numeric_limits<W>::max();
    auto gini = zt_test::makeCriterion<Y, W>("gini");
    const auto four = groupRows<W>(kThreeClasses, 3);
    const auto one = groupRows<W>({{1, 0, 1}, {1, 1, 1}}, 2);

    for (const unsigned method : {Finder::kExact, Finder::kPullLeft, Finder::kOneVsAllByClass}) {
        SCOPED_TRACE(::testing::Message() << "method " << method);
        auto finder = TestFixture::finderOver(four, *gini, 1);
        CategoryPartition direct;
        const W crit = method == Finder::kExact      ? finder.exact(direct)
                       : method == Finder::kPullLeft ? finder.pullLeft(direct)
                                                     : finder.oneVsAllByClass(direct);
        CategoryPartition partition{{7, 8}, {9}};
        const NominalSplitOutcome<W> found = finder.findSplit(partition, method);
        EXPECT_TRUE(found.found_);
        EXPECT_EQ(found.criterion_, crit);
        EXPECT_EQ(partition.left_, direct.left_);
        EXPECT_EQ(partition.right_, direct.right_);

        auto single = TestFixture::finderOver(one, *gini, 1);
        partition = CategoryPartition{{7, 8}, {9}};
        const NominalSplitOutcome<W> nothing = single.findSplit(partition, method);
        EXPECT_FALSE(nothing.found_);
        EXPECT_EQ(nothing.criterion_, none);
        EXPECT_TRUE(partition.left_.empty() && partition.right_.empty());
    }

    // Leftovers of an earlier search, on both sides or on one, never pass for
    // a split of an unknown method.
    auto finder = TestFixture::finderOver(four, *gini, 1);
    for (CategoryPartition partition : {CategoryPartition{{0, 1}, {2, 3}}, CategoryPartition{{0, 1, 2, 3}, {}}}) {
        const NominalSplitOutcome<W> outcome = finder.findSplit(partition, 4);
        EXPECT_FALSE(outcome.found_);
        EXPECT_EQ(outcome.criterion_, none);
        EXPECT_TRUE(partition.left_.empty() && partition.right_.empty());
    }
}

} // namespace
} // namespace zezirodatree
