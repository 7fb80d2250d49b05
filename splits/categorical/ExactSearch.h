// ClassificationNominalSplitFinder::exact: every division of the level groups
// into two non-empty sets, each examined once.
#pragma once

#include "host/TraceCapture.h"
#include "splits/categorical/ClassificationNominalSplitFinder.h"

#include "host/HostServices.h"
#include "host/throwError.h"

#include "calvora/treeutils_ids.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace zezirodatree {

// Bit g of a mask sends group g left. A mask and its complement name the
// same division; the one with group L-1 on the right (bit L-1 clear, the
// smaller of the two) is the one examined, so the masks taken are exactly
// 1 .. 2^(L-1) - 1, in increasing order.
template <class X, class Y, class W> W ClassificationNominalSplitFinder<X, Y, W>::exact(CategoryPartition& partition)
{
    namespace ids = ::pontix::zeziroda::learning::treeutils::ClassificationNominalSplitFinder::exact;
    const unsigned nGroup = nGroups();
    // Masks are 32 bits wide and bit L-1 must stay clear.
    if (nGroup >= 32u) throwError(ids::TooManyLevels(std::int64_t(32)));

    const unsigned nClass = nClasses();
    const unsigned nObs = nObservations();
    std::vector<W> below(nClass, W(0));
    CandidateSides<Y, W> sides(criterion_, &parentClassWeights_);
    // The best division: its mask.
    BestCandidate<W, std::uint32_t> best;

    // 64 bits: with 31 groups 2^L does not fit a signed 32-bit number.
    const std::uint64_t nMasks = std::uint64_t(1) << nGroup;
    if (verbose_ > 2u)
        tracef("Will inspect %i categorical splits for the exact method.\n",
               static_cast<int>(nMasks >= 2u ? nMasks - 2u : 0u));

    const std::uint64_t end = nGroup > 0u ? nMasks / 2u : 0u;
    // Up to 2^30 masks: let the user stop the search now and then, every
    // four million masks (well under a second).
    const std::uint64_t pollMask = (std::uint64_t(1) << 22) - 1u;
    const GroupTable<W>& groupWeights = *categoryClassWeights_;
    for (std::uint64_t mask = 1; mask < end; ++mask) {
        if ((mask & pollMask) == 0u) pollInterrupt();
        const std::uint32_t i = static_cast<std::uint32_t>(mask);

        for (unsigned k = 0; k < nClass; ++k) below[k] = W(0);
        unsigned nBelow = 0;
        for (unsigned g = 0; g < nGroup; ++g) {
            if ((i >> g & 1u) == 0u) continue;
            nBelow += observationsPerCategory_[g];
            const std::vector<W>& w = groupWeights[g];
            for (unsigned k = 0; k < nClass; ++k) below[k] = below[k] + w[k];
        }
        const CandidateStatus status = sides.form(below);
        const unsigned nAbove = nObs - nBelow;
        if (verbose_ > 3u)
            tracef("     Analyzing split with Nbelow=%i  Nabove=%i   Wbelow=%g    Wabove=%g\n",
                   static_cast<int>(nBelow), static_cast<int>(nAbove), static_cast<double>(sides.leftTotal()),
                   static_cast<double>(sides.rightTotal()));

        if (!enoughRows(nBelow, nAbove, minLeaf_) || status != CandidateStatus::weighted) continue;
        best.update(sides.value(), i);
    }
    if (best.found) {
        partition.clear();
        for (unsigned g = 0; g < nGroup; ++g) {
            if ((best.where >> g & 1u) != 0u)
                partition.left_.push_back(g);
            else
                partition.right_.push_back(g);
        }
    }
    return best.criterion;
}

} // namespace zezirodatree
