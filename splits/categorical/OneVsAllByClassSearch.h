// ClassificationNominalSplitFinder::oneVsAllByClass: for every class, the
// cuts of that class's group order; the groups up to the cut go left,
// everything else right.
#pragma once

#include "host/TraceCapture.h"
#include "splits/categorical/ClassificationNominalSplitFinder.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

namespace zezirodatree {

namespace detail {

inline void traceOneVsAllCounts(unsigned nBelow, unsigned nAbove)
{
    tracef("Nbelow=%i Nabove=%i\n", static_cast<int>(nBelow), static_cast<int>(nAbove));
}

template <class W> void traceOneVsAllSide(const char* head, const std::vector<W>& p)
{
    tracef("%s:", head);
    for (std::size_t c = 0; c < p.size(); ++c) tracef("   %g", static_cast<double>(p[c]));
    tracef("\n");
}

inline void traceOneVsAllBest(unsigned bestK, unsigned bestL)
{
    tracef("bestK=%i bestL=%i\n", static_cast<int>(bestK), static_cast<int>(bestL));
}

// The scan over every class's cuts, keeping the first smallest criterion:
// class bestK's order with its groups 0 .. bestL on the left.
template <class X, class Y, class W> struct OneVsAllCutScan {
    using Finder = ClassificationNominalSplitFinder<X, Y, W>;

    OneVsAllCutScan(const Finder& finder, unsigned nGroup, unsigned nClass, unsigned nObs)
        : finder_(finder), nGroup_(nGroup), nClass_(nClass), nObs_(nObs), leftWeights_(nClass, W(0)),
          sides_(finder.criterion_, &finder.parentClassWeights_)
    {
    }

    // The cuts after each of the first groups of class k's order.
    void scanClass(unsigned k)
    {
        const std::vector<unsigned>& order = (*finder_.classCategoryOrder_)[k];
        for (unsigned c = 0; c < nClass_; ++c) leftWeights_[c] = W(0);
        unsigned nBelow = 0;
        // The right side always keeps at least one group.
        const unsigned nCut = nGroup_ == 0u ? 0u
                                            : std::min<unsigned>(nGroup_ - 1u, static_cast<unsigned>(order.size()));
        for (unsigned j = 0; j < nCut; ++j) {
            const unsigned g = order[j];
            nBelow += finder_.observationsPerCategory_[g];
            const std::vector<W>& w = (*finder_.categoryClassWeights_)[g];
            for (unsigned c = 0; c < nClass_; ++c) leftWeights_[c] = leftWeights_[c] + w[c];
            evaluateCut(k, j, nBelow);
        }
    }

    // The cut after group j of class k's order, with nBelow observations on
    // the left and the left's uncorrected weights in leftWeights_.
    void evaluateCut(unsigned k, unsigned j, unsigned nBelow)
    {
        const bool trace = finder_.verbose_ > 3u;
        const unsigned nAbove = nObs_ - nBelow;
        if (trace) traceOneVsAllCounts(nBelow, nAbove);
        if (!enoughRows(nBelow, nAbove, finder_.minLeaf_)) return;

        const CandidateStatus status = sides_.form(leftWeights_);
        if (trace) {
            traceOneVsAllSide("Pbelow", sides_.left());
            traceOneVsAllSide("Pabove", sides_.right());
        }
        if (status != CandidateStatus::weighted) return;
        best_.update(sides_.value(), Cut{k, j});
    }

    const Finder& finder_;
    unsigned nGroup_;
    unsigned nClass_;
    unsigned nObs_;
    std::vector<W> leftWeights_;
    CandidateSides<Y, W> sides_;
    // A cut: class k's order with its groups 0 .. l on the left.
    struct Cut {
        unsigned k;
        unsigned l;
    };
    BestCandidate<W, Cut> best_;
};

// Groups 0 .. bestL of the order to the left, the rest of the order and the
// groups not in it to the right.
inline void writeOneVsAllPartition(const std::vector<unsigned>& order, unsigned bestL, unsigned nGroup,
                                   CategoryPartition& partition)
{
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
}

} // namespace detail

template <class X, class Y, class W>
W ClassificationNominalSplitFinder<X, Y, W>::oneVsAllByClass(CategoryPartition& partition)
{
    detail::OneVsAllCutScan<X, Y, W> scan(*this, nGroups(), nClasses(), nObservations());
    for (unsigned k = 0; k < scan.nClass_; ++k) scan.scanClass(k);
    if (!scan.best_.found) return std::numeric_limits<W>::max();
    const unsigned bestK = scan.best_.where.k;
    const unsigned bestL = scan.best_.where.l;
    if (verbose_ > 3u) detail::traceOneVsAllBest(bestK, bestL);

    detail::writeOneVsAllPartition((*classCategoryOrder_)[bestK], bestL, scan.nGroup_, partition);
    return scan.best_.criterion;
}

} // namespace zezirodatree
