// The centre about which a regression node's sums are taken.
#pragma once

#include <cmath>

namespace zezirodatree {

// The node's mean response rounded to a multiple of the power of two at or
// just above the responses' spread, sqrt(risk / weight). Sums of w d and
// w d d with d = y - centre then hold no more than the spread and the node's
// own criterion: they overflow only where the criterion does, and lose to
// cancellation only what the spread costs, however far the responses lie
// from 0. And responses on a grid (whole numbers, eighths) keep their
// deviations on it, so that their sums stay exact in any order of addition,
// as sums about 0 were. Where no such centre exists (no spread, or the spread
// out of range), or where even its small distance from the mean would carry
// the node's sum of squares beyond the range, the mean itself.
template <class W> W responseCenter(W mean, W risk, W weight)
{
    const W spread = std::sqrt(risk / weight);
    if (!(spread > W(0)) || !std::isfinite(spread) || !std::isfinite(mean)) return mean;
    int exponent = 0;
    (void)std::frexp(spread, &exponent); // spread = f 2^exponent, f in [0.5, 1)
    const W center = std::ldexp(std::nearbyint(std::ldexp(mean, -exponent)), exponent);
    const W offset = mean - center;
    // About the centre the node's sum of squares is its risk plus weight
    // times the offset squared.
    if (!std::isfinite(center) || !std::isfinite(risk + (weight * offset) * offset)) return mean;
    return center;
}

} // namespace zezirodatree
