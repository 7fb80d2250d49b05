// ClassificationNominalSplitFinder::oneVsAllByClass: for every class, the
// cuts of that class's group order; the groups up to the cut go left,
// everything else right.
#pragma once

#include "splits/categorical/ClassificationNominalSplitFinder.h"

#include "calvora/kiv.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W>
W ClassificationNominalSplitFinder<X, Y, W>::oneVsAllByClass(CategoryPartition& partition)
{
    const unsigned nGroup = nGroups();
    const unsigned nClass = nClasses();
    const unsigned nObs = nObservations();
    const GroupTable<W>& groupWeights = *categoryClassWeights_;
    const GroupTable<unsigned>& lists = *classCategoryOrder_;

    std::vector<W> leftWeights(nClass, W(0));
    std::vector<W> below(nClass, W(0));
    std::vector<W> above(nClass, W(0));
    W best = std::numeric_limits<W>::max();
    unsigned bestK = nClass;
    unsigned bestL = nGroup;

    for (unsigned k = 0; k < nClass; ++k) {
        const std::vector<unsigned>& order = lists[k];
        for (unsigned c = 0; c < nClass; ++c) leftWeights[c] = W(0);
        unsigned nBelow = 0;
        // The right side always keeps at least one group.
        const unsigned nCut = nGroup == 0u ? 0u : std::min<unsigned>(nGroup - 1u, static_cast<unsigned>(order.size()));
        for (unsigned j = 0; j < nCut; ++j) {
            const unsigned g = order[j];
            nBelow += observationsPerCategory_[g];
            const std::vector<W>& w = groupWeights[g];
            for (unsigned c = 0; c < nClass; ++c) leftWeights[c] = leftWeights[c] + w[c];
            const unsigned nAbove = nObs - nBelow;
            if (verbose_ > 3u) kivPrintf("Nbelow=%i Nabove=%i\n", static_cast<int>(nBelow), static_cast<int>(nAbove));
            if (nBelow < minLeaf_ || nAbove < minLeaf_) continue;

            criterion_->correctProbabilities(leftWeights, below);
            for (unsigned c = 0; c < nClass; ++c) above[c] = parentClassWeights_[c] - below[c];
            if (verbose_ > 3u) {
                kivPrintf("Pbelow:");
                for (unsigned c = 0; c < nClass; ++c) kivPrintf("   %g", static_cast<double>(below[c]));
                kivPrintf("\n");
                kivPrintf("Pabove:");
                for (unsigned c = 0; c < nClass; ++c) kivPrintf("   %g", static_cast<double>(above[c]));
                kivPrintf("\n");
            }
            W sumBelow = W(0);
            W sumAbove = W(0);
            for (unsigned c = 0; c < nClass; ++c) sumBelow = sumBelow + below[c];
            for (unsigned c = 0; c < nClass; ++c) sumAbove = sumAbove + above[c];
            if (!(sumBelow > W(0)) || !(sumAbove > W(0))) continue;

            const W crit = criterion_->kids(below, above);
            if (crit < best) {
                best = crit;
                bestK = k;
                bestL = j;
            }
        }
    }
    if (bestK == nClass) return std::numeric_limits<W>::max();
    if (verbose_ > 3u) kivPrintf("bestK=%i bestL=%i\n", static_cast<int>(bestK), static_cast<int>(bestL));

    const std::vector<unsigned>& order = lists[bestK];
    std::vector<char> inOrder(nGroup, 0);
    for (unsigned j = 0; j < order.size(); ++j) {
        inOrder[order[j]] = 1;
        if (j <= bestL)
            partition.left_.push_back(order[j]);
        else
            partition.right_.push_back(order[j]);
    }
    for (unsigned g = 0; g < nGroup; ++g)
        if (!inOrder[g]) partition.right_.push_back(g);
    return best;
}

} // namespace zezirodatree
