// The scan of a coded numeric predictor's divisions at one node, from what
// its values weigh (ValueHistogram) alone: the walk of its values in order
// (ValueWalk) with the task's evaluator, its left side fed the sums of each
// group of values as the walk passes them, and the score of each division.
// A coded column's search and the growth of a subtree on a block of its
// rows' codes both scan this way, so that the two find the same split.
#pragma once

#include "engine/criteria/BestCandidate.h"
#include "engine/criteria/CandidateStatus.h"
#include "engine/criteria/ClassificationSplitCriterionEvaluator.h"
#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/RegressionSplitCriterionEvaluator.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/RowRange.h"
#include "host/Assert.h"
#include "splits/numeric/ValueHistogram.h"
#include "splits/numeric/ValueWalk.h"

#include <memory>
#include <vector>

namespace zezirodatree {

// One division's score, its rows up to it on the evaluator's left side,
// offered to best as the candidate at `at`. False once no later division can
// count (the right side has no weight left). scored(criterion) sees every
// criterion evaluated.
template <class W, class Where, class Evaluator, class Scored>
bool scoreAgainstBest(Evaluator& ev, BestCandidate<W, Where>& best, const Where& at, Scored&& scored)
{
    W crit = W(0);
    const CandidateStatus status = statusOf(ev.evaluate(&crit));
    if (status == CandidateStatus::leftEmpty) return true;
    if (status == CandidateStatus::rightEmpty) return false;
    scored(crit);
    best.update(crit, at);
    return true;
}

template <class X, class Y, class W> struct ValueScan {
    using Histogram = ValueHistogram<Y, W>;
    using Walk = ValueWalk<X, Y, W>;
    using Division = typename Walk::Division;
    using KeptEvaluator = std::unique_ptr<ClassificationSplitCriterionEvaluator<Y, W>>;

    // The class totals (or the total weight) of the rows the histogram
    // holds, summed value by value in code order, and their sum.
    static W presentTotals(const ClassificationTask<Y, W>&, const Histogram& h, unsigned nClasses,
                           std::vector<W>& totals)
    {
        return sumCodes(h, nClasses, totals);
    }
    static W presentTotals(const RegressionTask<Y, W>&, const Histogram& h, unsigned, std::vector<W>& totals)
    {
        return sumCodes(h, 1, totals);
    }

    // Each division to step(evaluator, division), which returns false once
    // no later division can count. The classification evaluator starts from
    // the class totals and is kept in `kept` from scan to scan; a
    // regression's starts from the histogram's sums.
    template <class Step>
    static void run(const ClassificationTask<Y, W>& t, const Histogram& h, Walk& walk,
                    const std::vector<W>& classTotals, KeptEvaluator& kept, Step& step)
    {
        // The evaluator is fed sums only: it reads no rows.
        t.withEvaluator(classTotals, RowRange(), nullptr, nullptr, W(0), kept, [&](auto& ev) {
            bool counting = true;
            auto join = [&](std::size_t g) {
                const typename Walk::Group& group = walk.groups()[g];
                for (std::size_t i = group.first; i <= group.last; ++i) ev.addClassWeights(h.sums(h.codes()[i]));
            };
            auto emit = [&](const Division& d) {
                if (counting) counting = step(ev, d);
            };
            walk.run(join, emit);
        });
    }

    template <class Step>
    static void run(const RegressionTask<Y, W>& t, const Histogram& h, Walk& walk, const std::vector<W>&,
                    KeptEvaluator&, Step& step)
    {
        CenteredSums<W> parent;
        for (const unsigned char code : h.codes()) {
            parent.w += h.sums(code)[0];
            parent.wd += h.sums(code)[1];
            parent.wdd += h.sums(code)[2];
        }
        RegressionSplitCriterionEvaluator<Y, W> ev(parent, t.criterion());
        bool counting = true;
        auto join = [&](std::size_t g) {
            const typename Walk::Group& group = walk.groups()[g];
            for (std::size_t i = group.first; i <= group.last; ++i) {
                const W* s = h.sums(h.codes()[i]);
                ev.addSums(s[0], s[1], s[2]);
            }
        };
        auto emit = [&](const Division& d) {
            if (counting) counting = step(ev, d);
        };
        walk.run(join, emit);
    }

private:
    static W sumCodes(const Histogram& h, unsigned k, std::vector<W>& totals)
    {
        totals.assign(k, W(0));
        for (const unsigned char code : h.codes())
            for (unsigned j = 0; j < k; ++j) totals[j] += h.sums(code)[j];
        W total = W(0);
        for (const W v : totals) total += v;
        return total;
    }
};

} // namespace zezirodatree
