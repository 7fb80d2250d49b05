// Deviance (cross-entropy) criterion.
#pragma once

#include "engine/criteria/ClassificationSplitCriterion.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace zezirodatree {

template <class A, class B> struct Deviance : ClassificationSplitCriterion<A, B> {
    // Total weight times half the entropy of the class proportions in bits.
    // Each logarithm is taken in double precision and rounded to B, so that
    // single-precision trees agree with their double-precision reference.
    B parent(const std::vector<B>& p) const override
    {
        const std::size_t n = p.size();
        B s = B(0);
        for (std::size_t k = 0; k < n; ++k) s = s + p[k];
        B t = B(0);
        for (std::size_t k = 0; k < n; ++k) {
            const B q = p[k] / s;
            // A proportion that is not positive (or NaN) has a zero logarithm
            // but still takes part in the product, so a NaN propagates.
            const B l = q > B(0) ? static_cast<B>(std::log(static_cast<double>(q))) : B(0);
            t = l * q + t;
        }
        const B c = static_cast<B>(-2.0 * std::log(2.0));
        return (t / c) * s;
    }
};

} // namespace zezirodatree
