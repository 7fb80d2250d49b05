// Matched probability of a classification: class weights through the
// criterion's correction, added over the classes.
#pragma once

#include "engine/criteria/ClassificationSplitCriterion.h"
#include "engine/criteria/IndexedClassWeightAccumulator.h"
#include "engine/criteria/IndexedMatchedProbability.h"
#include "engine/criteria/RowRange.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace zezirodatree {

// y, w and the criterion (null: no correction) are borrowed. With nObs not 0
// a byte mask over the nObs rows marks the reference rows.
template <class A, class B> class ClassificationIndexedMatchedProbability : public IndexedMatchedProbability {
public:
    ClassificationIndexedMatchedProbability(unsigned nClasses, const A* y, const B* w,
                                            const ClassificationSplitCriterion<A, B>* criterion, unsigned nObs,
                                            RowRange rows)
        : classWeights_(nClasses, y, w), criterion_(criterion), nObs_(nObs), corrected_(nClasses, B(0))
    {
        if (nObs_ == 0) return;
        mask_ = std::make_unique<unsigned char[]>(nObs_);
        // A reference row outside the mask could never be added; it is not
        // written beyond the mask's end.
        for (const unsigned r : rows)
            if (r < nObs_) mask_[r] = 1;
    }

    void addObservations(const unsigned* first, const unsigned* last) override
    {
        const A* y = classWeights_.y_;
        const B* w = classWeights_.w_;
        B* sums = classWeights_.sums_.data();
        if (!mask_) {
            for (; first != last; ++first) sums[classOf(y[*first])] += w[*first];
            return;
        }
        const unsigned char* mask = mask_.get();
        for (; first != last; ++first) {
            const unsigned r = *first;
            if (r < nObs_ && mask[r] != 0) sums[classOf(y[r])] += w[r];
        }
    }

    void reset() override { std::fill(classWeights_.sums_.begin(), classWeights_.sums_.end(), B(0)); }

    // The class sums, corrected when there is a criterion, added in class
    // order. The correction goes to a member vector: the same values as a
    // fresh one, without an allocation per call.
    void probability(void* out) const override
    {
        const std::vector<B>& sums = classWeights_.sums_;
        B s = B(0);
        if (criterion_ == nullptr) {
            for (const B v : sums) s = s + v;
        } else {
            criterion_->correctProbabilities(sums, corrected_);
            for (const B v : corrected_) s = s + v;
        }
        *static_cast<B*>(out) = s;
    }

private:
    IndexedClassWeightAccumulator<A, B> classWeights_;
    const ClassificationSplitCriterion<A, B>* criterion_;
    unsigned nObs_;
    std::unique_ptr<unsigned char[]> mask_;
    // Scratch for probability; the object belongs to one task.
    mutable std::vector<B> corrected_;
};

} // namespace zezirodatree
