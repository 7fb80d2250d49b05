// Incremental scoring of regression splits from running weighted sums.
#pragma once

#include "engine/criteria/CandidateSides.h"
#include "engine/criteria/IndexedWeightSum.h"
#include "engine/criteria/IndexedWeightedSquaredDeviation.h"
#include "engine/criteria/IndexedWeightedSum.h"
#include "engine/criteria/RegressionSplitCriterion.h"
#include "engine/criteria/RowRange.h"
#include "engine/criteria/SplitCriterionEvaluator.h"

namespace zezirodatree {

// The value of a division is the weighted sum of squared deviations of each
// side from its own mean, from the sums of w, w y and w y y. y and w are
// borrowed and must outlive the evaluator; the criterion is kept but not
// consulted.
template <class A, class B> class RegressionSplitCriterionEvaluator final : public SplitCriterionEvaluator {
public:
    RegressionSplitCriterionEvaluator(RowRange rows, const A* y, const B* w,
                                      const RegressionSplitCriterion<A, B>* criterion)
        : criterion_(criterion), sumW_(B(0)), sumWY_(B(0)), sumWYY_(B(0)), leftSumW_(w), leftSumWY_(y, w),
          leftSumWYY_(y, w, B(0))
    {
        IndexedWeightSum<B> sw(w);
        IndexedWeightedSum<A, B> swy(y, w);
        IndexedWeightedSquaredDeviation<A, B> swyy(y, w, B(0));
        for (const unsigned r : rows) {
            sw(r);
            swy(r);
            swyy(r);
        }
        sumW_ = sw.sum_;
        sumWY_ = swy.sum_;
        sumWYY_ = swyy.sum_;
    }

    // From the sums of w, w y and w y y of the rows the divisions divide;
    // the left side then grows by sums too (addSums).
    RegressionSplitCriterionEvaluator(B sumW, B sumWY, B sumWYY, const RegressionSplitCriterion<A, B>* criterion)
        : criterion_(criterion), sumW_(sumW), sumWY_(sumWY), sumWYY_(sumWYY), leftSumW_(nullptr),
          leftSumWY_(nullptr, nullptr), leftSumWYY_(nullptr, nullptr, B(0))
    {
    }

    // Moves rows whose sums of w, w y and w y y are given to the left side.
    void addSums(B sumW, B sumWY, B sumWYY)
    {
        leftSumW_.sum_ += sumW;
        leftSumWY_.sum_ += sumWY;
        leftSumWYY_.sum_ += sumWYY;
    }

    void addObservations(const unsigned* first, const unsigned* last) override
    {
        // Local copies keep the running sums in registers: stores into the
        // members could alias the weight array.
        IndexedWeightSum<B> sw = leftSumW_;
        IndexedWeightedSum<A, B> swy = leftSumWY_;
        IndexedWeightedSquaredDeviation<A, B> swyy = leftSumWYY_;
        for (; first != last; ++first) {
            sw(*first);
            swy(*first);
            swyy(*first);
        }
        leftSumW_ = sw;
        leftSumWY_ = swy;
        leftSumWYY_ = swyy;
    }

    void reset() override
    {
        leftSumW_.sum_ = B(0);
        leftSumWY_.sum_ = B(0);
        leftSumWYY_.sum_ = B(0);
    }

    int evaluate(void* out) override
    {
        const B wL = leftSumW_.sum_;
        if (!carriesWeight(wL)) return 0;
        const B wR = sumW_ - wL;
        if (!carriesWeight(wR)) return 1;
        const B yL = leftSumWY_.sum_;
        const B yR = sumWY_ - yL;
        const B qL = leftSumWYY_.sum_;
        const B qR = sumWYY_ - qL;
        *static_cast<B*>(out) = (qR - (yR / wR) * yR) + (qL - (yL / wL) * yL);
        return 2;
    }

    const RegressionSplitCriterion<A, B>* criterion() const { return criterion_; }

private:
    const RegressionSplitCriterion<A, B>* criterion_;
    B sumW_;
    B sumWY_;
    B sumWYY_;
    IndexedWeightSum<B> leftSumW_;
    IndexedWeightedSum<A, B> leftSumWY_;
    IndexedWeightedSquaredDeviation<A, B> leftSumWYY_;
};

} // namespace zezirodatree
