// The nominal split search of a regression tree: the level groups, already
// ordered by mean response, are cut into a lower part sent left and an upper
// part sent right; the cut with the smallest within-child sum of squares
// wins. The groups' sums are read from their rows, or, for a column that
// has them already (a coded one), from the groups' centred sums.
#pragma once

#include "engine/criteria/BestCandidate.h"
#include "engine/criteria/CandidateStatus.h"
#include "engine/criteria/RegressionSplitCriterion.h"
#include "engine/criteria/RegressionSplitCriterionEvaluator.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/RowRange.h"
#include "splits/categorical/CategoryPartition.h"
#include "splits/categorical/ClassificationNominalSplitFinder.h"
#include "splits/categorical/NominalSplitOutcome.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class RegressionNominalSplitFinder {
public:
    using Criterion = RegressionSplitCriterion<Y, W>;

    // center: the node's responseCenter, about which the sums are taken.
    RegressionNominalSplitFinder(const X* x, const Y* y, const W* w, W center, RowRange sortedRows,
                                 const GroupTable<X>* levelGroups, const GroupTable<unsigned>& groupClassCounts,
                                 const GroupTable<unsigned>* classGroupOrder, const Criterion* criterion,
                                 unsigned minLeaf, unsigned verbose)
        : x_(x), y_(y), w_(w), center_(center), sortedRows_(sortedRows), categoryLevels_(levelGroups),
          classCategoryOrder_(classGroupOrder), criterion_(criterion), minLeaf_(minLeaf), verbose_(verbose)
    {
        countObservationsPerCategory(groupClassCounts);
    }

    RegressionNominalSplitFinder(const RegressionNominalSplitFinder&) = delete;
    RegressionNominalSplitFinder& operator=(const RegressionNominalSplitFinder&) = delete;

    void countObservationsPerCategory(const GroupTable<unsigned>& groupClassCounts)
    {
        observationsPerCategory_.assign(groupClassCounts.size(), 0u);
        for (std::size_t g = 0; g < groupClassCounts.size(); ++g)
            for (const unsigned c : groupClassCounts[g]) observationsPerCategory_[g] += c;
    }

    // Overwrites the partition with the best cut of the group order, the
    // earliest among equal criteria; found only when both sides are
    // non-empty.
    NominalSplitOutcome<W> findSplit(CategoryPartition& partition) const;

    // Per group, its sums of w, w d and w d d about center: the search adds
    // these instead of the groups' rows (sortedRows_ is then not read).
    void useGroupSums(const GroupTable<W>* groupSums) { groupSums_ = groupSums; }

    // Fields, in order.
    const X* x_;
    const Y* y_;
    const W* w_;
    W center_;
    RowRange sortedRows_;                            // the node's present rows, sorted by value
    const GroupTable<X>* categoryLevels_;            // the level value of each group
    std::vector<unsigned> observationsPerCategory_;  // observations per group
    const GroupTable<unsigned>* classCategoryOrder_; // its first list: the groups by mean response
    const Criterion* criterion_;
    unsigned minLeaf_;
    unsigned verbose_; // kept; the search prints nothing
    const GroupTable<W>* groupSums_ = nullptr;

private:
    // The evaluator of the node's present rows, its left side empty.
    RegressionSplitCriterionEvaluator<Y, W> evaluator() const;
    // Group g's rows (or sums) to the evaluator's left side.
    void addGroup(RegressionSplitCriterionEvaluator<Y, W>& evaluator, unsigned g,
                  const std::vector<std::pair<std::size_t, std::size_t>>& runs) const;

    // Per group, its rows as the positions [first, last) of the sorted rows.
    std::vector<std::pair<std::size_t, std::size_t>> groupRuns() const;
};

template <class X, class Y, class W>
std::vector<std::pair<std::size_t, std::size_t>> RegressionNominalSplitFinder<X, Y, W>::groupRuns() const
{
    // A regression column's groups are its levels in ascending value, and
    // the sorted rows hold each level's rows as one run: group g's run starts
    // where the counts of the groups before it end.
    std::vector<std::pair<std::size_t, std::size_t>> runs(observationsPerCategory_.size());
    std::size_t start = 0;
    for (std::size_t g = 0; g < runs.size(); ++g) {
        runs[g] = {start, start + observationsPerCategory_[g]};
        start = runs[g].second;
    }
    return runs;
}

template <class X, class Y, class W>
RegressionSplitCriterionEvaluator<Y, W> RegressionNominalSplitFinder<X, Y, W>::evaluator() const
{
    if (groupSums_ == nullptr) return RegressionSplitCriterionEvaluator<Y, W>(sortedRows_, y_, w_, center_, criterion_);
    // The node's sums, group by group in group order.
    CenteredSums<W> parent;
    for (const std::vector<W>& sums : *groupSums_) {
        parent.w += sums[0];
        parent.wd += sums[1];
        parent.wdd += sums[2];
    }
    return RegressionSplitCriterionEvaluator<Y, W>(parent, criterion_);
}

template <class X, class Y, class W>
void RegressionNominalSplitFinder<X, Y, W>::addGroup(RegressionSplitCriterionEvaluator<Y, W>& evaluator, unsigned g,
                                                     const std::vector<std::pair<std::size_t, std::size_t>>& runs) const
{
    if (groupSums_ != nullptr) {
        const std::vector<W>& sums = (*groupSums_)[g];
        evaluator.addSums(sums[0], sums[1], sums[2]);
        return;
    }
    const unsigned* rows = sortedRows_.data();
    evaluator.addObservations(rows + runs[g].first, rows + runs[g].second);
}

template <class X, class Y, class W>
NominalSplitOutcome<W> RegressionNominalSplitFinder<X, Y, W>::findSplit(CategoryPartition& partition) const
{
    partition.clear();
    NominalSplitOutcome<W> outcome;
    if (classCategoryOrder_->empty()) return outcome;

    const std::vector<unsigned>& order = (*classCategoryOrder_)[0];
    const std::size_t nGroups = std::min(observationsPerCategory_.size(), order.size());
    unsigned nObs = 0;
    for (const unsigned c : observationsPerCategory_) nObs += c;

    const std::vector<std::pair<std::size_t, std::size_t>> runs =
        groupSums_ != nullptr ? std::vector<std::pair<std::size_t, std::size_t>>() : groupRuns();
    RegressionSplitCriterionEvaluator<Y, W> evaluator = this->evaluator();

    // The cut after position `where` of the order.
    BestCandidate<W, std::size_t> best;
    unsigned nLeft = 0;
    for (std::size_t i = 0; i < nGroups; ++i) {
        const unsigned g = order[i];
        nLeft += observationsPerCategory_[g];
        // Every group passed joins the left sums, cut or no cut.
        addGroup(evaluator, g, runs);
        if (nLeft < minLeaf_) continue;
        if (nObs - nLeft < minLeaf_) break;
        W value = W(0);
        const CandidateStatus status = statusOf(evaluator.evaluate(&value));
        if (status == CandidateStatus::rightEmpty) break;
        best.update(status, value, i);
    }

    if (best.found) {
        partition.left_.assign(order.begin(), order.begin() + best.where + 1);
        partition.right_.assign(order.begin() + best.where + 1, order.begin() + nGroups);
    }
    if (partition.complete()) {
        outcome.found_ = true;
        outcome.criterion_ = best.criterion;
    }
    return outcome;
}

} // namespace zezirodatree
