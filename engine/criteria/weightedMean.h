// The weighted mean of the responses of some rows, from their sums of w and
// w y.
#pragma once

#include "engine/criteria/RowRange.h"

#include <cmath>

namespace zezirodatree {

// sumWY / sumW, as every mean is formed; where the sum of w y overflows while
// the weights' sum does not (huge weights, or responses far from 0), the mean
// itself is still in range, and it is taken as the sum of each row's share of
// the weight times its response instead.
template <class B> bool meanNeedsShares(B sumW, B sumWY) { return !std::isfinite(sumWY) && std::isfinite(sumW); }

template <class A, class B> B weightedMean(const A* y, const B* w, RowRange rows, B sumW, B sumWY)
{
    if (!meanNeedsShares(sumW, sumWY)) return sumWY / sumW;
    B mean = B(0);
    for (const unsigned r : rows) mean += (w[r] / sumW) * static_cast<B>(y[r]);
    return mean;
}

} // namespace zezirodatree
