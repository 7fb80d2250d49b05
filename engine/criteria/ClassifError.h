// Misclassification error without costs.
#pragma once

#include "engine/criteria/ClassificationSplitCriterion.h"

#include <cstddef>
#include <vector>

namespace zezirodatree {

template <class A, class B> struct ClassifError : ClassificationSplitCriterion<A, B> {
    // The weight outside the heaviest class (the first of equal maxima).
    B parent(const std::vector<B>& p) const override
    {
        const std::size_t n = p.size();
        if (n == 0) return B(0);
        B s = B(0);
        for (std::size_t k = 0; k < n; ++k) s = s + p[k];
        B m = p[0];
        for (std::size_t k = 1; k < n; ++k)
            if (p[k] > m) m = p[k];
        return s - m;
    }
};

} // namespace zezirodatree
