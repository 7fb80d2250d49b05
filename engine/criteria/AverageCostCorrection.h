// Brings a cost matrix into a criterion that knows no costs, by re-weighting
// each class with its share of the costs.
#pragma once

#include "engine/criteria/ClassificationSplitCriterion.h"
#include "engine/criteria/MatrixView.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace zezirodatree {

template <class A, class B> class AverageCostCorrection : public ClassificationSplitCriterion<A, B> {
public:
    // Takes ownership of inner at once, so that it is freed should the rest of
    // the construction fail. The view is read only here.
    AverageCostCorrection(ClassificationSplitCriterion<A, B>* inner, const MatrixView<B>& cost)
        : criterion_(inner), correction_(multipliers(cost))
    {
    }

    // Class k times its multiplier; writes into out's existing elements (out
    // may be in). An out shorter than in is grown rather than overrun.
    void correctProbabilities(const std::vector<B>& in, std::vector<B>& out) const override
    {
        const std::size_t n = in.size();
        if (out.size() < n) out.resize(n);
        for (std::size_t k = 0; k < n; ++k) out[k] = in[k] * correction_[k];
    }
    bool correctsProbabilities() const override { return true; }

    // The callers correct the class weights once; the inner criterion sees
    // them as they are.
    B parent(const std::vector<B>& p) const override { return criterion_->parent(p); }
    B kids(const std::vector<B>& left, const std::vector<B>& right) const override
    {
        return criterion_->kids(left, right);
    }
    bool hasNodeImpurity() const override { return criterion_->hasNodeImpurity(); }
    bool allowsParallelSearch() const override { return criterion_->allowsParallelSearch(); }

    const ClassificationSplitCriterion<A, B>* inner() const { return criterion_.get(); }
    const std::vector<B>& correction() const { return correction_; }

private:
    // Row sums of the cost matrix, scaled to average 1.
    static std::vector<B> multipliers(const MatrixView<B>& cost)
    {
        std::vector<B> s = cost.rowSums();
        const std::size_t n = s.size();
        B total = B(0);
        for (std::size_t i = 0; i < n; ++i) total = total + s[i];
        for (std::size_t i = 0; i < n; ++i) s[i] = s[i] / total;
        const B count = static_cast<B>(n);
        for (std::size_t i = 0; i < n; ++i) s[i] = s[i] * count;
        return s;
    }

    std::unique_ptr<ClassificationSplitCriterion<A, B>> criterion_;
    std::vector<B> correction_;
};

} // namespace zezirodatree
