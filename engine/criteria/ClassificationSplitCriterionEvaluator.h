// Incremental scoring of classification splits from running class weights.
#pragma once

#include "engine/criteria/CandidateSides.h"
#include "engine/criteria/ClassificationSplitCriterion.h"
#include "engine/criteria/IndexedClassWeightAccumulator.h"
#include "engine/criteria/RowRange.h"
#include "engine/criteria/SplitCriterionEvaluator.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zezirodatree {

// y, w and the criterion are borrowed and must outlive the evaluator.
template <class A, class B> class ClassificationSplitCriterionEvaluator final : public SplitCriterionEvaluator {
public:
    // From the raw class weights of exactly the rows that will be added.
    ClassificationSplitCriterionEvaluator(const std::vector<B>& parentClassWeights, const A* y, const B* w,
                                          const ClassificationSplitCriterion<A, B>* criterion)
        : leftClassWeights_(static_cast<unsigned>(parentClassWeights.size()), y, w),
          parentClassWeights_(parentClassWeights.size(), B(0)), criterion_(criterion),
          sides_(criterion, &parentClassWeights_)
    {
        criterion_->correctProbabilities(parentClassWeights, parentClassWeights_);
    }

    // From the parent rows themselves.
    ClassificationSplitCriterionEvaluator(unsigned nClasses, RowRange rows, const A* y, const B* w,
                                          const ClassificationSplitCriterion<A, B>* criterion)
        : leftClassWeights_(nClasses, y, w), parentClassWeights_(nClasses, B(0)), criterion_(criterion),
          sides_(criterion, &parentClassWeights_)
    {
        IndexedClassWeightAccumulator<A, B> all(nClasses, y, w);
        all = std::for_each(rows.begin(), rows.end(), all);
        if (criterion_ != nullptr)
            criterion_->correctProbabilities(all.sums_, parentClassWeights_);
        else
            parentClassWeights_ = all.sums_;
    }

    // The sides point into the evaluator itself.
    ClassificationSplitCriterionEvaluator(const ClassificationSplitCriterionEvaluator&) = delete;
    ClassificationSplitCriterionEvaluator& operator=(const ClassificationSplitCriterionEvaluator&) = delete;

    // As if newly made from the raw class weights of the rows that will be
    // added (the same number of classes and the same criterion), keeping
    // the object's storage.
    void restart(const std::vector<B>& parentClassWeights)
    {
        std::fill(leftClassWeights_.sums_.begin(), leftClassWeights_.sums_.end(), B(0));
        std::fill(parentClassWeights_.begin(), parentClassWeights_.end(), B(0));
        criterion_->correctProbabilities(parentClassWeights, parentClassWeights_);
    }

    // The response and weights the rows are read from.
    void setData(const A* y, const B* w)
    {
        leftClassWeights_.y_ = y;
        leftClassWeights_.w_ = w;
    }

    const ClassificationSplitCriterion<A, B>* criterion() const { return criterion_; }
    std::size_t nClasses() const { return leftClassWeights_.sums_.size(); }

    // Moves rows whose raw class weights are `classWeights` (one per class)
    // to the left side.
    void addClassWeights(const B* classWeights)
    {
        B* sums = leftClassWeights_.sums_.data();
        const std::size_t n = leftClassWeights_.sums_.size();
        for (std::size_t k = 0; k < n; ++k) sums[k] += classWeights[k];
    }

    void addObservations(const unsigned* first, const unsigned* last) override
    {
        const A* y = leftClassWeights_.y_;
        const B* w = leftClassWeights_.w_;
        B* sums = leftClassWeights_.sums_.data();
        for (; first != last; ++first) sums[classOf(y[*first])] += w[*first];
    }

    void reset() override { std::fill(leftClassWeights_.sums_.begin(), leftClassWeights_.sums_.end(), B(0)); }

    // Both sides reach the criterion corrected once: the parent at
    // construction, the left side here, the right side as their difference.
    int evaluate(void* out) override
    {
        const CandidateStatus status = sides_.form(leftClassWeights_.sums_);
        if (status == CandidateStatus::weighted) *static_cast<B*>(out) = sides_.value();
        return statusCode(status);
    }

    const std::vector<B>& parentClassWeights() const { return parentClassWeights_; }

private:
    IndexedClassWeightAccumulator<A, B> leftClassWeights_;
    std::vector<B> parentClassWeights_;
    const ClassificationSplitCriterion<A, B>* criterion_;
    // The candidate's sides, formed afresh by each evaluate.
    CandidateSides<A, B> sides_;
};

} // namespace zezirodatree
