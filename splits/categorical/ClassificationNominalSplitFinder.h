// The nominal split search of a classification tree: what the four methods
// (exact, pull-left, principal-component order, one-versus-all by class)
// share, and the contract they follow. Each method is defined in a file of
// its own, included at the end; each fills the caller's emptied partition
// only for a split it accepts and returns that split's criterion, or the
// largest finite W when it accepts none.
#pragma once

#include "engine/criteria/BestCandidate.h"
#include "engine/criteria/CandidateSides.h"
#include "engine/criteria/ClassificationSplitCriterion.h"
#include "engine/criteria/RowList.h"
#include "splits/categorical/CategoryPartition.h"
#include "splits/categorical/NominalSplitOutcome.h"

#include <limits>
#include <vector>

namespace zezirodatree {

// The level-group tables of a column, as IndexedColumn holds them.
template <class T> using GroupTable = ScalableVector<std::vector<T>>;

template <class X, class Y, class W> class ClassificationNominalSplitFinder {
public:
    using Criterion = ClassificationSplitCriterion<Y, W>;

    // Method numbers of findSplit (not the column's algorithm codes).
    enum Method : unsigned { kExact = 0, kPullLeft = 1, kPca = 2, kOneVsAllByClass = 3 };

    ClassificationNominalSplitFinder(const GroupTable<unsigned>& groupClassCounts,
                                     const std::vector<W>& parentClassWeights, const GroupTable<W>* groupClassWeights,
                                     const GroupTable<unsigned>* classGroupOrder, const Criterion* criterion,
                                     unsigned minLeaf, unsigned verbose);

    ClassificationNominalSplitFinder(const ClassificationNominalSplitFinder&) = delete;
    ClassificationNominalSplitFinder& operator=(const ClassificationNominalSplitFinder&) = delete;

    void countObservationsPerCategory(const GroupTable<unsigned>& groupClassCounts);

    // Runs one method by number and applies the contract: found only when
    // both sides are non-empty.
    NominalSplitOutcome<W> findSplit(CategoryPartition& partition, unsigned method);

    W exact(CategoryPartition& partition);
    W pullLeft(CategoryPartition& partition);
    W pca(CategoryPartition& partition);
    W oneVsAllByClass(CategoryPartition& partition);

    // Fields, in order.
    std::vector<unsigned> observationsPerCategory_;  // observations per level group
    std::vector<W> parentClassWeights_;              // node class weights, corrected
    const GroupTable<W>* categoryClassWeights_;      // per group and class, uncorrected
    const GroupTable<unsigned>* classCategoryOrder_; // per class, the groups in search order
    const Criterion* criterion_;
    unsigned minLeaf_;
    unsigned verbose_;

private:
    unsigned nGroups() const { return static_cast<unsigned>(observationsPerCategory_.size()); }
    unsigned nClasses() const
    {
        return categoryClassWeights_->empty() ? 0u : static_cast<unsigned>((*categoryClassWeights_)[0].size());
    }
    unsigned nObservations() const
    {
        unsigned n = 0;
        for (unsigned c : observationsPerCategory_) n += c;
        return n;
    }
};

template <class X, class Y, class W>
ClassificationNominalSplitFinder<X, Y, W>::ClassificationNominalSplitFinder(
    const GroupTable<unsigned>& groupClassCounts, const std::vector<W>& parentClassWeights,
    const GroupTable<W>* groupClassWeights, const GroupTable<unsigned>* classGroupOrder, const Criterion* criterion,
    unsigned minLeaf, unsigned verbose)
    : parentClassWeights_(parentClassWeights.size(), W(0)), categoryClassWeights_(groupClassWeights),
      classCategoryOrder_(classGroupOrder), criterion_(criterion), minLeaf_(minLeaf), verbose_(verbose)
{
    countObservationsPerCategory(groupClassCounts);
    // The cost-averaging correction writes into existing entries: the output
    // must already have them.
    criterion_->correctProbabilities(parentClassWeights, parentClassWeights_);
}

template <class X, class Y, class W>
void ClassificationNominalSplitFinder<X, Y, W>::countObservationsPerCategory(const GroupTable<unsigned>& counts)
{
    observationsPerCategory_.assign(counts.size(), 0u);
    for (std::size_t g = 0; g < counts.size(); ++g)
        for (unsigned c : counts[g]) observationsPerCategory_[g] += c;
}

template <class X, class Y, class W>
NominalSplitOutcome<W> ClassificationNominalSplitFinder<X, Y, W>::findSplit(CategoryPartition& partition,
                                                                            unsigned method)
{
    partition.clear();
    W crit = W(0);
    switch (method) {
    case kExact: crit = exact(partition); break;
    case kPullLeft: crit = pullLeft(partition); break;
    case kPca: crit = pca(partition); break;
    case kOneVsAllByClass: crit = oneVsAllByClass(partition); break;
    default: break;
    }
    NominalSplitOutcome<W> outcome;
    if (partition.complete()) {
        outcome.found_ = true;
        outcome.criterion_ = crit;
    }
    return outcome;
}

} // namespace zezirodatree

#include "splits/categorical/ExactSearch.h"
#include "splits/categorical/OneVsAllByClassSearch.h"
#include "splits/categorical/PrincipalComponentOrder.h"
#include "splits/categorical/PullLeftSearch.h"
