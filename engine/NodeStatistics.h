// A node's statistics, what the tree arrays report of it and what its split
// search starts from, and whether they let it be split. Every way of growing
// a tree takes them from here, so that a node's record is the same whichever
// way grew it.
#pragma once

#include "engine/criteria/ClassIndex.h"
#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/RowRange.h"
#include "engine/criteria/normalizeInPlace.h"
#include "engine/criteria/weightedMean.h"
#include "host/HostServices.h"

#include <cstddef>
#include <vector>

namespace zezirodatree {

template <class W> struct NodeStatistics {
    W nodeFit = W(0);
    W nodeProb = W(0);
    W correctedNodeProb = W(0);
    W risk = hostNaN<W>();
};

// A classification node's, from the raw class weights of its rows summed in
// row order, held in classProb, which become its class probabilities;
// `corrected` receives its corrected class weights. The fit is the most
// probable class, the first of equal ones.
template <class Y, class W, class A>
NodeStatistics<W> classificationStatistics(const ClassificationTask<Y, W>& task, std::vector<W, A>& classProb,
                                           std::vector<W>& corrected)
{
    NodeStatistics<W> s;
    const std::size_t K = classProb.size();
    s.nodeProb = normalizeInPlace(classProb);
    std::size_t best = 0;
    for (std::size_t k = 1; k < K; ++k)
        if (classProb[k] > classProb[best]) best = k;
    s.nodeFit = static_cast<W>(best);
    corrected.assign(K, W(0));
    for (std::size_t k = 0; k < K; ++k) corrected[k] = s.nodeProb * classProb[k];
    task.criterion()->correctProbabilities(corrected, corrected);
    s.risk = task.criterion()->parent(corrected);
    W total = W(0);
    for (const W c : corrected) total += c;
    s.correctedNodeProb = total;
    return s;
}

// A regression node's, from its rows in row order. (The centre of its
// columns' sums, responseCenter, follows from them where a search needs it.)
template <class Y, class W>
NodeStatistics<W> regressionStatistics(const RegressionTask<Y, W>& task, const Y* y, const W* w, const RowList& rows)
{
    NodeStatistics<W> s;
    // The sums of w and w y in one pass; the criterion starts from them.
    W sumW = W(0);
    W sumWY = W(0);
    for (const unsigned r : rows) {
        sumW = sumW + w[r];
        sumWY = sumWY + static_cast<W>(y[r]) * w[r];
    }
    s.nodeProb = sumW;
    s.nodeFit = weightedMean(y, w, RowRange(rows), sumW, sumWY);
    s.correctedNodeProb = s.nodeProb;
    s.risk = task.criterion()->parentFromSums(y, w, rows, sumW, sumWY);
    return s;
}

// The tests that end a split early: no probability, fewer rows than
// minParent, a classification node with one class left (or none), a
// regression node whose criterion is below the tolerance. classCounts: the
// node's K counts (classification only).
template <class Y, class W>
bool maySplitNode(const ClassificationTask<Y, W>&, const NodeStatistics<W>& s, const Y* classCounts, unsigned K,
                  unsigned nObs, unsigned minParent, W)
{
    if (s.correctedNodeProb <= 0 || nObs < minParent) return false;
    unsigned empty = 0;
    for (unsigned k = 0; k < K; ++k)
        if (classCounts[k] == Y(0)) ++empty;
    return empty < K - 1;
}

template <class Y, class W>
bool maySplitNode(const RegressionTask<Y, W>&, const NodeStatistics<W>& s, const Y*, unsigned, unsigned nObs,
                  unsigned minParent, W regressionTolerance)
{
    if (s.correctedNodeProb <= 0 || nObs < minParent) return false;
    return !(s.risk < regressionTolerance);
}

} // namespace zezirodatree
