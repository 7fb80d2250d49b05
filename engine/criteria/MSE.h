// Weighted sum of squared deviations from the weighted mean.
#pragma once

#include "engine/criteria/RegressionSplitCriterion.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/weightedMean.h"

namespace zezirodatree {

template <class A, class B> struct MSE : RegressionSplitCriterion<A, B> {
    // Not divided by the total weight, so that the values of two children
    // add up to something comparable with their parent's.
    B parent(const A* y, const B* w, const RowList& rows) const override
    {
        if (rows.empty()) return B(0);
        B sw = B(0);
        B swy = B(0);
        for (const unsigned r : rows) {
            sw = sw + w[r];
            swy = swy + static_cast<B>(y[r]) * w[r];
        }
        return parentFromSums(y, w, rows, sw, swy);
    }

    B parentFromSums(const A* y, const B* w, const RowList& rows, B sw, B swy) const override
    {
        if (rows.empty()) return B(0);
        const B mean = weightedMean(y, w, RowRange(rows), sw, swy);
        B s = B(0);
        for (const unsigned r : rows) {
            const B d = static_cast<B>(y[r]) - mean;
            s = s + (w[r] * d) * d;
        }
        return s;
    }
};

} // namespace zezirodatree
