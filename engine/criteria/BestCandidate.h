// The best of the candidate splits a search has scored: its criterion and
// where it falls (a division's position, a cut in an order of level groups,
// a mask of them). Every search keeps its best by the one rule of update.
#pragma once

#include "engine/criteria/CandidateStatus.h"

#include <limits>

namespace zezirodatree {

template <class W, class Where> struct BestCandidate {
    // Nothing kept yet: the criterion is the largest finite W, which is what
    // a search without a candidate reports.
    BestCandidate() = default;
    BestCandidate(W start, const Where& at) : criterion(start), where(at) {}

    // Keeps the candidate when its criterion is smaller than the best's, so
    // that the first of equal candidates stays; a NaN never replaces a
    // number, and any number replaces a NaN. True when it is kept.
    bool update(W crit, const Where& at)
    {
        const bool better = crit < criterion || (criterion != criterion && crit == crit);
        if (!better) return false;
        criterion = crit;
        where = at;
        found = true;
        return true;
    }

    // A scored candidate counts only when both its sides carry weight.
    bool update(CandidateStatus status, W crit, const Where& at)
    {
        return status == CandidateStatus::weighted && update(crit, at);
    }

    W criterion = std::numeric_limits<W>::max();
    Where where{};
    // Whether update kept a candidate.
    bool found = false;
};

} // namespace zezirodatree
