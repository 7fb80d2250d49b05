// The record of one node of the tree being grown: copies of the data views
// and settings its split search needs, its statistics, its split and its
// surrogate splits.
#pragma once

#include "engine/GrowthSettings.h"
#include "engine/NodeStatistics.h"
#include "engine/SplitWorkspacePool.h"
#include "engine/SurrogateSplits.h"
#include "engine/criteria/ClassIndex.h"
#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/CriterionPair.h"
#include "engine/criteria/IndexedClassCounter.h"
#include "engine/criteria/IndexedClassWeightAccumulator.h"
#include "engine/criteria/KidRows.h"
#include "engine/criteria/MatrixView.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/SplitTask.h"
#include "engine/criteria/responseCenter.h"
#include "engine/runPass.h"
#include "host/Assert.h"
#include "host/HostServices.h"
#include "host/IntegerRule.h"
#include "host/TraceCapture.h"
#include "host/Tuning.h"
#include "host/forEachBlock.h"
#include "splits/numeric/ColumnSearcher.h"
#include "splits/numeric/ColumnSettings.h"
#include "splits/numeric/ColumnTrace.h"
#include "splits/numeric/IndexedColumn.h"
#include "splits/numeric/PresortedRows.h"

#include "calvora/kiv.h"
#include "calvora/randstream.h"

#include <tbb/parallel_invoke.h>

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
    using Task = SplitTask<Y, W>;
    using Column = IndexedColumn<X, Y, W>;
    using Rows = PresortedRows<X>;
    using Pool = SplitWorkspacePool<X, Y, W>;

    // The task is the criteria's (makeSplitTask); both must outlive the node.
    // The node copies the settings it reads; regressionTolerance is the
    // tree's, scaled to its root (the settings hold it as a share).
    TreeNode(const MatrixView<X>& view, const Y* y, const W* w, const bool* isCategorical, unsigned nClasses,
             const Criteria& criteria, const Task* task, const RowList& rows, int id, int parent,
             const GrowthSettings& settings, W regressionTolerance, const StreamHandle* stream);

    // The node's statistics from its own rows.
    void computeProbabilities(const RowList& rows);

    // The tests that end a split early, then the predictors to try: all of
    // them in order, or a sample drawn from the random stream. False when the
    // node is not split. Runs on the calling thread (it may draw from the
    // stream).
    bool selectPredictors(unsigned minParent, std::vector<unsigned>& selection, bool& parallelSearch) const;

    // The tests of selectPredictors that end a split early, from the node's
    // statistics alone: false for a node that will not be split.
    bool maySplit(unsigned minParent) const;

    // The split search over the selected predictors, the choice of the best
    // split, its cut and the routing of the missing rows, for node `node` of
    // the presorted rows (which hold this node's rows and know the same
    // minLeaf). Returns the rows of the two children, or two empty lists for
    // no split. Safe to run for several nodes of the same presorted rows at
    // once: it writes only this node's record, its own stretches of the rows
    // and its rows' marks. Marks the rows of the kids it returns.
    KidRows splitOn(const RowList& rows, unsigned minLeaf, const std::vector<unsigned>& selection, bool parallelSearch,
                    Rows& sorted, std::size_t node, Pool& pool);

    // Drops the node's split (for candidates beyond the tree's split budget).
    void unsplit();

    // Whether the node's split sends rows by two level lists: its predictor
    // is categorical (a node without a split has none).
    bool splitsByLevels() const { return cutVar_ >= 0 && isCategorical_[cutVar_]; }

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
    // A regression node's centre of its columns' sums (responseCenter).
    W responseCenter_ = W(0);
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
    const Task* task_;

private:
    // What the per-predictor tasks of one split search share, by predictor:
    // the present and missing rows, the table of columns the tasks see (the
    // chosen column leaves it during the surrogate search) and the columns.
    using ColumnTable = SplitWorkspace<X, Y, W>;

    // Whether the node prints its columns' lines (the per-predictor lines of
    // the division and split passes).
    bool tracesColumns() const { return verbose_ > 1; }

    // The column with the largest gain (the first of equal ones) and its
    // predictor; no column when no gain exceeds the lowest W.
    struct ChosenColumn {
        Column* column;
        unsigned predictor;
        W gain;
    };

    Criteria criteria() const { return Criteria(classificationCriterion_, regressionCriterion_); }

    // The statistics of computeProbabilities, by the task.
    void computeStatistics(const ClassificationTask<Y, W>& task, const RowList& rows);
    void computeStatistics(const RegressionTask<Y, W>& task, const RowList& rows);
    // corrected: the corrected class weights of a classification node.
    void traceStatistics(const std::vector<W>* corrected) const;
    void take(const NodeStatistics<W>& s);

    // The steps of splitOn. A predictor inert at the node gets no column:
    // it could neither split the node nor stand in for the split. The
    // columns read their present and missing rows in place, from the node's
    // stretches of the presorted rows.
    void describeColumns(ColumnTable& table, const std::vector<unsigned>& selection, const RowList& nodeRows,
                         Rows& sorted, std::size_t node) const;
    // A coded predictor's present and missing rows: the node's own, in node
    // order.
    void describeCodedColumn(ColumnTable& table, unsigned j, const RowList& rows, const Rows& sorted) const;
    // The node's responses and weights in node order, for the coded
    // predictors' searches.
    void gatherNodeResponses(ColumnTable& table, const RowList& rows) const;
    void makeColumns(ColumnTable& table, unsigned minLeaf, const std::vector<unsigned>& selection, bool surrogatesOn,
                     const RowList& nodeRows, const Rows& sorted) const;
    void searchColumns(ColumnTable& table, const std::vector<unsigned>& selection, const RowList& rows,
                       bool parallelSearch, bool worthSpreading, Pool& pool) const;
    // The lines of the division and split passes, predictor by predictor in
    // selection order, pass by pass: what each column's search kept, and the
    // lines of a predictor without a column, made here.
    void printColumnTraces(ColumnTable& table, const std::vector<unsigned>& selection, const RowList& rows) const;
    // What a predictor without a column prints in the making and the split
    // pass: the share of its present rows and the criterion scaled to them.
    void traceColumnless(unsigned j, const RowList& rows, std::string& making, std::string& head) const;
    ChosenColumn bestColumn(const ColumnTable& table) const;
    // Writes the chosen split into the record; false (nothing written) when
    // its cut cannot be placed.
    bool recordSplit(const ChosenColumn& chosen);
    // The probability of the smaller child over the node's; traced for the
    // surrogate search.
    W smallerKidProbability(const KidRows& kids, bool traced) const;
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
                            unsigned nClasses, const Criteria& criteria, const Task* task, const RowList& rows, int id,
                            int parent, const GrowthSettings& settings, W regressionTolerance,
                            const StreamHandle* stream)
    : x_(view.data), nRows_(view.nrows), nPredictors_(view.ncols), y_(y), w_(w), isCategorical_(isCategorical),
      maxLevelsForExact_(settings.maxLevelsForExact), algCat_(settings.algCat),
      classificationCriterion_(criteria.first), regressionCriterion_(criteria.second), id_(id), parent_(parent),
      classCounts_(nClasses, Y(0)), classProb_(nClasses, W(0)), cutPoint_(hostNaN<X>()), risk_(hostNaN<W>()),
      nVarToSample_(settings.nVarToSample), surrogates_(view, settings.maxSurrogates, settings.verbose),
      regressionTolerance_(regressionTolerance), stream_(stream), verbose_(settings.verbose), task_(task)
{
    ZT_ASSERT(hasCriterion(criteria) && task_ != nullptr);
    computeProbabilities(rows);
}

template <class X, class Y, class W> void TreeNode<X, Y, W>::computeProbabilities(const RowList& rows)
{
    nObs_ = static_cast<unsigned>(rows.size());
    withTask(*task_, [&](const auto& t) { computeStatistics(t, rows); });
}

template <class X, class Y, class W>
void TreeNode<X, Y, W>::computeStatistics(const ClassificationTask<Y, W>& task, const RowList& rows)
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
    const auto counts = counter.counts();
    classCounts_.assign(counts.begin(), counts.end());
    std::vector<W> corrected;
    take(classificationStatistics(task, classProb_, corrected));
    traceStatistics(&corrected);
}

template <class X, class Y, class W>
void TreeNode<X, Y, W>::computeStatistics(const RegressionTask<Y, W>& task, const RowList& rows)
{
    classProb_[0] = W(1);
    classCounts_[0] = static_cast<Y>(nObs_);
    take(regressionStatistics(task, y_, w_, rows));
    responseCenter_ = responseCenter(nodeFit_, risk_, nodeProb_);
    traceStatistics(nullptr);
}

template <class X, class Y, class W> void TreeNode<X, Y, W>::take(const NodeStatistics<W>& s)
{
    nodeFit_ = s.nodeFit;
    nodeProb_ = s.nodeProb;
    correctedNodeProb_ = s.correctedNodeProb;
    risk_ = s.risk;
}

template <class X, class Y, class W> void TreeNode<X, Y, W>::traceStatistics(const std::vector<W>* corrected) const
{
    if (verbose_ == 0) return;
    kivPrintf("  NodeProb = %g\n", static_cast<double>(nodeProb_));
    kivPrintf("  Corrected NodeProb = %g\n", static_cast<double>(correctedNodeProb_));
    kivPrintf("  ClassProb: ");
    for (W p : classProb_) kivPrintf(" %g", static_cast<double>(p));
    kivPrintf("\n");
    if (corrected != nullptr) {
        kivPrintf("  Corrected ClassProb: ");
        for (W c : *corrected) kivPrintf(" %g", static_cast<double>(c));
        kivPrintf("\n");
    }
    kivPrintf("  NodeRisk = %g\n", static_cast<double>(risk_));
}

template <class X, class Y, class W>
bool TreeNode<X, Y, W>::selectPredictors(unsigned minParent, std::vector<unsigned>& selection,
                                         bool& parallelSearch) const
{
    if (!maySplit(minParent)) return false;
    parallelSearch = task_->allowsParallelSearch();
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
    NodeStatistics<W> s;
    s.nodeFit = nodeFit_;
    s.nodeProb = nodeProb_;
    s.correctedNodeProb = correctedNodeProb_;
    s.risk = risk_;
    bool may = true;
    withTask(*task_, [&](const auto& t) {
        may = maySplitNode(t, s, classCounts_.data(), static_cast<unsigned>(classCounts_.size()), nObs_, minParent,
                           regressionTolerance_);
    });
    return may;
}

template <class X, class Y, class W>
KidRows TreeNode<X, Y, W>::splitOn(const RowList& rows, unsigned minLeaf, const std::vector<unsigned>& selection,
                                   bool parallelSearch, Rows& sorted, std::size_t node, Pool& pool)
{
    ZT_ASSERT(minLeaf == sorted.minLeaf() && rows.size() == sorted.nodeSize(node));
    const bool surrogatesOn = surrogates_.maxSurrogates_ > 0;
    // Small nodes run their passes on the calling thread: the result is the
    // same, and scheduling would cost more than the work.
    const bool worthSpreading = static_cast<std::uint64_t>(rows.size()) * selection.size() >= tuning::kParallelWork;

    const typename Pool::Lease lease = pool.acquire();
    ColumnTable& table = *lease;
    table.reset(nPredictors_);
    describeColumns(table, selection, rows, sorted, node);
    makeColumns(table, minLeaf, selection, surrogatesOn, rows, sorted);
    searchColumns(table, selection, rows, parallelSearch, worthSpreading, pool);
    for (unsigned j : table.active)
        if (table.columns[j]->constant()) sorted.markConstant(node, j);

    const ChosenColumn chosen = bestColumn(table);
    if (chosen.column == nullptr) return KidRows();
    KidRows kids = chosen.column->splitRows(false);
    if (kids.first.empty() || kids.second.empty()) return KidRows();
    if (!recordSplit(chosen)) return KidRows();
    // A kid without weight has no class probabilities: its side's weight in
    // the search was only what rounding left of the node's minus the other
    // side's. Such a split is abandoned, with surrogates or without.
    const W minP = smallerKidProbability(kids, surrogatesOn);
    if (minP <= 0) {
        unsplit();
        return KidRows();
    }
    sorted.mark(kids.first.data(), kids.first.data() + kids.first.size(), true);
    sorted.mark(kids.second.data(), kids.second.data() + kids.second.size(), false);

    if (!surrogatesOn) {
        if (!chosen.column->missingRows_.empty()) hasUnassignedMissing_ = true;
        return kids;
    }
    findSurrogatesAndRouteMissing(table, rows, chosen, kids, minP, selection, parallelSearch && worthSpreading, sorted);
    return kids;
}

template <class X, class Y, class W>
void TreeNode<X, Y, W>::describeColumns(ColumnTable& table, const std::vector<unsigned>& selection,
                                        const RowList& nodeRows, Rows& sorted, std::size_t node) const
{
    for (unsigned j : selection) sorted.prefetchEnds(node, j);
    for (unsigned j : selection) {
        if (sorted.inert(node, j)) continue;
        table.made[j] = 1;
        if (sorted.isCoded(j)) {
            describeCodedColumn(table, j, nodeRows, sorted);
            continue;
        }
        unsigned* rows = sorted.rows(j, node);
        const std::size_t n = sorted.nodeSize(node);
        const std::size_t np = sorted.presentCount(j, node);
        table.present[j] = RowRange(rows, np);
        table.missing[j] = RowSpan(rows + np, n - np);
    }
}

template <class X, class Y, class W>
void TreeNode<X, Y, W>::describeCodedColumn(ColumnTable& table, unsigned j, const RowList& rows,
                                            const Rows& sorted) const
{
    if (!sorted.hasMissing(j)) {
        table.present[j] = RowRange(rows);
        table.missing[j] = RowSpan();
        return;
    }
    // The present rows, then the missing ones, each in node order.
    const unsigned char* codes = sorted.codes(j);
    const std::size_t stride = sorted.codeStride();
    RowList& list = table.codedRows[j];
    list.resize(rows.size());
    std::size_t np = 0;
    std::size_t nm = rows.size();
    for (const unsigned r : rows) {
        if (codes[r * stride] == Rows::kMissingCode)
            list[--nm] = r;
        else
            list[np++] = r;
    }
    std::reverse(list.begin() + static_cast<std::ptrdiff_t>(np), list.end());
    table.present[j] = RowRange(list.data(), np);
    table.missing[j] = RowSpan(list.data() + np, rows.size() - np);
}

template <class X, class Y, class W>
void TreeNode<X, Y, W>::gatherNodeResponses(ColumnTable& table, const RowList& rows) const
{
    const std::size_t n = rows.size();
    table.nodeY.resize(n);
    table.nodeW.resize(n);
    Y* ny = table.nodeY.data();
    W* nw = table.nodeW.data();
    forEachBlock(n, [&](std::size_t, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const unsigned r = rows[i];
            ny[i] = y_[r];
            nw[i] = w_[r];
        }
    });
}

template <class X, class Y, class W>
void TreeNode<X, Y, W>::makeColumns(ColumnTable& table, unsigned minLeaf, const std::vector<unsigned>& selection,
                                    bool surrogatesOn, const RowList& nodeRows, const Rows& sorted) const
{
    const unsigned K = static_cast<unsigned>(classProb_.size());
    const MatrixView<X> view{x_, nRows_, nPredictors_};
    const Criteria criteria = this->criteria();
    ColumnSettings settings;
    settings.minLeaf = minLeaf;
    settings.maxLevelsForExact = maxLevelsForExact_;
    settings.algCat = algCat_;
    settings.verbose = verbose_;
    for (unsigned j : selection) {
        if (table.made[j] == 0) continue;
        ColumnCodes<X, Y, W> codes;
        if (sorted.isCoded(j)) {
            codes.codes = sorted.codes(j);
            codes.stride = sorted.codeStride();
            codes.levels = sorted.levels(j).data();
            codes.nLevels = static_cast<unsigned>(sorted.levels(j).size());
            // Whose present rows are all the node's reads their responses
            // and weights in node order.
            if (!sorted.hasMissing(j)) {
                if (table.nodeY.empty()) gatherNodeResponses(table, nodeRows);
                codes.nodeY = table.nodeY.data();
                codes.nodeW = table.nodeW.data();
            }
        }
        // The search reads the share of the present rows when it reaches
        // the column, from its copies.
        Column* c = table.column(table.active.size(), true, codes, isCategorical_[j], view.column(j), y_, w_, nRows_,
                                 table.present[j], table.missing[j], K, risk_, correctedNodeProb_, responseCenter_,
                                 &criteria, task_, surrogatesOn, settings);
        c->trace().setKept(tracesColumns());
        table.columns[j] = c;
        table.active.push_back(j);
    }
}

template <class X, class Y, class W>
void TreeNode<X, Y, W>::searchColumns(ColumnTable& table, const std::vector<unsigned>& selection, const RowList& rows,
                                      bool parallelSearch, bool worthSpreading, Pool& pool) const
{
    // Each column is divided and searched in one task, while its rows are at
    // hand. A trace keeps the lines of each pass in selection order: one
    // thread, and the columns' lines printed pass by pass once all are done
    // (or the search failed).
    const ColumnSearcher<X, Y, W> searcher{&table.columns, &pool.copies(), &pool.copyBudget()};
    try {
        runPass(table.active, searcher, parallelSearch && verbose_ == 0 && worthSpreading);
    } catch (...) {
        printColumnTraces(table, selection, rows);
        throw;
    }
    printColumnTraces(table, selection, rows);
}

template <class X, class Y, class W>
void TreeNode<X, Y, W>::printColumnTraces(ColumnTable& table, const std::vector<unsigned>& selection,
                                          const RowList& rows) const
{
    if (!tracesColumns()) return;
    const std::size_t n = selection.size();
    std::vector<std::string> making(n), heads(n);
    for (std::size_t i = 0; i < n; ++i)
        if (table.made[selection[i]] == 0) traceColumnless(selection[i], rows, making[i], heads[i]);
    auto text = [&](std::size_t i, ColumnTrace::Phase phase) -> const std::string& {
        static const std::string none;
        const Column* c = table.columns[selection[i]];
        if (c != nullptr) return c->trace().text(phase);
        return phase == ColumnTrace::making ? making[i] : phase == ColumnTrace::head ? heads[i] : none;
    };
    for (std::size_t i = 0; i < n; ++i) tracef("%s", text(i, ColumnTrace::making).c_str());
    for (std::size_t i = 0; i < n; ++i) {
        tracef("Dividing variable %i...\n", static_cast<int>(selection[i]));
        tracef("%s", text(i, ColumnTrace::division).c_str());
    }
    for (std::size_t i = 0; i < n; ++i) {
        tracef("Splitting on variable %i...\n", static_cast<int>(selection[i]));
        tracef("%s", text(i, ColumnTrace::head).c_str());
        tracef("%s", text(i, ColumnTrace::body).c_str());
    }
    for (unsigned j : table.active) table.columns[j]->trace().clear();
}

template <class X, class Y, class W>
void TreeNode<X, Y, W>::traceColumnless(unsigned j, const RowList& rows, std::string& making, std::string& head) const
{
    if (verbose_ <= 2) return;
    const X* x = x_ + static_cast<std::size_t>(nRows_) * j;
    RowList present;
    for (unsigned r : rows)
        if (!hostIsNaN(static_cast<double>(x[r]))) present.push_back(r);
    W pNotnan = correctedNodeProb_;
    W critParent = risk_;
    if (present.size() < rows.size()) {
        const unsigned K = static_cast<unsigned>(classProb_.size());
        withTask(*task_, [&](const auto& t) { pNotnan = t.totalProbability(K, y_, w_, present); });
        appendf(making, "pParent = %g   Pnotnan = %g\n", static_cast<double>(correctedNodeProb_),
                static_cast<double>(pNotnan));
        critParent = (pNotnan / correctedNodeProb_) * risk_;
    }
    if (pNotnan > 0) appendf(head, "critParent_ = %g\n", static_cast<double>(critParent));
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
    if (!c.isCategorical_) {
        cut = c.cutPoint(false);
        // No separating midpoint (or no division at all): routing by a NaN
        // cut would differ from this division, so there is no split.
        if (hostIsNaN(static_cast<double>(cut))) return false;
    }
    auto levels = c.cutCategories(false);
    // A categorical column whose search kept no level lists has no split.
    if (c.isCategorical_ && levels.first.empty()) return false;
    cutPoint_ = cut;
    leftCategories_ = std::move(levels.first);
    rightCategories_ = std::move(levels.second);
    cutVar_ = static_cast<int>(chosen.predictor);
    gain_ = chosen.gain;
    return true;
}

template <class X, class Y, class W> W TreeNode<X, Y, W>::smallerKidProbability(const KidRows& kids, bool traced) const
{
    const unsigned K = static_cast<unsigned>(classProb_.size());
    W pL = W(0);
    W pR = W(0);
    // Two kids of many rows are summed side by side, each in its own order.
    const bool many = kids.first.size() + kids.second.size() >= tuning::kParallelRows;
    withTask(*task_, [&](const auto& t) {
        if (many && verbose_ == 0 && task_->allowsParallelSearch()) {
            tbb::parallel_invoke([&] { pL = t.totalProbability(K, y_, w_, kids.first); },
                                 [&] { pR = t.totalProbability(K, y_, w_, kids.second); });
            return;
        }
        const std::pair<W, W> sides = t.sideProbabilities(K, y_, w_, kids.first, kids.second);
        pL = sides.first;
        pR = sides.second;
    });
    const W minP = (pL <= pR ? pL : pR) / correctedNodeProb_;
    if (traced && verbose_ > 3) kivPrintf("       minP=%g\n", static_cast<double>(minP));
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
    // The trace names every selected predictor but the split's own, also
    // those without a column.
    std::vector<unsigned char> listedOnly;
    if (verbose_ > 2) {
        listedOnly.assign(nPredictors_, 0);
        for (unsigned j : selection)
            if (j != chosen.predictor && table.made[j] == 0) listedOnly[j] = 1;
    }
    table.columns[chosen.predictor] = nullptr; // never its own surrogate
    surrogates_.find(table.columns, kids, minP, selection, worthSpreading, anyMissing, &marks,
                     listedOnly.empty() ? nullptr : &listedOnly);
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
