// The one place that tells classification from regression: every object and
// statistic whose kind depends on which criterion of the pair is set is made
// here, so that the growth engine and the split search never branch on it.
#pragma once

#include "engine/criteria/ClassificationIndexedMatchedProbability.h"
#include "engine/criteria/ClassificationSplitCriterionEvaluator.h"
#include "engine/criteria/CriterionPair.h"
#include "engine/criteria/IndexedClassWeightAccumulator.h"
#include "engine/criteria/IndexedMatchedProbability.h"
#include "engine/criteria/RegressionIndexedMatchedProbability.h"
#include "engine/criteria/RegressionSplitCriterionEvaluator.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/RowRange.h"
#include "engine/criteria/SplitCriterionEvaluator.h"
#include "host/Assert.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace zezirodatree {

// A classification request has its classification criterion set; any other
// request is a regression and has its regression criterion set.
template <class Y, class W> bool isClassification(const CriterionPair<Y, W>& criteria)
{
    return criteria.first != nullptr;
}

template <class Y, class W> bool hasCriterion(const CriterionPair<Y, W>& criteria)
{
    return criteria.first != nullptr || criteria.second != nullptr;
}

template <class Y, class W> const RegressionSplitCriterion<Y, W>* regressionOf(const CriterionPair<Y, W>& criteria)
{
    ZT_ASSERT(criteria.second != nullptr);
    return criteria.second;
}

// Whether the split search may call the criterion from several threads.
template <class Y, class W> bool allowsParallelSearch(const CriterionPair<Y, W>& criteria)
{
    return isClassification(criteria) ? criteria.first->allowsParallelSearch()
                                      : regressionOf(criteria)->allowsParallelSearch();
}

// The evaluator of the divisions of exactly the rows `rows`. Classification
// starts from their raw class weights `classTotals`; regression from the
// rows themselves.
template <class Y, class W>
std::unique_ptr<SplitCriterionEvaluator> makeSplitEvaluatorFromTotals(const CriterionPair<Y, W>& criteria,
                                                                      const std::vector<W>& classTotals, RowRange rows,
                                                                      const Y* y, const W* w)
{
    if (isClassification(criteria))
        return std::make_unique<ClassificationSplitCriterionEvaluator<Y, W>>(classTotals, y, w, criteria.first);
    return std::make_unique<RegressionSplitCriterionEvaluator<Y, W>>(rows, y, w, regressionOf(criteria));
}

// Calls f with the evaluator that makeSplitEvaluatorFromTotals makes, seen as
// its own class, so that a scan calling it once per candidate needs no
// virtual call. A classification evaluator is kept in `kept` and restarted
// by the next call (for the same criterion and number of classes), so that
// scan after scan allocates nothing.
template <class Y, class W, class F>
void withSplitEvaluatorFromTotals(const CriterionPair<Y, W>& criteria, const std::vector<W>& classTotals, RowRange rows,
                                  const Y* y, const W* w,
                                  std::unique_ptr<ClassificationSplitCriterionEvaluator<Y, W>>& kept, F&& f)
{
    if (isClassification(criteria)) {
        if (kept && kept->criterion() == criteria.first && kept->nClasses() == classTotals.size()) {
            // The rows are read through y and w, which the evaluator holds.
            kept->restart(classTotals);
            kept->setData(y, w);
        } else {
            kept = std::make_unique<ClassificationSplitCriterionEvaluator<Y, W>>(classTotals, y, w, criteria.first);
        }
        f(*kept);
    } else {
        RegressionSplitCriterionEvaluator<Y, W> ev(rows, y, w, regressionOf(criteria));
        f(ev);
    }
}

// totalProbability with two vectors of scratch, reused instead of allocated.
template <class Y, class W>
W totalProbabilityWith(const CriterionPair<Y, W>& criteria, unsigned nClasses, const Y* y, const W* w, RowRange rows,
                       std::vector<W>& sums, std::vector<W>& corrected)
{
    if (isClassification(criteria)) {
        sums.assign(nClasses, W(0));
        W* s = sums.data();
        for (const unsigned r : rows) {
            const unsigned k = classOf(y[r]);
            ZT_ASSERT(k < nClasses);
            s[k] += w[r];
        }
        corrected.assign(nClasses, W(0));
        criteria.first->correctProbabilities(sums, corrected);
        W total = W(0);
        for (const W v : corrected) total = total + v;
        return total;
    }
    W s = W(0);
    for (unsigned r : rows) s += w[r];
    return s;
}

// classTotals into `out`, reusing its storage.
template <class Y, class W>
void classTotalsInto(const CriterionPair<Y, W>& criteria, unsigned nClasses, const Y* y, const W* w, RowRange rows,
                     std::vector<W>& out)
{
    if (isClassification(criteria)) {
        out.assign(nClasses, W(0));
        W* sums = out.data();
        for (const unsigned r : rows) {
            const unsigned k = classOf(y[r]);
            ZT_ASSERT(k < nClasses);
            sums[k] += w[r];
        }
        return;
    }
    W sum = W(0);
    for (unsigned r : rows) sum += w[r];
    out.assign(1, sum);
}

// The same from the rows alone; classification adds up their weights over
// nClasses classes.
template <class Y, class W>
std::unique_ptr<SplitCriterionEvaluator> makeSplitEvaluatorFromRows(const CriterionPair<Y, W>& criteria,
                                                                    unsigned nClasses, RowRange rows, const Y* y,
                                                                    const W* w)
{
    if (isClassification(criteria))
        return std::make_unique<ClassificationSplitCriterionEvaluator<Y, W>>(nClasses, rows, y, w, criteria.first);
    return std::make_unique<RegressionSplitCriterionEvaluator<Y, W>>(rows, y, w, regressionOf(criteria));
}

// The matched probability of the rows added that are among `reference`
// (rows below nObs); with nObs 0 every row added counts.
template <class Y, class W>
std::unique_ptr<IndexedMatchedProbability> makeMatchedProbability(const CriterionPair<Y, W>& criteria,
                                                                  unsigned nClasses, const Y* y, const W* w,
                                                                  unsigned nObs, RowRange reference)
{
    if (isClassification(criteria))
        return std::make_unique<ClassificationIndexedMatchedProbability<Y, W>>(nClasses, y, w, criteria.first, nObs,
                                                                               reference);
    return std::make_unique<RegressionIndexedMatchedProbability<W>>(w, nObs, reference);
}

// The matched probability that counts every row added.
template <class Y, class W>
std::unique_ptr<IndexedMatchedProbability> makeMatchedProbability(const CriterionPair<Y, W>& criteria,
                                                                  unsigned nClasses, const Y* y, const W* w)
{
    return makeMatchedProbability(criteria, nClasses, y, w, 0, RowRange());
}

// The probability of the two sides of a split: {left, right}.
template <class Y, class W>
std::pair<W, W> sideProbabilities(const CriterionPair<Y, W>& criteria, unsigned nClasses, const Y* y, const W* w,
                                  RowRange left, RowRange right)
{
    W pL = W(0);
    W pR = W(0);
    const std::unique_ptr<IndexedMatchedProbability> l = makeMatchedProbability(criteria, nClasses, y, w);
    const std::unique_ptr<IndexedMatchedProbability> r = makeMatchedProbability(criteria, nClasses, y, w);
    l->addObservations(left.data(), left.data() + left.size());
    r->addObservations(right.data(), right.data() + right.size());
    l->probability(&pL);
    r->probability(&pR);
    return std::make_pair(pL, pR);
}

// The probability of a row list: the total of its class weights after the
// criterion's correction, or in regression its total weight.
template <class Y, class W>
W totalProbability(const CriterionPair<Y, W>& criteria, unsigned nClasses, const Y* y, const W* w, RowRange rows)
{
    if (isClassification(criteria)) {
        IndexedClassWeightAccumulator<Y, W> acc(nClasses, y, w);
        acc = std::for_each(rows.begin(), rows.end(), acc);
        return acc.totalProbability(criteria.first);
    }
    W s = W(0);
    for (unsigned r : rows) s += w[r];
    return s;
}

// The raw class weights of a row list (uncorrected), or in regression one
// entry, its total weight.
template <class Y, class W>
std::vector<W> classTotals(const CriterionPair<Y, W>& criteria, unsigned nClasses, const Y* y, const W* w,
                           RowRange rows)
{
    if (isClassification(criteria)) {
        IndexedClassWeightAccumulator<Y, W> acc(nClasses, y, w);
        acc = std::for_each(rows.begin(), rows.end(), acc);
        return acc.probabilities(nullptr);
    }
    W sum = W(0);
    for (unsigned r : rows) sum += w[r];
    return std::vector<W>(1, sum);
}

} // namespace zezirodatree
