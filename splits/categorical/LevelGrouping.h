// The level groups of a categorical column at one node: which level values
// the nominal split search treats as one category, the observations and
// weights of each group per class, and the order in which the searches take
// the groups of each class.
//
// The node's present rows come sorted by value, so the rows of one level are
// one run of that list; every table is gathered in a single pass over it,
// each level's sums taken in list order.
#pragma once

#include "engine/criteria/ClassIndex.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/RowRange.h"
#include "engine/criteria/weightedMean.h"
#include "host/TraceCapture.h"
#include "splits/categorical/ClassificationNominalSplitFinder.h"
#include "splits/categorical/IndexedEqualValue.h"
#include "splits/categorical/IndexedVectorElementGreater.h"
#include "splits/categorical/IndexedVectorElementIsZero.h"
#include "splits/categorical/IndexedVectorElementLess.h"
#include "splits/categorical/normalizeToUnitSum.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <iterator>
#include <numeric>
#include <utility>
#include <vector>

namespace zezirodatree {

// One row per level of the sorted present rows, the first of its run,
// ascending by value. -0 and +0 are one level.
template <class X> RowList distinctLevelRows(const X* x, RowRange sortedRows)
{
    RowList distinct;
    std::unique_copy(sortedRows.begin(), sortedRows.end(), std::back_inserter(distinct), IndexedEqualValue<X>(x));
    return distinct;
}

namespace detail {

// The group numbers 0 .. n - 1.
inline std::vector<unsigned> allGroups(std::size_t n)
{
    std::vector<unsigned> groups(n);
    std::iota(groups.begin(), groups.end(), 0u);
    return groups;
}

// The class counts and weights of the run of sorted rows with value v that
// starts at position p, summed in list order; p ends past the run.
template <class X, class Y, class W>
void sumLevelRun(const X* x, const Y* y, const W* w, RowRange sortedRows, X v, std::size_t& p,
                 std::vector<unsigned>& counts, std::vector<W>& weights)
{
    const std::size_t nRows = sortedRows.size();
    std::fill(counts.begin(), counts.end(), 0u);
    std::fill(weights.begin(), weights.end(), W(0));
    for (; p < nRows && x[sortedRows[p]] == v; ++p) {
        const unsigned r = sortedRows[p];
        const unsigned k = classOf(y[r]);
        ++counts[k];
        weights[k] += w[r];
    }
}

// The only class with observations, or counts.size() when the level is mixed.
inline unsigned singleClassOf(const std::vector<unsigned>& counts)
{
    const unsigned nClasses = static_cast<unsigned>(counts.size());
    unsigned nPresent = 0;
    unsigned only = 0;
    for (unsigned k = 0; k < nClasses; ++k)
        if (counts[k] > 0) {
            ++nPresent;
            only = k;
        }
    return nPresent == 1 ? only : nClasses;
}

// The three per-group output tables, filled in group order.
template <class X, class W> struct ClassGroupTables {
    GroupTable<X>& levelGroups;
    GroupTable<unsigned>& counts;
    GroupTable<W>& weights;

    void reset(std::size_t nLevels)
    {
        levelGroups.clear();
        counts.clear();
        weights.clear();
        levelGroups.reserve(nLevels);
        counts.reserve(nLevels);
        weights.reserve(nLevels);
    }
};

// The single-class levels, pooled per class until they are appended as one
// group per class after the mixed ones.
template <class X, class W> struct SingleClassGroups {
    explicit SingleClassGroups(unsigned nClasses) : levels(nClasses), counts(nClasses, 0u), weights(nClasses, W(0)) {}

    void add(unsigned k, X v, unsigned count, W weight)
    {
        levels[k].push_back(v);
        counts[k] += count;
        weights[k] += weight;
    }

    // One group per class that has such levels, in class order.
    void appendTo(ClassGroupTables<X, W>& groups)
    {
        const unsigned nClasses = static_cast<unsigned>(counts.size());
        for (unsigned k = 0; k < nClasses; ++k) {
            if (counts[k] == 0) continue;
            groups.levelGroups.push_back(std::move(levels[k]));
            groups.counts.emplace_back(nClasses, 0u);
            groups.counts.back()[k] = counts[k];
            groups.weights.emplace_back(nClasses, W(0));
            groups.weights.back()[k] = weights[k];
        }
    }

    std::vector<std::vector<X>> levels;
    std::vector<unsigned> counts;
    std::vector<W> weights;
};

// One pass over the levels in ascending value: a mixed level becomes a
// group at once, a single-class one is pooled with its class.
// levelSums(i, counts, weights) overwrites level i's class counts and weights
// and returns its value.
template <class X, class W, class LevelSums>
void assignLevels(std::size_t nLevels, unsigned nClasses, LevelSums&& levelSums, ClassGroupTables<X, W>& groups,
                  SingleClassGroups<X, W>& single)
{
    std::vector<unsigned> counts(nClasses);
    std::vector<W> weights(nClasses);
    for (std::size_t i = 0; i < nLevels; ++i) {
        const X v = levelSums(i, counts, weights);
        const unsigned only = singleClassOf(counts);
        if (only < nClasses) {
            single.add(only, v, counts[only], weights[only]);
        } else {
            groups.levelGroups.push_back(std::vector<X>(1, v));
            groups.counts.push_back(counts);
            groups.weights.push_back(weights);
        }
    }
}

// Each group's class weights divided by the group's total weight.
template <class W> GroupTable<W> classShares(const GroupTable<W>& groupClassWeights)
{
    GroupTable<W> shares(groupClassWeights.size());
    std::transform(groupClassWeights.begin(), groupClassWeights.end(), shares.begin(), normalizeToUnitSum<W>);
    return shares;
}

// Class k's list: the groups with an observation of k, by descending share,
// then descending weight of k, then ascending group number.
template <class W>
void orderGroupsOfClass(unsigned k, const GroupTable<unsigned>& groupClassCounts, const GroupTable<W>& shares,
                        const GroupTable<W>& groupClassWeights, std::vector<unsigned>& list)
{
    const IndexedVectorElementIsZero<unsigned> absent(groupClassCounts, k);
    list.erase(std::remove_if(list.begin(), list.end(), std::cref(absent)), list.end());
    if (list.size() < 2) return;
    // The order is total, so a plain sort gives the same list on every run;
    // the lists are too short to gain from a parallel one.
    const IndexedVectorElementGreater<W> before(shares, groupClassWeights, k);
    std::sort(list.begin(), list.end(), std::cref(before));
}

} // namespace detail

// Classification: every mixed level (observations of two classes or more)
// is a group of its own, numbered first in ascending value; then one group
// per class, in class order, holding all levels whose observations are of
// that class alone. Whether a level is single-class is decided by its
// counts, so rows of zero weight still count. classGroupOrder gets one list
// per class: the groups with an observation of the class, by descending
// share of the class within the group, then descending weight of the class,
// then ascending group number. The four tables are overwritten.
// The nLevels levels come in ascending value from levelSums(i, counts,
// weights), which overwrites level i's class counts and weights and returns
// its value.
template <class X, class W, class LevelSums>
void groupLevelSumsClassification(std::size_t nLevels, unsigned nClasses, LevelSums&& levelSums,
                                  GroupTable<X>& levelGroups, GroupTable<unsigned>& groupClassCounts,
                                  GroupTable<W>& groupClassWeights, GroupTable<unsigned>& classGroupOrder)
{
    detail::ClassGroupTables<X, W> groups{levelGroups, groupClassCounts, groupClassWeights};
    groups.reset(nLevels);
    detail::SingleClassGroups<X, W> single(nClasses);
    detail::assignLevels(nLevels, nClasses, levelSums, groups, single);
    single.appendTo(groups);

    const GroupTable<W> shares = detail::classShares(groupClassWeights);
    classGroupOrder.assign(nClasses, detail::allGroups(levelGroups.size()));
    for (unsigned k = 0; k < nClasses; ++k)
        detail::orderGroupsOfClass(k, groupClassCounts, shares, groupClassWeights, classGroupOrder[k]);
}

// The same from the node's present rows sorted by value, each level's sums
// taken in list order.
template <class X, class Y, class W>
void groupLevelsClassification(const X* x, const Y* y, const W* w, RowRange sortedRows, const RowList& distinctRows,
                               unsigned nClasses, GroupTable<X>& levelGroups, GroupTable<unsigned>& groupClassCounts,
                               GroupTable<W>& groupClassWeights, GroupTable<unsigned>& classGroupOrder)
{
    std::size_t p = 0;
    auto levelSums = [&](std::size_t i, std::vector<unsigned>& counts, std::vector<W>& weights) {
        const X v = x[distinctRows[i]];
        detail::sumLevelRun(x, y, w, sortedRows, v, p, counts, weights);
        return v;
    };
    groupLevelSumsClassification(distinctRows.size(), nClasses, levelSums, levelGroups, groupClassCounts,
                                 groupClassWeights, classGroupOrder);
}

// Regression: every level is a group of its own, numbered in ascending
// value, with its count and weight as single-entry rows. classGroupOrder gets
// one list: all groups by ascending weighted mean response (0 for a group
// without positive weight), then ascending weight, then ascending group
// number. The four tables are overwritten.
// The nLevels levels come in ascending value from levelSums(i, count, sumW,
// mean), which sets level i's number of rows, weight and (when the weight is
// positive) weighted mean response and returns its value.
template <class X, class W, class LevelSums>
void groupLevelSumsRegression(std::size_t nLevels, LevelSums&& levelSums, GroupTable<X>& levelGroups,
                              GroupTable<unsigned>& groupClassCounts, GroupTable<W>& groupClassWeights,
                              GroupTable<unsigned>& classGroupOrder)
{
    levelGroups.assign(nLevels, std::vector<X>(1, X(0)));
    groupClassCounts.assign(nLevels, std::vector<unsigned>(1, 0u));
    groupClassWeights.assign(nLevels, std::vector<W>(1, W(0)));
    GroupTable<W> means(nLevels, std::vector<W>(1, W(0)));
    for (std::size_t i = 0; i < nLevels; ++i) {
        unsigned count = 0;
        W sumW = W(0);
        W mean = W(0);
        levelGroups[i][0] = levelSums(i, count, sumW, mean);
        groupClassCounts[i][0] = count;
        groupClassWeights[i][0] = sumW;
        if (sumW > W(0)) means[i][0] = mean;
    }

    classGroupOrder.assign(1, detail::allGroups(nLevels));
    const IndexedVectorElementLess<W> before(means, groupClassWeights, 0);
    std::sort(classGroupOrder[0].begin(), classGroupOrder[0].end(), std::cref(before));
}

// The same from the node's present rows sorted by value, each level's sums
// taken in list order.
template <class X, class Y, class W>
void groupLevelsRegression(const X* x, const Y* y, const W* w, RowRange sortedRows, const RowList& distinctRows,
                           GroupTable<X>& levelGroups, GroupTable<unsigned>& groupClassCounts,
                           GroupTable<W>& groupClassWeights, GroupTable<unsigned>& classGroupOrder)
{
    const std::size_t nRows = sortedRows.size();
    std::size_t p = 0;
    auto levelSums = [&](std::size_t i, unsigned& count, W& sumW, W& mean) {
        const X v = x[distinctRows[i]];
        const std::size_t first = p;
        W sumWY = W(0);
        for (; p < nRows && x[sortedRows[p]] == v; ++p) {
            const unsigned r = sortedRows[p];
            ++count;
            sumW += w[r];
            sumWY += w[r] * static_cast<W>(y[r]);
        }
        if (sumW > W(0)) mean = weightedMean(y, w, RowRange(sortedRows.data() + first, p - first), sumW, sumWY);
        return v;
    };
    groupLevelSumsRegression(distinctRows.size(), levelSums, levelGroups, groupClassCounts, groupClassWeights,
                             classGroupOrder);
}

// The trace of the class-wise group orders: a head line, then one line per
// class 0 .. nClasses - 1 with its groups in order (a class without groups
// prints its head alone).
inline void printClassGroupOrder(const GroupTable<unsigned>& classGroupOrder, unsigned nClasses)
{
    tracef("Sorted categories per class:\n");
    for (unsigned k = 0; k < nClasses; ++k) {
        tracef("   Class %i:", static_cast<int>(k));
        if (k < classGroupOrder.size())
            for (const unsigned g : classGroupOrder[k]) tracef("  %i", static_cast<int>(g));
        tracef("\n");
    }
}

} // namespace zezirodatree
