// Weight of each class, row by row.
#pragma once

#include "engine/criteria/ClassIndex.h"
#include "engine/criteria/ClassificationSplitCriterion.h"
#include "host/Assert.h"

#include <cstddef>
#include <vector>

namespace zezirodatree {

// A = element type of the response, W = that of the weights (unsigned with
// unit weights gives class counts). Every row added must have a class below
// the number of classes: an assertion, checked in the sanitizer build only.
template <class A, class W> struct IndexedClassWeightAccumulator {
    IndexedClassWeightAccumulator(unsigned nClasses, const A* y, const W* w) : y_(y), w_(w), sums_(nClasses, W(0)) {}

    void operator()(unsigned row)
    {
        const unsigned k = classOf(y_[row]);
        ZT_ASSERT(k < sums_.size());
        sums_[k] += w_[row];
    }

    // The total of the class sums, after the criterion's correction when one
    // is given. (W float and double only.)
    W totalProbability(const ClassificationSplitCriterion<A, W>* criterion) const
    {
        W s = W(0);
        if (criterion == nullptr) {
            for (const W v : sums_) s = s + v;
            return s;
        }
        std::vector<W> corrected(sums_.size(), W(0));
        criterion->correctProbabilities(sums_, corrected);
        for (const W v : corrected) s = s + v;
        return s;
    }

    // A new vector of the class sums, corrected when a criterion is given.
    // (W float and double only.)
    std::vector<W> probabilities(const ClassificationSplitCriterion<A, W>* criterion) const
    {
        if (criterion == nullptr) return sums_;
        std::vector<W> corrected(sums_.size(), W(0));
        criterion->correctProbabilities(sums_, corrected);
        return corrected;
    }

    const A* y_;
    const W* w_;
    std::vector<W> sums_;
};

} // namespace zezirodatree
