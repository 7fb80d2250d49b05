// Gini index of diversity.
#pragma once

#include "engine/criteria/ClassificationSplitCriterion.h"

#include <cstddef>
#include <vector>

namespace zezirodatree {

template <class A, class B> struct Gini : ClassificationSplitCriterion<A, B> {
    // (1 - sum of squared class proportions) x total weight. The proportions
    // are formed on the fly instead of in a copy: same arithmetic, no
    // allocation in the split scan.
    B parent(const std::vector<B>& p) const override
    {
        const std::size_t n = p.size();
        B s = B(0);
        for (std::size_t k = 0; k < n; ++k) s = s + p[k];
        B q2 = B(0);
        for (std::size_t k = 0; k < n; ++k) {
            const B q = p[k] / s;
            q2 = q2 + q * q;
        }
        return (B(1) - q2) * s;
    }
};

} // namespace zezirodatree
