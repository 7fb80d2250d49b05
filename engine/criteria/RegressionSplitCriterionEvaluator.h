// Incremental scoring of regression splits from running weighted sums.
#pragma once

#include "engine/criteria/CandidateStatus.h"
#include "engine/criteria/RegressionSplitCriterion.h"
#include "engine/criteria/RowRange.h"
#include "engine/criteria/SplitCriterionEvaluator.h"

namespace zezirodatree {

// What the rows of one side weigh, about a fixed centre c: the sums of w,
// w d and (w d) d with d = y - c. Taken about the node's centre (its mean,
// rounded to the responses' spread: responseCenter), none of them overflows
// unless the node's own weight or criterion does, and the squared deviations
// lose little to cancellation; about 0 the sum of w y y would overflow, or
// cancel, long before the criterion does.
template <class B> struct CenteredSums {
    B w = B(0);
    B wd = B(0);
    B wdd = B(0);

    // The side's own criterion: its squared deviations from its own mean.
    B deviation() const { return wdd - (wd / w) * wd; }
};

// The value of a division is the weighted sum of squared deviations of each
// side from its own mean, from the sides' centred sums. y and w are
// borrowed and must outlive the evaluator; the criterion is kept but not
// consulted.
template <class A, class B> class RegressionSplitCriterionEvaluator final : public SplitCriterionEvaluator {
public:
    // The rows the divisions divide, with the centre of the sums (the
    // node's responseCenter).
    RegressionSplitCriterionEvaluator(RowRange rows, const A* y, const B* w, B center,
                                      const RegressionSplitCriterion<A, B>* criterion)
        : criterion_(criterion), y_(y), w_(w), center_(center)
    {
        addRows(parent_, rows.begin(), rows.end());
    }

    // From the centred sums of the rows the divisions divide; the left side
    // then grows by sums too (addSums).
    RegressionSplitCriterionEvaluator(const CenteredSums<B>& parent, const RegressionSplitCriterion<A, B>* criterion)
        : criterion_(criterion), parent_(parent)
    {
    }

    // Moves rows whose centred sums are given to the left side.
    void addSums(B sumW, B sumWD, B sumWDD)
    {
        left_.w += sumW;
        left_.wd += sumWD;
        left_.wdd += sumWDD;
    }

    void addObservations(const unsigned* first, const unsigned* last) override { addRows(left_, first, last); }

    void reset() override { left_ = CenteredSums<B>(); }

    int evaluate(void* out) override
    {
        CenteredSums<B> right;
        right.w = parent_.w - left_.w;
        const CandidateStatus status = sidesStatus(left_.w, right.w);
        if (status != CandidateStatus::weighted) return statusCode(status);
        right.wd = parent_.wd - left_.wd;
        right.wdd = parent_.wdd - left_.wdd;
        *static_cast<B*>(out) = right.deviation() + left_.deviation();
        return statusCode(status);
    }

    const RegressionSplitCriterion<A, B>* criterion() const { return criterion_; }

private:
    void addRows(CenteredSums<B>& to, const unsigned* first, const unsigned* last) const
    {
        // Local copies keep the running sums in registers: stores into the
        // members could alias the weight array.
        CenteredSums<B> s = to;
        const B c = center_;
        for (; first != last; ++first) {
            const unsigned r = *first;
            const B weight = w_[r];
            const B wd = weight * (static_cast<B>(y_[r]) - c);
            s.w += weight;
            s.wd += wd;
            s.wdd += wd * (static_cast<B>(y_[r]) - c);
        }
        to = s;
    }

    const RegressionSplitCriterion<A, B>* criterion_;
    const A* y_ = nullptr;
    const B* w_ = nullptr;
    B center_ = B(0);
    CenteredSums<B> parent_;
    CenteredSums<B> left_;
};

} // namespace zezirodatree
