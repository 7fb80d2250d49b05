// Twoing rule: scores only splits, never single nodes.
#pragma once

#include "engine/criteria/ClassificationSplitCriterion.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace zezirodatree {

template <class A, class B> struct Twoing : ClassificationSplitCriterion<A, B> {
    B parent(const std::vector<B>&) const override { return B(0); }

    // -(SL SR / 4) (sum |l_k - r_k|)^2 over the class proportions of the two
    // sides: the more the sides differ, the lower. Large finite weights can
    // make SL SR overflow although the value itself is within range (the
    // proportions may barely differ): then the factors are taken smallest
    // first, which overflows only where the value does (to -Inf, never NaN).
    B kids(const std::vector<B>& left, const std::vector<B>& right) const override
    {
        const std::size_t n = left.size();
        B sl = B(0);
        for (std::size_t k = 0; k < n; ++k) sl = sl + left[k];
        B sr = B(0);
        for (std::size_t k = 0; k < right.size(); ++k) sr = sr + right[k];
        B t = B(0);
        for (std::size_t k = 0; k < n; ++k) {
            const B l = left[k] / sl;
            const B r = right[k] / sr;
            t = t + std::abs(l - r);
        }
        const B value = ((t * t) * (sr * sl)) * B(-0.25);
        if (std::isfinite(value) || !std::isfinite(t)) return value;
        // SL SR > the largest B here, so the smaller total is at least 1 and
        // the scaled T^2 (at most 1 or so) times it stays in range.
        const B smaller = sl < sr ? sl : sr;
        const B larger = sl < sr ? sr : sl;
        return (((t * t) * B(-0.25)) * smaller) * larger;
    }

    bool hasNodeImpurity() const override { return false; }
};

} // namespace zezirodatree
