// The record of one node of the tree being grown: copies of the data views
// and settings its split search needs, its statistics, its split and its
// surrogate splits.
#pragma once

#include "engine/SplitWorkspacePool.h"
#include "engine/SurrogateSplits.h"
#include "engine/criteria/ClassIndex.h"
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/CriterionPair.h"
#include "engine/criteria/IndexedClassCounter.h"
#include "engine/criteria/IndexedClassWeightAccumulator.h"
#include "engine/criteria/IndexedWeightSum.h"
#include "engine/criteria/IndexedWeightedSum.h"
#include "engine/criteria/KidRows.h"
#include "engine/criteria/MatrixView.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/normalizeInPlace.h"
#include "engine/runPass.h"
#include "host/Assert.h"
#include "host/HostServices.h"
#include "host/IntegerRule.h"
#include "splits/numeric/ColumnDivider.h"
#include "splits/numeric/ColumnSearcher.h"
#include "splits/numeric/ColumnSplitter.h"
#include "splits/numeric/IndexedColumn.h"
#include "splits/numeric/PresortedRows.h"

#include "calvora/kiv.h"
#include "calvora/randstream.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <numeric>
#include <utility>
#include <vector>

namespace zezirodatree {

using StreamHandle = jnutil::contextmgr::ResourceHandle<randstream>;

template <class X, class Y, class W> class TreeNode {
public:
    using Criteria = CriterionPair<Y, W>;
    using Column = IndexedColumn<X, Y, W>;
    using Rows = PresortedRows<X>;
    using Pool = SplitWorkspacePool<X, Y, W>;

    TreeNode(const MatrixView<X>& view, const Y* y, const W* w, const bool* isCategorical, unsigned maxLevelsForExact,
             unsigned algCat, unsigned nClasses, const Criteria& criteria, const RowList& rows, int id, int parent,
             unsigned nVarToSample, unsigned maxSurrogates, W regressionTolerance, const StreamHandle* stream,
             unsigned verbose);

    // The node's statistics from its own rows.
    void computeProbabilities(const RowList& rows);

    // Decides whether the node is split and how; returns the rows of the two
    // children, or two empty lists for no split.
    KidRows split(const RowList& rows, unsigned minLeaf, unsigned minParent);

    // The same for node `node` of the presorted rows, which hold this node's
    // rows and know the same minLeaf.
    KidRows split(const RowList& rows, unsigned minLeaf, unsigned minParent, Rows& sorted, std::size_t node,
                  Pool& pool);

    // The tests that end a split early, then the predictors to try: all of
    // them in order, or a sample drawn from the random stream. False when the
    // node is not split. Runs on the calling thread (it may draw from the
    // stream).
    bool selectPredictors(unsigned minParent, std::vector<unsigned>& selection, bool& parallelSearch) const;

    // The tests of selectPredictors that end a split early, from the node's
    // statistics alone: false for a node that will not be split.
    bool maySplit(unsigned minParent) const;

    // The split search over the selected predictors, the choice of the best
    // split, its cut and the routing of the missing rows. Safe to run for
    // several nodes of the same presorted rows at once: it writes only this
    // node's record, its own stretches of the rows and its rows' marks.
    // Marks the rows of the kids it returns.
    KidRows splitOn(const RowList& rows, unsigned minLeaf, const std::vector<unsigned>& selection, bool parallelSearch,
                    Rows& sorted, std::size_t node, Pool& pool);

    // Drops the node's split (for candidates beyond the tree's split budget).
    void unsplit();

    unsigned nObs_ = 0;
    const X* x_;
    unsigned nRows_;
    unsigned nPredictors_;
    const Y* y_;
    const W* w_;
    const bool* isCategorical_;
    unsigned maxLevelsForExact_;
    unsigned algCat_;
    ClassificationSplitCriterion<Y, W>* classificationCriterion_;
    RegressionSplitCriterion<Y, W>* regressionCriterion_;
    int id_;
    int parent_;
    unsigned left_ = 0;
    unsigned right_ = 0;
    W nodeFit_ = W(0);
    W nodeProb_ = W(0);
    W correctedNodeProb_ = W(0);
    // Tiny per-node vectors on the scalable allocator: a fully grown tree has
    // millions of them, and the general-purpose heap rounds each up to 32 bytes.
    ScalableVector<Y> classCounts_;
    ScalableVector<W> classProb_;
    X cutPoint_;
    std::vector<X> leftCategories_;
    std::vector<X> rightCategories_;
    int cutVar_ = -1;
    W risk_;
    W gain_ = W(0);
    bool hasUnassignedMissing_ = false;
    unsigned nVarToSample_;
    SurrogateSplits<X, Y, W> surrogates_;
    W regressionTolerance_;
    const StreamHandle* stream_;
    unsigned verbose_;

private:
    // Rows times predictors below which a node's passes run serially.
    static constexpr std::uint64_t kParallelPassWork = 32768;

    // What the per-predictor tasks of one split search share, by predictor:
    // the present and missing rows, the table of columns the tasks see (the
    // chosen column leaves it during the surrogate search) and the columns.
    using ColumnTable = SplitWorkspace<X, Y, W>;

    // Whether the columns are searched without per-predictor lines, each
    // divided and searched in one task (else pass by pass).
    bool searchesInOneTask() const { return verbose_ <= 1; }

    // The column with the largest gain (the first of equal ones) and its
    // predictor; no column when no gain exceeds the lowest W.
    struct ChosenColumn {
        Column* column;
        unsigned predictor;
        W gain;
    };

    Criteria criteria() const { return Criteria(classificationCriterion_, regressionCriterion_); }

    // The statistics of computeProbabilities, by the kind of node; the
    // classification node also gives its corrected class weights.
    void computeClassificationStatistics(const RowList& rows, std::vector<W>& corrected);
    void computeRegressionStatistics(const RowList& rows);
    void traceStatistics(const std::vector<W>& corrected) const;

    // The steps of splitOn. A predictor inert at the node gets no column:
    // it could neither split the node nor stand in for the split. The
    // columns read their present and missing rows in place, from the node's
    // stretches of the presorted rows.
    void describeColumns(ColumnTable& table, const std::vector<unsigned>& selection, Rows& sorted,
                         std::size_t node) const;
    void makeColumns(ColumnTable& table, unsigned minLeaf, const std::vector<unsigned>& selection,
                     bool surrogatesOn) const;
    void searchColumns(ColumnTable& table, bool parallelSearch, bool worthSpreading, Pool& pool) const;
    ChosenColumn bestColumn(const ColumnTable& table) const;
    // Writes the chosen split into the record; false (nothing written) when
    // its cut cannot be placed.
    bool recordSplit(const ChosenColumn& chosen);
    // The probability of the smaller child over the node's.
    W smallerKidProbability(const KidRows& kids) const;
    // Whether a selected predictor other than the chosen one has a missing
    // value among the node's rows.
    bool othersHaveMissing(const ColumnTable& table, const RowList& rows, const std::vector<unsigned>& selection,
                           unsigned chosen, const Rows& sorted) const;
    void findSurrogatesAndRouteMissing(ColumnTable& table, const RowList& rows, const ChosenColumn& chosen,
                                       KidRows& kids, W minP, const std::vector<unsigned>& selection,
                                       bool worthSpreading, Rows& sorted);
};

template <class X, class Y, class W>
TreeNode<X, Y, W>::TreeNode(const MatrixView<X>& view, const Y* y, const W* w, const bool* isCategorical,
                            unsigned maxLevelsForExact, unsigned algCat, unsigned nClasses, const Criteria& criteria,
                            const RowList& rows, int id, int parent, unsigned nVarToSample, unsigned maxSurrogates,
                            W regressionTolerance, const StreamHandle* stream, unsigned verbose)
    : x_(view.data), nRows_(view.nrows), nPredictors_(view.ncols), y_(y), w_(w), isCategorical_(isCategorical),
      maxLevelsForExact_(maxLevelsForExact), algCat_(algCat), classificationCriterion_(criteria.first),
      regressionCriterion_(criteria.second), id_(id), parent_(parent), classCounts_(nClasses, Y(0)),
      classProb_(nClasses, W(0)), cutPoint_(hostNaN<X>()), risk_(hostNaN<W>()), nVarToSample_(nVarToSample),
      surrogates_(view, maxSurrogates, verbose), regressionTolerance_(regressionTolerance), stream_(stream),
      verbose_(verbose)
{
    ZT_ASSERT(hasCriterion(criteria));
    computeProbabilities(rows);
}

template <class X, class Y, class W> void TreeNode<X, Y, W>::computeProbabilities(const RowList& rows)
{
    nObs_ = static_cast<unsigned>(rows.size());
    std::vector<W> corrected;
    if (isClassification(criteria()))
        computeClassificationStatistics(rows, corrected);
    else
        computeRegressionStatistics(rows);
    traceStatistics(corrected);
}

template <class X, class Y, class W>
void TreeNode<X, Y, W>::computeClassificationStatistics(const RowList& rows, std::vector<W>& corrected)
{
    const std::size_t K = classProb_.size();
    IndexedClassWeightAccumulator<Y, W> weights(static_cast<unsigned>(K), y_, w_);
    IndexedClassCounter<Y> counter(static_cast<unsigned>(K), y_);
    // One pass over the rows for both: each row's class is read once.
    for (const unsigned r : rows) {
        weights(r);
        counter(r);
    }
    classProb_.assign(weights.sums_.begin(), weights.sums_.end());
    nodeProb_ = normalizeInPlace(classProb_);
    const auto counts = counter.counts();
    classCounts_.assign(counts.begin(), counts.end());
    std::size_t best = 0;
    for (std::size_t k = 1; k < K; ++k)
        if (classProb_[k] > classProb_[best]) best = k;
    nodeFit_ = static_cast<W>(best);
    corrected.assign(K, W(0));
    for (std::size_t k = 0; k < K; ++k) corrected[k] = nodeProb_ * classProb_[k];
    ZT_ASSERT(classificationCriterion_ != nullptr);
    classificationCriterion_->correctProbabilities(corrected, corrected);
    risk_ = classificationCriterion_->parent(corrected);
    W total = W(0);
    for (W c : corrected) total += c;
    correctedNodeProb_ = total;
}

template <class X, class Y, class W> void TreeNode<X, Y, W>::computeRegressionStatistics(const RowList& rows)
{
    classProb_[0] = W(1);
    classCounts_[0] = static_cast<Y>(nObs_);
    IndexedWeightSum<W> weightSum(w_);
    weightSum = std::for_each(rows.begin(), rows.end(), weightSum);
    nodeProb_ = weightSum.sum_;
    IndexedWeightedSum<Y, W> weighted(y_, w_);
    weighted = std::for_each(rows.begin(), rows.end(), weighted);
    nodeFit_ = weighted.sum_ / nodeProb_;
    correctedNodeProb_ = nodeProb_;
    risk_ = regressionOf(criteria())->parent(y_, w_, rows);
}

template <class X, class Y, class W> void TreeNode<X, Y, W>::traceStatistics(const std::vector<W>& corrected) const
{
    if (verbose_ == 0) return;
    kivPrintf("  NodeProb = %g\n", static_cast<double>(nodeProb_));
    kivPrintf("  Corrected NodeProb = %g\n", static_cast<double>(correctedNodeProb_));
    kivPrintf("  ClassProb: ");
    for (W p : classProb_) kivPrintf(" %g", static_cast<double>(p));
    kivPrintf("\n");
    if (isClassification(criteria())) {
        kivPrintf("  Corrected ClassProb: ");
        for (W c : corrected) kivPrintf(" %g", static_cast<double>(c));
        kivPrintf("\n");
    }
    kivPrintf("  NodeRisk = %g\n", static_cast<double>(risk_));
}

template <class X, class Y, class W>
KidRows TreeNode<X, Y, W>::split(const RowList& rows, unsigned minLeaf, unsigned minParent)
{
    std::vector<unsigned> selection;
    bool parallelSearch = true;
    if (!selectPredictors(minParent, selection, parallelSearch)) return KidRows();
    const MatrixView<X> view{x_, nRows_, nPredictors_};
    Rows sorted(view, rows, minLeaf, verbose_ > 1);
    Pool pool;
    return splitOn(rows, minLeaf, selection, parallelSearch, sorted, 0, pool);
}

template <class X, class Y, class W>
KidRows TreeNode<X, Y, W>::split(const RowList& rows, unsigned minLeaf, unsigned minParent, Rows& sorted,
                                 std::size_t node, Pool& pool)
{
    std::vector<unsigned> selection;
    bool parallelSearch = true;
    if (!selectPredictors(minParent, selection, parallelSearch)) return KidRows();
    return splitOn(rows, minLeaf, selection, parallelSearch, sorted, node, pool);
}

template <class X, class Y, class W>
bool TreeNode<X, Y, W>::selectPredictors(unsigned minParent, std::vector<unsigned>& selection,
                                         bool& parallelSearch) const
{
    if (!maySplit(minParent)) return false;
    parallelSearch = allowsParallelSearch(criteria());
    const unsigned D = nPredictors_;
    if (nVarToSample_ == D) {
        selection.resize(D);
        std::iota(selection.begin(), selection.end(), 0u);
        return true;
    }
    // Resolve the stream before any buffer of nVarToSample_ entries
    // exists: an empty handle must fail cleanly, not after a huge
    // allocation.
    if (stream_ == nullptr) throw jnutil::contextmgr::NullResourceException();
    randstream* stream = stream_->get();
    std::vector<double> drawn(nVarToSample_);
    stream->randkpermFcn(drawn.data(), nVarToSample_, static_cast<double>(D));
    selection.resize(nVarToSample_);
    for (std::size_t i = 0; i < drawn.size(); ++i) selection[i] = toUnsigned32(drawn[i]) - 1u;
    return true;
}

template <class X, class Y, class W> bool TreeNode<X, Y, W>::maySplit(unsigned minParent) const
{
    if (correctedNodeProb_ <= 0) return false;
    if (nObs_ < minParent) return false;
    const unsigned K = static_cast<unsigned>(classProb_.size());
    if (isClassification(criteria())) {
        unsigned empty = 0;
        for (Y c : classCounts_)
            if (c == Y(0)) ++empty;
        if (empty >= K - 1) return false;
    } else {
        if (risk_ < regressionTolerance_) return false;
    }
    return true;
}

template <class X, class Y, class W>
KidRows TreeNode<X, Y, W>::splitOn(const RowList& rows, unsigned minLeaf, const std::vector<unsigned>& selection,
                                   bool parallelSearch, Rows& sorted, std::size_t node, Pool& pool)
{
    ZT_ASSERT(minLeaf == sorted.minLeaf() && rows.size() == sorted.nodeSize(node));
    const bool surrogatesOn = surrogates_.maxSurrogates_ > 0;
    // Small nodes run their passes on the calling thread: the result is the
    // same, and scheduling would cost more than the work.
    const bool worthSpreading = static_cast<std::uint64_t>(rows.size()) * selection.size() >= kParallelPassWork;

    const typename Pool::Lease lease = pool.acquire();
    ColumnTable& table = *lease;
    table.reset(nPredictors_);
    describeColumns(table, selection, sorted, node);
    makeColumns(table, minLeaf, selection, surrogatesOn);
    searchColumns(table, parallelSearch, worthSpreading, pool);

    const ChosenColumn chosen = bestColumn(table);
    if (chosen.column == nullptr) return KidRows();
    KidRows kids = chosen.column->splitRows(false);
    if (kids.first.empty() || kids.second.empty()) return KidRows();
    if (!recordSplit(chosen)) return KidRows();
    sorted.mark(kids.first.data(), kids.first.data() + kids.first.size(), true);
    sorted.mark(kids.second.data(), kids.second.data() + kids.second.size(), false);

    if (!surrogatesOn) {
        if (!chosen.column->missingRows_.empty()) hasUnassignedMissing_ = true;
        return kids;
    }
    const W minP = smallerKidProbability(kids);
    if (minP <= 0) {
        unsplit();
        return KidRows();
    }
    findSurrogatesAndRouteMissing(table, rows, chosen, kids, minP, selection, worthSpreading, sorted);
    return kids;
}

template <class X, class Y, class W>
void TreeNode<X, Y, W>::describeColumns(ColumnTable& table, const std::vector<unsigned>& selection, Rows& sorted,
                                        std::size_t node) const
{
    for (unsigned j : selection) {
        const unsigned char flags = sorted.flags(node, j);
        if (!sorted.keepsInert() && (flags & Rows::kInert) != 0) continue;
        unsigned* rows = sorted.rows(j, node);
        const std::size_t n = sorted.nodeSize(node);
        const std::size_t np = sorted.presentCount(j, node);
        table.present[j] = RowRange(rows, np);
        table.missing[j] = RowSpan(rows + np, n - np);
        table.made[j] = 1;
    }
}

template <class X, class Y, class W>
void TreeNode<X, Y, W>::makeColumns(ColumnTable& table, unsigned minLeaf, const std::vector<unsigned>& selection,
                                    bool surrogatesOn) const
{
    const unsigned K = static_cast<unsigned>(classProb_.size());
    const MatrixView<X> view{x_, nRows_, nPredictors_};
    const Criteria criteria = this->criteria();
    for (unsigned j : selection) {
        if (table.made[j] == 0) continue;
        // The search without per-predictor lines reads the share of the
        // present rows when it reaches the column.
        table.columns[j] = table.column(table.active.size(), searchesInOneTask(), isCategorical_[j], view.column(j), y_,
                                        w_, nRows_, table.present[j], table.missing[j], K, minLeaf, risk_,
                                        correctedNodeProb_, &criteria, maxLevelsForExact_, algCat_, surrogatesOn,
                                        verbose_);
        table.active.push_back(j);
    }
}

template <class X, class Y, class W>
void TreeNode<X, Y, W>::searchColumns(ColumnTable& table, bool parallelSearch, bool worthSpreading, Pool& pool) const
{
    // Without per-predictor lines a column is divided and searched in one
    // task, while its rows are at hand.
    if (searchesInOneTask()) {
        const ColumnSearcher<X, Y, W> searcher{&table.columns, &pool.copies(), &pool.copyBudget()};
        runPass(table.active, searcher, parallelSearch && verbose_ == 0 && worthSpreading);
        return;
    }
    // A trace keeps the per-predictor lines in order: one thread.
    runPass(table.active, ColumnDivider<X, Y, W>{&table.columns, verbose_}, verbose_ == 0 && worthSpreading);
    runPass(table.active, ColumnSplitter<X, Y, W>{&table.columns, verbose_},
            parallelSearch && verbose_ == 0 && worthSpreading);
}

template <class X, class Y, class W> auto TreeNode<X, Y, W>::bestColumn(const ColumnTable& table) const -> ChosenColumn
{
    ChosenColumn chosen{nullptr, 0, std::numeric_limits<W>::lowest()};
    for (unsigned j : table.active) {
        Column* c = table.columns[j];
        if (c->gain_ > chosen.gain) chosen = ChosenColumn{c, j, c->gain_};
    }
    return chosen;
}

template <class X, class Y, class W> bool TreeNode<X, Y, W>::recordSplit(const ChosenColumn& chosen)
{
    const Column& c = *chosen.column;
    X cut = hostNaN<X>();
    if (c.cutPosition_ >= 0) {
        cut = c.cutPoint(false);
        // No separating midpoint: routing by a NaN cut would differ from this
        // division, so there is no split.
        if (hostIsNaN(static_cast<double>(cut))) return false;
    }
    cutPoint_ = cut;
    auto levels = c.cutCategories(false);
    leftCategories_ = std::move(levels.first);
    rightCategories_ = std::move(levels.second);
    cutVar_ = static_cast<int>(chosen.predictor);
    gain_ = chosen.gain;
    return true;
}

template <class X, class Y, class W> W TreeNode<X, Y, W>::smallerKidProbability(const KidRows& kids) const
{
    const unsigned K = static_cast<unsigned>(classProb_.size());
    const std::pair<W, W> sides = sideProbabilities(criteria(), K, y_, w_, kids.first, kids.second);
    const W pL = sides.first;
    const W pR = sides.second;
    const W minP = (pL <= pR ? pL : pR) / correctedNodeProb_;
    if (verbose_ > 3) kivPrintf("       minP=%g\n", static_cast<double>(minP));
    return minP;
}

template <class X, class Y, class W>
bool TreeNode<X, Y, W>::othersHaveMissing(const ColumnTable& table, const RowList& rows,
                                          const std::vector<unsigned>& selection, unsigned chosen,
                                          const Rows& sorted) const
{
    for (unsigned j : selection) {
        if (j == chosen) continue;
        if (table.made[j] != 0) {
            if (!table.missing[j].empty()) return true;
            continue;
        }
        if (!sorted.hasMissing(j)) continue;
        const X* x = x_ + static_cast<std::size_t>(nRows_) * j;
        for (unsigned r : rows)
            if (hostIsNaN(static_cast<double>(x[r]))) return true;
    }
    return false;
}

template <class X, class Y, class W>
void TreeNode<X, Y, W>::findSurrogatesAndRouteMissing(ColumnTable& table, const RowList& rows,
                                                      const ChosenColumn& chosen, KidRows& kids, W minP,
                                                      const std::vector<unsigned>& selection, bool worthSpreading,
                                                      Rows& sorted)
{
    // The rows missing the split value, in node order.
    RowList unassigned;
    if (!chosen.column->missingRows_.empty()) {
        const X* x = x_ + static_cast<std::size_t>(nRows_) * chosen.predictor;
        unassigned.reserve(chosen.column->missingRows_.size());
        for (unsigned r : rows)
            if (hostIsNaN(static_cast<double>(x[r]))) unassigned.push_back(r);
    }
    const bool anyMissing = othersHaveMissing(table, rows, selection, chosen.predictor, sorted);
    const KidMarks marks = sorted.marks();
    table.columns[chosen.predictor] = nullptr; // never its own surrogate
    surrogates_.find(table.columns, kids, minP, selection, worthSpreading, anyMissing, &marks);
    table.columns[chosen.predictor] = chosen.column;
    const std::size_t nLeft = kids.first.size();
    const std::size_t nRight = kids.second.size();
    surrogates_.assignMissing(unassigned, kids);
    sorted.mark(kids.first.data() + nLeft, kids.first.data() + kids.first.size(), true);
    sorted.mark(kids.second.data() + nRight, kids.second.data() + kids.second.size(), false);
    if (!unassigned.empty()) hasUnassignedMissing_ = true;
}

template <class X, class Y, class W> void TreeNode<X, Y, W>::unsplit()
{
    cutPoint_ = hostNaN<X>();
    std::vector<X>().swap(leftCategories_);
    std::vector<X>().swap(rightCategories_);
    cutVar_ = -1;
    gain_ = W(0);
    surrogates_.clear();
    hasUnassignedMissing_ = false;
}

// Compiled once, in TreeNode.cpp, for every element-type combination.
extern template class TreeNode<float, float, float>;
extern template class TreeNode<float, float, double>;
extern template class TreeNode<float, double, float>;
extern template class TreeNode<float, double, double>;
extern template class TreeNode<double, float, float>;
extern template class TreeNode<double, float, double>;
extern template class TreeNode<double, double, float>;
extern template class TreeNode<double, double, double>;

} // namespace zezirodatree
