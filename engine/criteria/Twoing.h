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
    // sides: the more the sides differ, the lower.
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
        return ((t * t) * (sr * sl)) * B(-0.25);
    }

    bool hasNodeImpurity() const override { return false; }
};

} // namespace zezirodatree
