// Shared pieces of the level-grouping and regression nominal split tests: one
// node's categorical column as the column sorter leaves it, and its level
// tables.
#pragma once

#include "engine/criteria/RowList.h"
#include "splits/categorical/ClassificationNominalSplitFinder.h"
#include "splits/categorical/LevelGrouping.h"

#include "common/CriteriaTestSupport.h"
#include "common/ElementTypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace zt_test {

using AllColumnTypes =
    ::testing::Types<Types<float, float, float>, Types<float, float, double>, Types<float, double, float>,
                     Types<float, double, double>, Types<double, float, float>, Types<double, float, double>,
                     Types<double, double, float>, Types<double, double, double>>;

// The present rows of one node, sorted by value with a stable sort so that
// equal values keep node order.
template <class X, class Y, class W> struct CategoricalNode {
    std::vector<X> x;
    std::vector<Y> y;
    std::vector<W> w;
    zezirodatree::RowList sorted;

    CategoricalNode(const std::vector<double>& xs, const std::vector<double>& ys, const std::vector<double>& ws)
        : x(vectorOf<X>(xs)), y(vectorOf<Y>(ys)), w(vectorOf<W>(ws)), sorted(allRows(static_cast<unsigned>(xs.size())))
    {
        std::stable_sort(sorted.begin(), sorted.end(), [this](unsigned a, unsigned b) { return x[a] < x[b]; });
    }

    zezirodatree::RowList distinct() const { return zezirodatree::distinctLevelRows(x.data(), sorted); }
};

// The four level-group tables of a column.
template <class X, class W> struct LevelTables {
    zezirodatree::GroupTable<X> levels;
    zezirodatree::GroupTable<unsigned> counts;
    zezirodatree::GroupTable<W> weights;
    zezirodatree::GroupTable<unsigned> order;
};

template <class X, class Y, class W>
LevelTables<X, W> groupClassification(const CategoricalNode<X, Y, W>& node, unsigned nClasses)
{
    LevelTables<X, W> t;
    zezirodatree::groupLevelsClassification(node.x.data(), node.y.data(), node.w.data(), node.sorted, node.distinct(),
                                            nClasses, t.levels, t.counts, t.weights, t.order);
    return t;
}

template <class X, class Y, class W> LevelTables<X, W> groupRegression(const CategoricalNode<X, Y, W>& node)
{
    LevelTables<X, W> t;
    zezirodatree::groupLevelsRegression(node.x.data(), node.y.data(), node.w.data(), node.sorted, node.distinct(),
                                        t.levels, t.counts, t.weights, t.order);
    return t;
}

// A table given as nested lists of doubles, in the element type T.
template <class T> zezirodatree::GroupTable<T> tableOf(const std::vector<std::vector<double>>& rows)
{
    zezirodatree::GroupTable<T> t;
    for (const auto& r : rows) t.push_back(vectorOf<T>(r));
    return t;
}

inline zezirodatree::GroupTable<unsigned> orderOf(const std::vector<std::vector<unsigned>>& lists)
{
    return zezirodatree::GroupTable<unsigned>(lists.begin(), lists.end());
}

} // namespace zt_test
