// Expected misclassification cost under a cost matrix.
#pragma once

#include "engine/criteria/ClassificationSplitCriterion.h"
#include "engine/criteria/MatrixView.h"

#include <cstddef>
#include <vector>

namespace zezirodatree {

// C(i,j) is the cost of assigning class j to an observation of class i.
template <class A, class B> class Cost : public ClassificationSplitCriterion<A, B> {
public:
    // Keeps the view's fields; the cost data stay the host's.
    explicit Cost(const MatrixView<B>& cost) : cost_(cost) {}

    // The cost of labelling the whole set with its cheapest class (the first
    // of equal minima); the class weights are not normalised.
    B parent(const std::vector<B>& p) const override
    {
        const std::size_t n = p.size();
        B best = B(0);
        for (unsigned j = 0; j < cost_.nrows; ++j) {
            const B* c = cost_.column(j);
            B e = B(0);
            for (std::size_t k = 0; k < n; ++k) e = e + c[k] * p[k];
            if (j == 0 || e < best) best = e;
        }
        return best;
    }

    const MatrixView<B>& cost() const { return cost_; }

private:
    MatrixView<B> cost_;
};

} // namespace zezirodatree
