// Base of the regression split criteria: scores a set of rows from their
// responses and weights, lower being better.
#pragma once

#include "engine/criteria/RowList.h"

namespace zezirodatree {

// A = element type of the response, B = element type of the weights and of
// every criterion value. Shared read-only by the split-search threads.
template <class A, class B> struct RegressionSplitCriterion {
    virtual ~RegressionSplitCriterion() {}

    // Criterion of the rows of one set; y and w cover the whole data set.
    virtual B parent(const A* y, const B* w, const RowList& rows) const = 0;
    // The same, given the rows' sums of w and of y w, each added in row
    // order: a criterion that starts from them need not sum them again.
    virtual B parentFromSums(const A* y, const B* w, const RowList& rows, B /*sumW*/, B /*sumWY*/) const
    {
        return parent(y, w, rows);
    }

    // Criterion of a split into two row sets.
    virtual B kids(const A* y, const B* w, const RowList& left, const RowList& right) const
    {
        const B l = parent(y, w, left);
        const B r = parent(y, w, right);
        return l + r;
    }

    virtual bool hasNodeImpurity() const { return true; }
    virtual bool allowsParallelSearch() const { return true; }
};

} // namespace zezirodatree
