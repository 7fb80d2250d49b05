// ClassificationNominalSplitFinder::pullLeft: a greedy search that moves one
// level group to the left per pass, the best of the proposals of one list
// per class, and keeps the best prefix of that pulling order.
#pragma once

#include "host/TraceCapture.h"
#include "splits/categorical/ClassificationNominalSplitFinder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> W ClassificationNominalSplitFinder<X, Y, W>::pullLeft(CategoryPartition& partition)
{
    const W none = std::numeric_limits<W>::max();
    const unsigned nGroup = nGroups();
    if (nGroup < 2u) return none; // no pass, no record
    const unsigned nClass = nClasses();
    const unsigned nObs = nObservations();
    // Two classes: class 1's order adds nothing that class 0's lacks.
    const unsigned nList = nClass > 2u ? nClass : 1u;
    const unsigned nPass = nGroup - 1u;
    const GroupTable<W>& groupWeights = *categoryClassWeights_;
    const GroupTable<unsigned>& lists = *classCategoryOrder_;

    struct Record {
        unsigned pass;
        W crit;
    };
    std::vector<unsigned> position(nList, 0u);
    std::vector<unsigned> pulled(nPass, nGroup);
    std::vector<char> isPulled(nGroup, 0);
    std::vector<W> leftWeights(nClass, W(0));
    std::vector<Record> records(nPass, Record{nGroup, none});
    std::vector<unsigned> cumulative(nPass, 0u);
    std::vector<unsigned> proposed(nList, nGroup);
    std::vector<W> crit(nList, none);
    std::vector<W> left(nClass, W(0));
    CandidateSides<Y, W> sides(criterion_, &parentClassWeights_);

    for (unsigned r = 0; r < nPass; ++r) {
        if (verbose_ > 3u) {
            tracef("Pulling category indices for classes:");
            for (unsigned p = 0; p < nList; ++p)
                tracef(" Class=%i  Index=%i", static_cast<int>(p), static_cast<int>(position[p]));
            tracef("\n");
        }
        for (unsigned p = 0; p < nList; ++p) {
            crit[p] = none;
            proposed[p] = nGroup;
        }
        for (unsigned p = 0; p < nList; ++p) {
            const std::vector<unsigned>& list = lists[p];
            while (position[p] < list.size() && isPulled[list[position[p]]]) ++position[p];
            if (position[p] == list.size()) continue;
            const unsigned g = list[position[p]];
            // Proposed already by an earlier list this pass: this list waits.
            if (std::find(proposed.begin(), proposed.begin() + p, g) != proposed.begin() + p) continue;
            proposed[p] = g;
            const std::vector<W>& w = groupWeights[g];
            for (unsigned k = 0; k < nClass; ++k) left[k] = leftWeights[k] + w[k];
            if (sides.form(left) == CandidateStatus::weighted) crit[p] = sides.value();
        }
        if (verbose_ > 3u) {
            tracef("Pulling categories:");
            for (unsigned p = 0; p < nList; ++p) tracef("  %i", static_cast<int>(proposed[p]));
            tracef("\n");
        }

        // The first smallest value; a NaN loses to any number.
        BestCandidate<W, unsigned> pick(crit[0], 0);
        for (unsigned p = 1; p < nList; ++p) pick.update(crit[p], p);
        const unsigned best = pick.where;
        unsigned chosen = proposed[best];
        if (chosen == nGroup) {
            // No list proposed anything usable and list 0 is used up: take the
            // lowest-numbered group still on the right, so that every pass
            // moves one group.
            chosen = static_cast<unsigned>(std::find(isPulled.begin(), isPulled.end(), char(0)) - isPulled.begin());
        }
        if (verbose_ > 3u) tracef("     Found bestK=%i  ncat=%i\n", static_cast<int>(best), static_cast<int>(chosen));

        const std::vector<W>& w = groupWeights[chosen];
        for (unsigned k = 0; k < nClass; ++k) leftWeights[k] = leftWeights[k] + w[k];
        pulled[r] = chosen;
        isPulled[chosen] = 1;
        records[r] = Record{r, crit[best]};
        cumulative[r] = (r == 0u ? 0u : cumulative[r - 1u]) + observationsPerCategory_[chosen];
    }

    // Best first; equal values by pass, so that the choice is reproducible;
    // NaN after every number.
    std::sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        const bool aNaN = std::isnan(a.crit);
        const bool bNaN = std::isnan(b.crit);
        if (aNaN != bNaN) return bNaN;
        if (!aNaN && a.crit != b.crit) return a.crit < b.crit;
        return a.pass < b.pass;
    });
    if (!(records[0].crit < none)) return none;

    for (const Record& record : records) {
        const unsigned nBelow = cumulative[record.pass];
        const unsigned nAbove = nObs - nBelow;
        if (verbose_ > 3u)
            tracef("   Split candidate with Crit=%g  Nbelow=%i   Nabove=%i\n", static_cast<double>(record.crit),
                   static_cast<int>(nBelow), static_cast<int>(nAbove));
        if (nBelow < minLeaf_ || nAbove < minLeaf_) continue;

        std::vector<char> onLeft(nGroup, 0);
        for (unsigned q = 0; q <= record.pass; ++q) onLeft[pulled[q]] = 1;
        for (unsigned g = 0; g < nGroup; ++g) {
            if (onLeft[g])
                partition.left_.push_back(g);
            else
                partition.right_.push_back(g);
        }
        return record.crit;
    }
    return none;
}

} // namespace zezirodatree
