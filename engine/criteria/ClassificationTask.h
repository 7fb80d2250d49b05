// The classification task: class weights, corrected by the criterion, are
// what every probability, evaluator and matched probability sums.
#pragma once

#include "engine/criteria/ClassIndex.h"
#include "engine/criteria/ClassificationIndexedMatchedProbability.h"
#include "engine/criteria/ClassificationSplitCriterion.h"
#include "engine/criteria/ClassificationSplitCriterionEvaluator.h"
#include "engine/criteria/IndexedMatchedProbability.h"
#include "engine/criteria/RowRange.h"
#include "engine/criteria/SplitCriterionEvaluator.h"
#include "engine/criteria/SplitTask.h"
#include "host/Assert.h"

#include <memory>
#include <utility>
#include <vector>

namespace zezirodatree {

template <class Y, class W> class ClassificationTask final : public SplitTask<Y, W> {
public:
    using Evaluator = ClassificationSplitCriterionEvaluator<Y, W>;

    explicit ClassificationTask(const ClassificationSplitCriterion<Y, W>* criterion)
        : criterion_(criterion), corrects_(criterion != nullptr && criterion->correctsProbabilities())
    {
        ZT_ASSERT(criterion_ != nullptr);
    }

    void accept(SplitTaskVisitor<Y, W>& visitor) const override { visitor.visit(*this); }
    bool allowsParallelSearch() const override { return criterion_->allowsParallelSearch(); }

    const ClassificationSplitCriterion<Y, W>* criterion() const { return criterion_; }

    // The raw class weights of the rows, summed in row order, into `out`.
    void classTotals(unsigned nClasses, const Y* y, const W* w, RowRange rows, std::vector<W>& out) const
    {
        out.assign(nClasses, W(0));
        W* sums = out.data();
        for (const unsigned r : rows) {
            const unsigned k = classOf(y[r]);
            ZT_ASSERT(k < nClasses);
            sums[k] += w[r];
        }
    }

    // The total of the rows' class weights after the criterion's correction,
    // summed in class order; `sums` and `corrected` are scratch.
    W totalProbability(unsigned nClasses, const Y* y, const W* w, RowRange rows, std::vector<W>& sums,
                       std::vector<W>& corrected) const
    {
        classTotals(nClasses, y, w, rows, sums);
        return totalProbabilityOf(sums.data(), nClasses, corrected);
    }

    // The total of raw class weights after the criterion's correction;
    // `corrected` is scratch.
    W totalProbabilityOf(const std::vector<W>& classTotals, std::vector<W>& corrected) const
    {
        return totalProbabilityOf(classTotals.data(), static_cast<unsigned>(classTotals.size()), corrected);
    }

    // The same of the raw class weights sums[0 .. nClasses - 1], as often
    // as a scan has divisions: `corrected` is scratch, left alone when the
    // criterion corrects nothing.
    W totalProbabilityOf(const W* sums, unsigned nClasses, std::vector<W>& corrected) const
    {
        W total = W(0);
        if (!corrects_) {
            for (unsigned k = 0; k < nClasses; ++k) total = total + sums[k];
            return total;
        }
        corrected.assign(sums, sums + nClasses);
        criterion_->correctProbabilities(corrected, corrected);
        for (const W v : corrected) total = total + v;
        return total;
    }

    W totalProbability(unsigned nClasses, const Y* y, const W* w, RowRange rows) const
    {
        std::vector<W> sums;
        std::vector<W> corrected;
        return totalProbability(nClasses, y, w, rows, sums, corrected);
    }

    // Calls f with the evaluator of the divisions of exactly the rows whose
    // raw class weights are `classTotals`. The evaluator is kept in `kept`
    // and restarted by the next call (for the same criterion and number of
    // classes), so that scan after scan allocates nothing. The centre of a
    // regression's sums is not used.
    template <class F>
    void withEvaluator(const std::vector<W>& classTotals, RowRange, const Y* y, const W* w, W,
                       std::unique_ptr<Evaluator>& kept, F&& f) const
    {
        if (kept && kept->criterion() == criterion_ && kept->nClasses() == classTotals.size()) {
            // The rows are read through y and w, which the evaluator holds.
            kept->restart(classTotals);
            kept->setData(y, w);
        } else {
            kept = std::make_unique<Evaluator>(classTotals, y, w, criterion_);
        }
        f(*kept);
    }

    // The evaluator of the divisions of the rows, from the rows alone.
    std::unique_ptr<SplitCriterionEvaluator> evaluatorFromRows(unsigned nClasses, RowRange rows, const Y* y, const W* w,
                                                               W) const
    {
        return std::make_unique<Evaluator>(nClasses, rows, y, w, criterion_);
    }

    // The matched probability of the rows added that are among `reference`
    // (rows below nObs); with nObs 0 every row added counts.
    std::unique_ptr<IndexedMatchedProbability> matchedProbability(unsigned nClasses, const Y* y, const W* w,
                                                                  unsigned nObs = 0,
                                                                  RowRange reference = RowRange()) const
    {
        return std::make_unique<ClassificationIndexedMatchedProbability<Y, W>>(nClasses, y, w, criterion_, nObs,
                                                                               reference);
    }

    // The probability of the two sides of a split: {left, right}.
    std::pair<W, W> sideProbabilities(unsigned nClasses, const Y* y, const W* w, RowRange left, RowRange right) const
    {
        std::vector<W> sums;
        std::vector<W> corrected;
        const W pL = totalProbability(nClasses, y, w, left, sums, corrected);
        const W pR = totalProbability(nClasses, y, w, right, sums, corrected);
        return std::make_pair(pL, pR);
    }

private:
    const ClassificationSplitCriterion<Y, W>* criterion_;
    // Whether the criterion's correction changes any class weight.
    bool corrects_;
};

} // namespace zezirodatree
