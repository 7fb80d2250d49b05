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
#include "splits/categorical/ClassificationNominalSplitFinder.h"
#include "splits/categorical/IndexedEqualValue.h"
#include "splits/categorical/IndexedVectorElementGreater.h"
#include "splits/categorical/IndexedVectorElementIsZero.h"
#include "splits/categorical/IndexedVectorElementLess.h"
#include "splits/categorical/normalizeToUnitSum.h"

#include "calvora/kiv.h"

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
template <class X> RowList distinctLevelRows(const X* x, const RowList& sortedRows)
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

} // namespace detail

// Classification: every mixed level (observations of two classes or more)
// is a group of its own, numbered first in ascending value; then one group
// per class, in class order, holding all levels whose observations are of
// that class alone. Whether a level is single-class is decided by its
// counts, so rows of zero weight still count. classGroupOrder gets one list
// per class: the groups with an observation of the class, by descending
// share of the class within the group, then descending weight of the class,
// then ascending group number. The four tables are overwritten.
template <class X, class Y, class W>
void groupLevelsClassification(const X* x, const Y* y, const W* w, const RowList& sortedRows,
                               const RowList& distinctRows, unsigned nClasses, GroupTable<X>& levelGroups,
                               GroupTable<unsigned>& groupClassCounts, GroupTable<W>& groupClassWeights,
                               GroupTable<unsigned>& classGroupOrder)
{
    const std::size_t nLevels = distinctRows.size();
    const std::size_t nRows = sortedRows.size();
    levelGroups.clear();
    groupClassCounts.clear();
    groupClassWeights.clear();
    levelGroups.reserve(nLevels);
    groupClassCounts.reserve(nLevels);
    groupClassWeights.reserve(nLevels);

    std::vector<std::vector<X>> singleLevels(nClasses);
    std::vector<unsigned> singleCounts(nClasses, 0u);
    std::vector<W> singleWeights(nClasses, W(0));
    std::vector<unsigned> counts(nClasses);
    std::vector<W> weights(nClasses);

    std::size_t p = 0;
    for (std::size_t i = 0; i < nLevels; ++i) {
        const X v = x[distinctRows[i]];
        std::fill(counts.begin(), counts.end(), 0u);
        std::fill(weights.begin(), weights.end(), W(0));
        for (; p < nRows && x[sortedRows[p]] == v; ++p) {
            const unsigned r = sortedRows[p];
            const unsigned k = classOf(y[r]);
            ++counts[k];
            weights[k] += w[r];
        }
        unsigned nPresent = 0;
        unsigned only = 0;
        for (unsigned k = 0; k < nClasses; ++k)
            if (counts[k] > 0) {
                ++nPresent;
                only = k;
            }
        if (nPresent == 1) {
            singleLevels[only].push_back(v);
            singleCounts[only] += counts[only];
            singleWeights[only] += weights[only];
        } else {
            levelGroups.push_back(std::vector<X>(1, v));
            groupClassCounts.push_back(counts);
            groupClassWeights.push_back(weights);
        }
    }
    for (unsigned k = 0; k < nClasses; ++k) {
        if (singleCounts[k] == 0) continue;
        levelGroups.push_back(std::move(singleLevels[k]));
        groupClassCounts.emplace_back(nClasses, 0u);
        groupClassCounts.back()[k] = singleCounts[k];
        groupClassWeights.emplace_back(nClasses, W(0));
        groupClassWeights.back()[k] = singleWeights[k];
    }

    const std::size_t nGroups = levelGroups.size();
    GroupTable<W> shares(nGroups);
    std::transform(groupClassWeights.begin(), groupClassWeights.end(), shares.begin(), normalizeToUnitSum<W>);

    classGroupOrder.assign(nClasses, detail::allGroups(nGroups));
    for (unsigned k = 0; k < nClasses; ++k) {
        std::vector<unsigned>& list = classGroupOrder[k];
        const IndexedVectorElementIsZero<unsigned> absent(groupClassCounts, k);
        list.erase(std::remove_if(list.begin(), list.end(), std::cref(absent)), list.end());
        if (list.size() < 2) continue;
        // The order is total, so a plain sort gives the same list on every
        // run; the lists are too short to gain from a parallel one.
        const IndexedVectorElementGreater<W> before(shares, groupClassWeights, k);
        std::sort(list.begin(), list.end(), std::cref(before));
    }
}

// Regression: every level is a group of its own, numbered in ascending
// value, with its count and weight as single-entry rows. classGroupOrder gets
// one list: all groups by ascending weighted mean response (0 for a group
// without positive weight), then ascending weight, then ascending group
// number. The four tables are overwritten.
template <class X, class Y, class W>
void groupLevelsRegression(const X* x, const Y* y, const W* w, const RowList& sortedRows,
                           const RowList& distinctRows, GroupTable<X>& levelGroups,
                           GroupTable<unsigned>& groupClassCounts, GroupTable<W>& groupClassWeights,
                           GroupTable<unsigned>& classGroupOrder)
{
    const std::size_t nLevels = distinctRows.size();
    const std::size_t nRows = sortedRows.size();
    levelGroups.assign(nLevels, std::vector<X>(1, X(0)));
    groupClassCounts.assign(nLevels, std::vector<unsigned>(1, 0u));
    groupClassWeights.assign(nLevels, std::vector<W>(1, W(0)));
    GroupTable<W> means(nLevels, std::vector<W>(1, W(0)));

    std::size_t p = 0;
    for (std::size_t i = 0; i < nLevels; ++i) {
        const X v = x[distinctRows[i]];
        unsigned count = 0;
        W sumW = W(0);
        W sumWY = W(0);
        for (; p < nRows && x[sortedRows[p]] == v; ++p) {
            const unsigned r = sortedRows[p];
            ++count;
            sumW += w[r];
            sumWY += w[r] * static_cast<W>(y[r]);
        }
        levelGroups[i][0] = v;
        groupClassCounts[i][0] = count;
        groupClassWeights[i][0] = sumW;
        if (sumW > W(0)) means[i][0] = sumWY / sumW;
    }

    classGroupOrder.assign(1, detail::allGroups(nLevels));
    const IndexedVectorElementLess<W> before(means, groupClassWeights, 0);
    std::sort(classGroupOrder[0].begin(), classGroupOrder[0].end(), std::cref(before));
}

// The trace of the class-wise group orders: a head line, then one line per
// class 0 .. nClasses - 1 with its groups in order (a class without groups
// prints its head alone).
inline void printClassGroupOrder(const GroupTable<unsigned>& classGroupOrder, unsigned nClasses)
{
    kivPrintf("Sorted categories per class:\n");
    for (unsigned k = 0; k < nClasses; ++k) {
        kivPrintf("   Class %i:", static_cast<int>(k));
        if (k < classGroupOrder.size())
            for (const unsigned g : classGroupOrder[k]) kivPrintf("  %i", static_cast<int>(g));
        kivPrintf("\n");
    }
}

} // namespace zezirodatree
