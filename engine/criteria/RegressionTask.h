// The regression task: weights, and the weighted sums of the response, are
// what every probability, evaluator and matched probability sums.
#pragma once

#include "engine/criteria/ClassificationSplitCriterionEvaluator.h"
#include "engine/criteria/IndexedMatchedProbability.h"
#include "engine/criteria/RegressionIndexedMatchedProbability.h"
#include "engine/criteria/RegressionSplitCriterion.h"
#include "engine/criteria/RegressionSplitCriterionEvaluator.h"
#include "engine/criteria/RowRange.h"
#include "engine/criteria/SplitCriterionEvaluator.h"
#include "engine/criteria/SplitTask.h"
#include "host/Assert.h"

#include <memory>
#include <utility>
#include <vector>

namespace zezirodatree {

template <class Y, class W> class RegressionTask final : public SplitTask<Y, W> {
public:
    using Evaluator = RegressionSplitCriterionEvaluator<Y, W>;

    explicit RegressionTask(const RegressionSplitCriterion<Y, W>* criterion) : criterion_(criterion)
    {
        ZT_ASSERT(criterion_ != nullptr);
    }

    void accept(SplitTaskVisitor<Y, W>& visitor) const override { visitor.visit(*this); }
    bool allowsParallelSearch() const override { return criterion_->allowsParallelSearch(); }

    const RegressionSplitCriterion<Y, W>* criterion() const { return criterion_; }

    // One entry: the rows' total weight, summed in row order.
    void classTotals(unsigned, const Y*, const W* w, RowRange rows, std::vector<W>& out) const
    {
        out.assign(1, weightOf(w, rows));
    }

    W totalProbability(unsigned, const Y*, const W* w, RowRange rows, std::vector<W>&, std::vector<W>&) const
    {
        return weightOf(w, rows);
    }

    W totalProbability(unsigned, const Y*, const W* w, RowRange rows) const { return weightOf(w, rows); }

    W totalProbabilityOf(const std::vector<W>& classTotals, std::vector<W>&) const { return classTotals[0]; }

    // Calls f with the evaluator of the divisions of the rows, which takes
    // its parent sums from the rows themselves, about `center` (the node's
    // mean); the totals and the kept classification evaluator are not used.
    template <class F>
    void withEvaluator(const std::vector<W>&, RowRange rows, const Y* y, const W* w, W center,
                       std::unique_ptr<ClassificationSplitCriterionEvaluator<Y, W>>&, F&& f) const
    {
        Evaluator ev(rows, y, w, center, criterion_);
        f(ev);
    }

    std::unique_ptr<SplitCriterionEvaluator> evaluatorFromRows(unsigned, RowRange rows, const Y* y, const W* w,
                                                               W center) const
    {
        return std::make_unique<Evaluator>(rows, y, w, center, criterion_);
    }

    std::unique_ptr<IndexedMatchedProbability> matchedProbability(unsigned, const Y*, const W* w, unsigned nObs = 0,
                                                                  RowRange reference = RowRange()) const
    {
        return std::make_unique<RegressionIndexedMatchedProbability<W>>(w, nObs, reference);
    }

    std::pair<W, W> sideProbabilities(unsigned, const Y*, const W* w, RowRange left, RowRange right) const
    {
        return std::make_pair(weightOf(w, left), weightOf(w, right));
    }

private:
    static W weightOf(const W* w, RowRange rows)
    {
        W s = W(0);
        for (const unsigned r : rows) s += w[r];
        return s;
    }

    const RegressionSplitCriterion<Y, W>* criterion_;
};

} // namespace zezirodatree
