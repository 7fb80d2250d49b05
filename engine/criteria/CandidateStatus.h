// What scoring one candidate split can come to: its left side carries no
// weight (a later candidate, with more rows on the left, may), its right
// side carries none (no later candidate of the scan can), or both do and the
// candidate has a criterion. Evaluators report it as the numbers 0, 1 and 2
// of their interface; everything else reads it as this type.
#pragma once

#include "host/Assert.h"

#include <cstddef>

namespace zezirodatree {

enum class CandidateStatus { leftEmpty = 0, rightEmpty = 1, weighted = 2 };

// A side carries weight when its total is greater than 0: an empty side,
// and a total that is not a number, carry none.
template <class W> bool carriesWeight(W total) { return total > W(0); }

// The status of a candidate whose sides weigh leftTotal and rightTotal.
template <class W> CandidateStatus sidesStatus(W leftTotal, W rightTotal)
{
    if (!carriesWeight(leftTotal)) return CandidateStatus::leftEmpty;
    if (!carriesWeight(rightTotal)) return CandidateStatus::rightEmpty;
    return CandidateStatus::weighted;
}

// Whether a candidate leaves at least minLeaf rows on each side (else it
// does not count, whatever its sides weigh).
inline bool enoughRows(std::size_t nLeft, std::size_t nRight, std::size_t minLeaf)
{
    return nLeft >= minLeaf && nRight >= minLeaf;
}

// The number an evaluator reports for a status, and the status of a number
// an evaluator reported.
inline int statusCode(CandidateStatus s) { return static_cast<int>(s); }
inline CandidateStatus statusOf(int code)
{
    ZT_ASSERT(code >= 0 && code <= 2);
    return static_cast<CandidateStatus>(code);
}

} // namespace zezirodatree
