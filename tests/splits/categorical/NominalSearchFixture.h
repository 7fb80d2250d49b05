// Typed fixtures of the classification nominal split finder tests: the
// element types of one case, a finder over a test's level-group tables, and a
// run of one search method with its trace captured.
#pragma once

#include "splits/categorical/ClassificationNominalSplitFinder.h"

#include "calvora/host_api.h"

#include "splits/categorical/NominalFinderFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace zt_test {

// T gives the element types X, Y and W of one case.
template <class T> class NominalFinderTest : public ::testing::Test {
public:
    using X = typename T::X;
    using Y = typename T::Y;
    using W = typename T::W;
    using Finder = zezirodatree::ClassificationNominalSplitFinder<X, Y, W>;
    using Criterion = zezirodatree::ClassificationSplitCriterion<Y, W>;
    using Scripted = ScriptedCriterion<Y, W>;

    // A finder over the tables' counts, node weights, group weights and
    // class orders.
    static Finder finderOver(const LevelGroupTables<W>& t, const Criterion& crit, unsigned minLeaf,
                             unsigned verbose = 0)
    {
        return Finder(t.counts, t.parent, &t.weights, &t.orders, &crit, minLeaf, verbose);
    }

    // What a search returns when it finds no division.
    static W none() { return std::numeric_limits<W>::max(); }
};

// The search methods that NominalSearchTest runs.
enum class Search { exact, pullLeft, oneVsAllByClass };

// A finder test that runs one search method directly, not through findSplit.
template <class T, Search kSearch> class NominalSearchTest : public NominalFinderTest<T> {
public:
    using W = typename NominalFinderTest<T>::W;
    using Criterion = typename NominalFinderTest<T>::Criterion;

    // Runs the search on the tables into an emptied partition; the printed
    // text is kept in `printed`.
    W run(const LevelGroupTables<W>& t, const Criterion& crit, zezirodatree::CategoryPartition& partition,
          unsigned minLeaf = 1, unsigned verbose = 0)
    {
        auto finder = this->finderOver(t, crit, minLeaf, verbose);
        calvora::OutputCapture capture;
        partition.clear();
        const W result = kSearch == Search::exact      ? finder.exact(partition)
                         : kSearch == Search::pullLeft ? finder.pullLeft(partition)
                                                       : finder.oneVsAllByClass(partition);
        printed = capture.text();
        return result;
    }

    std::string printed;
};

} // namespace zt_test
