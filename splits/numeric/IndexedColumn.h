// One predictor seen through the observations of one node while that node
// looks for its split: the present rows sorted by value, the missing rows,
// the candidate divisions, the best split and the surrogate split. What
// depends on the predictor's kind is done by its kind (NumericColumnKind,
// NominalColumnKind, and the coded CodedNumericKind, CodedNominalKind),
// chosen when the column is made for a node and holding the state only it
// uses; what depends on the task, by the task (withTask). The search's steps
// around the walk over the candidates are the column's, once for all kinds.
#pragma once

#include "engine/criteria/CandidateStatus.h"
#include "engine/criteria/ClassIndex.h"
#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/CriterionPair.h"
#include "engine/criteria/KidMarks.h"
#include "engine/criteria/KidRows.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/RowRange.h"
#include "engine/criteria/RowSpan.h"
#include "engine/criteria/SplitCriterionEvaluator.h"
#include "engine/criteria/SplitTask.h"
#include "host/Assert.h"
#include "host/HostServices.h"
#include "host/Tuning.h"
#include "splits/numeric/ColumnCodes.h"
#include "splits/numeric/ColumnKind.h"
#include "splits/numeric/ColumnSettings.h"
#include "splits/numeric/ColumnTrace.h"
#include "splits/numeric/CopyBudget.h"
#include "splits/numeric/DistinctMidpoint.h"
#include "splits/numeric/SurrogateResult.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class IndexedColumn {
public:
    using Criteria = CriterionPair<Y, W>;
    using Task = SplitTask<Y, W>;
    using LevelPair = std::pair<std::vector<X>, std::vector<X>>;

    // The present rows sorted by value and the missing rows are borrowed and
    // must outlive the column; so must the criteria and the task, which is
    // the criteria's (makeSplitTask). With deferPnotnan the share of the
    // present rows waits for search, which reads it from the search's copies.
    // A coded predictor's present rows are in node order (codes). The
    // settings are copied.
    IndexedColumn(bool isCategorical, const X* x, const Y* y, const W* w, unsigned nObs, RowRange sortedRows,
                  RowSpan missingRows, unsigned nClasses, W critParent, W nodeProbability, W responseCenter,
                  const Criteria* criteria, const Task* task, bool surrogatesOn, const ColumnSettings& settings,
                  bool deferPnotnan = false, ColumnCodes<X, Y, W> codes = ColumnCodes<X, Y, W>());

    IndexedColumn(const IndexedColumn&) = delete;
    IndexedColumn& operator=(const IndexedColumn&) = delete;

    // Makes this column what the constructor with the same arguments makes,
    // keeping the capacity of its tables: a column object serves one node
    // after another.
    void assign(bool isCategorical, const X* x, const Y* y, const W* w, unsigned nObs, RowRange sortedRows,
                RowSpan missingRows, unsigned nClasses, W critParent, W nodeProbability, W responseCenter,
                const Criteria* criteria, const Task* task, bool surrogatesOn, const ColumnSettings& settings,
                bool deferPnotnan = false, ColumnCodes<X, Y, W> codes = ColumnCodes<X, Y, W>());

    // Scales the node's criterion to the present rows, by their share of the
    // node's probability.
    void computePnotnan();

    // The candidates of the split, built once: the numeric divisions or the
    // level groups. The steps divide, findBestSplit come to what search
    // finds, which makes the candidates as it scores them (again after a
    // divide) and keeps a numeric column's divisions only for a surrogate
    // search.
    void divide();

    // The positions of the sorted present rows after which a cut may fall
    // (DivisionWalk).
    void divideNumeric();

    // The level groups of a categorical column; fewer than two levels leave
    // them empty and the column offers no split.
    void divideCategorical();
    void groupLevelsClassification(const RowList& distinctRows);
    void groupLevelsRegression(const RowList& distinctRows);

    // The best split of the candidates divide() made, by the search's steps.
    void findBestSplit();

    // The smallest criterion over the numeric divisions (the first minimum
    // wins), or the largest finite W when none yields a value.
    W findNumericSplitWithBestGain(const std::vector<W>& classTotals);

    // The best split of the level groups by the methods the column's
    // settings select; sets leftLevels_ and rightLevels_.
    W findNominalSplitWithBestGain(const std::vector<W>& parentClassWeights);

    // The cut of the best split or of the surrogate: the midpoint between the
    // value at the division and the next value it can be separated from; NaN
    // when there is none.
    X cutPoint(bool surrogate) const;

    LevelPair cutCategories(bool surrogate) const;

    // Divides the present rows by the best split (or the surrogate split)
    // as the rows are routed (numericSide, levelSide); the missing rows are
    // in neither list.
    KidRows splitRows(bool surrogate) const;

    RowList missingRows() const { return RowList(missingRows_.begin(), missingRows_.end()); }

    // How well a split on this predictor reproduces the node's split. The
    // kids are ascending by row when any column of the node has missing
    // rows. `marks`, when given, tell each row's kid (for every row of the
    // kids) and spare building masks over all observations.
    SurrogateResult<W> findSurrogate(const KidRows& kids, W minP, const KidMarks* marks = nullptr);

    // The best numeric surrogate cut and its direction; the lowest W when no
    // division has a positive association. Only the kids' rows present here
    // count, whether or not the kids hold the others.
    W findNumericSurrogate(const KidRows& kids, W pL, W pR, W minP, const KidMarks* marks = nullptr);

    // The nominal surrogate: each level goes with the kid in which its rows
    // weigh more (the left one on a tie), the largest agreement any
    // assignment of single levels can reach; the result is the association
    // of that split with the node's split.
    W findNominalSurrogate(const KidRows& kids, W minP);

    // Copies of the present rows' values in value order, reused from column
    // to column by one thread.
    struct Copies {
        ScalableVector<X> x;
        ScalableVector<Y> y;
        ScalableVector<W> w;
        RowList identity;
    };
    // Columns of at most this many present rows are searched on the thread's
    // copies, which then stay within a few megabytes a thread; larger ones
    // on copies of their own while the node's budget allows.
    static constexpr std::size_t kMostCopied = std::size_t(1) << 17;

    // Where one search reads its copies: the thread's (columns of at most
    // kMostCopied present rows), copies of the column's own while the budget
    // allows, or none (the search reads the data in place). Gives back to the
    // budget what it took, however the search ends.
    class CopyLease {
    public:
        // With bytes > 0, copies of the lease's own for n rows, bytes taken
        // from the budget.
        CopyLease(Copies* copies, CopyBudget* budget, std::size_t bytes, std::size_t n)
            : copies_(copies), budget_(budget), bytes_(bytes)
        {
            if (bytes_ == 0) return;
            try {
                fit(own_, n);
            } catch (...) {
                budget_->giveBack(bytes_);
                throw;
            }
        }
        CopyLease(const CopyLease&) = delete;
        CopyLease& operator=(const CopyLease&) = delete;
        ~CopyLease()
        {
            if (bytes_ > 0) budget_->giveBack(bytes_);
        }
        // Null when the search reads the data in place; else room for the
        // column's present rows.
        Copies* copies() const { return bytes_ > 0 ? &own_ : copies_; }

        // Makes room for n rows in c.
        static void fit(Copies& c, std::size_t n)
        {
            if (c.x.size() < n) {
                c.x.resize(n);
                c.y.resize(n);
                c.w.resize(n);
            }
            const std::size_t had = c.identity.size();
            if (had < n) {
                c.identity.resize(n);
                for (std::size_t i = had; i < n; ++i) c.identity[i] = static_cast<unsigned>(i);
            }
        }

    private:
        Copies* copies_;
        CopyBudget* budget_;
        std::size_t bytes_;
        mutable Copies own_;
    };

    // The node's search of this column: its candidates and the best of them,
    // whatever the trace level, on copies of the present rows' values in
    // value order where the kind reads them (the same values in the same
    // order as the data, so the same result); the copies are not kept.
    void search(Copies* threadCopies, CopyBudget* budget = nullptr);
    // Whether search reads copies of the present rows (else it needs none).
    bool readsCopies() const { return kind_->readsCopies(); }

    // The column's trace texts, for the node to print (kept mode) or printed
    // at the end of each step (direct mode, the default).
    ColumnTrace& trace() { return trace_; }
    const ColumnTrace& trace() const { return trace_; }
    // Whether the last search found a single value among the present rows
    // (a coded predictor: then it is as constant in every descendant).
    bool constant() const { return kind_->constant(); }

    const Task& task() const { return *task_; }

    // Where the searches read the present rows in value order: the data
    // through the sorted rows, or copies through an identity list.
    struct SortedView {
        const unsigned* rows;
        const X* x;
        const Y* y;
        const W* w;
    };
    const SortedView& sortedView() const { return sorted_; }

    // The search's share of the present rows, when it waited for the
    // search: from the rows (or the copies' totals), or from the class
    // totals of the present rows that a coded kind summed.
    void settlePnotnan()
    {
        if (pNotnanPending_) computePnotnan();
    }
    void settlePnotnan(const std::vector<W>& classTotals)
    {
        if (pNotnanPending_) setPnotnan(classTotals);
    }

    // The class totals of the present rows (in the order the search reads
    // them) and their sum.
    W presentClassTotals(std::vector<W>& totals) const;

    // Members, in the order assign sets them.
    bool isCategorical_;
    unsigned nObs_;
    const X* x_;
    const Y* y_;
    const W* w_;
    RowRange sortedRows_;
    // Sorted into ascending order by the surrogate search.
    RowSpan missingRows_;
    ScalableVector<unsigned> divisions_;
    ScalableVector<std::vector<X>> levelGroups_;
    ScalableVector<std::vector<unsigned>> groupClassCounts_;
    ScalableVector<std::vector<W>> groupClassWeights_;
    ScalableVector<std::vector<unsigned>> classGroupOrder_;
    unsigned nClasses_;
    unsigned minLeaf_;
    W critParent_;
    W pParent_;
    W pNotnan_;
    // The centre about which a regression's sums are taken (the node's
    // responseCenter; not used by classification).
    W responseCenter_;
    Criteria criteria_;
    W gain_;
    W surrogateGain_;
    int cutPosition_ = -1;
    int surrogateCutPosition_ = -1;
    std::vector<X> leftLevels_;
    std::vector<X> rightLevels_;
    std::vector<X> surrogateLeftLevels_;
    std::vector<X> surrogateRightLevels_;
    int surrogateDirection_ = 0;
    unsigned maxLevelsForExact_;
    unsigned algCat_;
    bool surrogatesOn_;
    unsigned verbose_;

private:
    // The kind of the predictor, made on its first use by this column object
    // and kept, with its tables, from node to node.
    void selectKind(bool isCategorical, const ColumnCodes<X, Y, W>& codes);
    template <class Kind> Kind& kindIn(std::unique_ptr<ColumnKind<X, Y, W>>& slot)
    {
        if (slot == nullptr) slot = std::make_unique<Kind>();
        return static_cast<Kind&>(*slot);
    }
    NumericColumnKind<X, Y, W>& numericKind() { return kindIn<NumericColumnKind<X, Y, W>>(kinds_[0]); }
    NominalColumnKind<X, Y, W>& nominalKind() { return kindIn<NominalColumnKind<X, Y, W>>(kinds_[1]); }
    CodedNumericKind<X, Y, W>& codedNumericKind() { return kindIn<CodedNumericKind<X, Y, W>>(kinds_[2]); }
    CodedNominalKind<X, Y, W>& codedNominalKind() { return kindIn<CodedNominalKind<X, Y, W>>(kinds_[3]); }

    // pNotnan_ (and the criterion scaled to it) from the present rows' class
    // totals, for a search that has them already.
    void setPnotnan(const std::vector<W>& classTotals);

    // The copies the search of this column reads, sized for its present
    // rows, and their filling.
    CopyLease leaseCopies(Copies& threadCopies, CopyBudget* budget) const;
    // The copies, and with them the class totals of the present rows in
    // value order (totals_, as presentClassTotals sums them).
    void gatherCopies(Copies& copies);
    template <class Task> void gatherCopiesWith(const Task& task, Copies& copies)
    {
        const std::size_t n = sortedRows_.size();
        const unsigned* s = sortedRows_.data();
        X* cx = copies.x.data();
        Y* cy = copies.y.data();
        W* cw = copies.w.data();
        totals_.assign(totalsStride(task), W(0));
        W* totals = totals_.data();
        for (std::size_t i = 0; i < n; ++i) {
            if (i + tuning::kPrefetchDistance < n) {
                const unsigned ahead = s[i + tuning::kPrefetchDistance];
                __builtin_prefetch(x_ + ahead);
                __builtin_prefetch(y_ + ahead);
                __builtin_prefetch(w_ + ahead);
            }
            const unsigned r = s[i];
            const Y y = y_[r];
            const W w = w_[r];
            cx[i] = x_[r];
            cy[i] = y;
            cw[i] = w;
            totals[totalsSlot(task, y)] += w;
        }
    }
    unsigned totalsStride(const ClassificationTask<Y, W>&) const { return nClasses_; }
    unsigned totalsStride(const RegressionTask<Y, W>&) const { return 1; }
    static unsigned totalsSlot(const ClassificationTask<Y, W>&, Y y) { return classOf(y); }
    static unsigned totalsSlot(const RegressionTask<Y, W>&, Y) { return 0; }

    // The steps of search and of findBestSplit (`divided`: over the
    // candidates divide() made), their trace left for the step that calls
    // them: what every kind does around the walk over its candidates.
    void searchSteps(bool divided);

    // Enough present rows, and divisions or level groups to try.
    bool hasCandidateDivisions() const;

    // The gain of the surrogate's own split of the rows it routes, into
    // surrogateGain_; false when the split has no cut or an empty side.
    bool measureSurrogateGain();

    void traceCritParent();
    void traceClassTotals(const std::vector<W>& totals);
    void traceKidSizes(std::size_t nLeft, std::size_t nRight) const;
    void traceSideProbabilities(W pL, W pR) const;

    const Task* task_ = nullptr;
    // The kinds this column object has served (numeric, categorical, coded
    // numeric, coded categorical), and the one of its node.
    std::unique_ptr<ColumnKind<X, Y, W>> kinds_[4];
    ColumnKind<X, Y, W>* kind_ = nullptr;
    // Whether the predictor is coded (ColumnCodes) at this node.
    bool coded_ = false;
    ColumnTrace trace_;
    SortedView sorted_;
    bool pNotnanPending_ = false;
    // Whether totals_ holds the present rows' class totals from the copies.
    bool totalsGathered_ = false;
    // Kept from search to search: the class sums and their correction.
    std::vector<W> totals_;
    std::vector<W> corrected_;
};

} // namespace zezirodatree

#include "splits/numeric/CodedNominalKind.h"
#include "splits/numeric/CodedNumericKind.h"
#include "splits/numeric/NominalColumnKind.h"
#include "splits/numeric/NumericColumnKind.h"

namespace zezirodatree {

template <class X, class Y, class W>
IndexedColumn<X, Y, W>::IndexedColumn(bool isCategorical, const X* x, const Y* y, const W* w, unsigned nObs,
                                      RowRange sortedRows, RowSpan missingRows, unsigned nClasses, W critParent,
                                      W nodeProbability, W responseCenter, const Criteria* criteria, const Task* task,
                                      bool surrogatesOn, const ColumnSettings& settings, bool deferPnotnan,
                                      ColumnCodes<X, Y, W> codes)
{
    // One body for both: a new column's tables are empty, so assign's
    // clearing leaves them as a fresh column has them.
    assign(isCategorical, x, y, w, nObs, sortedRows, missingRows, nClasses, critParent, nodeProbability, responseCenter,
           criteria, task, surrogatesOn, settings, deferPnotnan, codes);
}

template <class X, class Y, class W>
void IndexedColumn<X, Y, W>::assign(bool isCategorical, const X* x, const Y* y, const W* w, unsigned nObs,
                                    RowRange sortedRows, RowSpan missingRows, unsigned nClasses, W critParent,
                                    W nodeProbability, W responseCenter, const Criteria* criteria, const Task* task,
                                    bool surrogatesOn, const ColumnSettings& settings, bool deferPnotnan,
                                    ColumnCodes<X, Y, W> codes)
{
    isCategorical_ = isCategorical;
    nObs_ = nObs;
    x_ = x;
    y_ = y;
    w_ = w;
    sortedRows_ = sortedRows;
    missingRows_ = missingRows;
    divisions_.clear();
    levelGroups_.clear();
    groupClassCounts_.clear();
    groupClassWeights_.clear();
    classGroupOrder_.clear();
    nClasses_ = nClasses;
    minLeaf_ = settings.minLeaf;
    critParent_ = critParent;
    pParent_ = nodeProbability;
    pNotnan_ = nodeProbability;
    responseCenter_ = responseCenter;
    criteria_ = *criteria;
    gain_ = std::numeric_limits<W>::lowest();
    surrogateGain_ = std::numeric_limits<W>::lowest();
    cutPosition_ = -1;
    surrogateCutPosition_ = -1;
    leftLevels_.clear();
    rightLevels_.clear();
    surrogateLeftLevels_.clear();
    surrogateRightLevels_.clear();
    surrogateDirection_ = 0;
    maxLevelsForExact_ = settings.maxLevelsForExact;
    algCat_ = settings.algCat;
    surrogatesOn_ = surrogatesOn;
    verbose_ = settings.verbose;
    task_ = task;
    selectKind(isCategorical, codes);
    ZT_ASSERT(hasCriterion(criteria_) && task_ != nullptr);
    trace_.clear();
    sorted_ = SortedView{sortedRows_.data(), x_, y_, w_};
    pNotnanPending_ = deferPnotnan;
    if (!deferPnotnan) computePnotnan();
    trace_.endStep();
}

template <class X, class Y, class W>
void IndexedColumn<X, Y, W>::selectKind(bool isCategorical, const ColumnCodes<X, Y, W>& codes)
{
    coded_ = codes.coded();
    if (isCategorical && coded_) {
        codedNominalKind().setCodes(codes);
        kind_ = &codedNominalKind();
    } else if (isCategorical) {
        kind_ = &nominalKind();
    } else if (coded_) {
        codedNumericKind().setCodes(codes);
        kind_ = &codedNumericKind();
    } else {
        kind_ = &numericKind();
    }
    kind_->startNode();
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::computePnotnan()
{
    if (totalsGathered_) {
        setPnotnan(totals_);
        return;
    }
    pNotnanPending_ = false;
    if (missingRows_.empty()) return;
    const SortedView& v = sorted_;
    const RowRange present(v.rows, sortedRows_.size());
    withTask(*task_,
             [&](const auto& t) { pNotnan_ = t.totalProbability(nClasses_, v.y, v.w, present, totals_, corrected_); });
    if (verbose_ > 2)
        trace_.print(ColumnTrace::making, "pParent = %g   Pnotnan = %g\n", static_cast<double>(pParent_),
                     static_cast<double>(pNotnan_));
    critParent_ = (pNotnan_ / pParent_) * critParent_;
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::setPnotnan(const std::vector<W>& classTotals)
{
    pNotnanPending_ = false;
    if (missingRows_.empty()) return;
    withTask(*task_, [&](const auto& t) { pNotnan_ = t.totalProbabilityOf(classTotals, corrected_); });
    if (verbose_ > 2)
        trace_.print(ColumnTrace::making, "pParent = %g   Pnotnan = %g\n", static_cast<double>(pParent_),
                     static_cast<double>(pNotnan_));
    critParent_ = (pNotnan_ / pParent_) * critParent_;
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::divide()
{
    if (sortedRows_.size() >= 2 * static_cast<std::size_t>(minLeaf_)) kind_->divide(*this);
    trace_.endStep();
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::divideNumeric()
{
    NumericColumnKind<X, Y, W>::divideNumeric(*this);
}

// A coded column has no sorted rows to group: it is divided by its kind.
template <class X, class Y, class W> void IndexedColumn<X, Y, W>::divideCategorical()
{
    if (coded_) {
        kind_->divide(*this);
        return;
    }
    NominalColumnKind<X, Y, W>::divideCategorical(*this);
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::groupLevelsClassification(const RowList& distinctRows)
{
    ZT_ASSERT(!coded_);
    NominalColumnKind<X, Y, W>::groupLevelsClassification(*this, distinctRows);
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::groupLevelsRegression(const RowList& distinctRows)
{
    ZT_ASSERT(!coded_);
    NominalColumnKind<X, Y, W>::groupLevelsRegression(*this, distinctRows);
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::findBestSplit()
{
    searchSteps(true);
    trace_.endStep();
}

template <class X, class Y, class W>
W IndexedColumn<X, Y, W>::findNumericSplitWithBestGain(const std::vector<W>& classTotals)
{
    if (coded_) return codedNumericKind().scoreDivisions(*this, classTotals);
    return numericKind().findNumericSplitWithBestGain(*this, classTotals);
}

template <class X, class Y, class W>
W IndexedColumn<X, Y, W>::findNominalSplitWithBestGain(const std::vector<W>& parentClassWeights)
{
    if (coded_) return codedNominalKind().findLevelSplit(*this, parentClassWeights);
    return NominalColumnKind<X, Y, W>::findNominalSplitWithBestGain(*this, parentClassWeights);
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::search(Copies* threadCopies, CopyBudget* budget)
{
    const CopyLease lease = threadCopies != nullptr ? leaseCopies(*threadCopies, budget)
                                                    : CopyLease(nullptr, nullptr, 0, 0);
    Copies* copies = lease.copies();
    if (copies != nullptr) {
        gatherCopies(*copies);
        sorted_ = SortedView{copies->identity.data(), copies->x.data(), copies->y.data(), copies->w.data()};
    }
    searchSteps(false);
    sorted_ = SortedView{sortedRows_.data(), x_, y_, w_};
    totalsGathered_ = false;
    trace_.endStep();
}

// The trace lines come out as each kind's steps print them: the head holds the
// parent criterion, the candidates and the class totals.
template <class X, class Y, class W> void IndexedColumn<X, Y, W>::searchSteps(bool divided)
{
    std::vector<W>& totals = totals_;
    const W total = kind_->prepareSearch(*this, totals);
    gain_ = std::numeric_limits<W>::lowest();
    if (!(pNotnan_ > 0)) return;
    traceCritParent();
    if (sortedRows_.size() < 2 * static_cast<std::size_t>(minLeaf_)) return;
    const bool weighted = total > 0;
    W best = std::numeric_limits<W>::max();
    if (kind_->walkCandidates(*this, totals, weighted, divided, best) == 0 || !weighted) return;
    traceClassTotals(totals);
    gain_ = critParent_ - best;
}

template <class X, class Y, class W>
auto IndexedColumn<X, Y, W>::leaseCopies(Copies& threadCopies, CopyBudget* budget) const -> CopyLease
{
    const std::size_t n = sortedRows_.size();
    if (n < 2 * static_cast<std::size_t>(minLeaf_)) return CopyLease(nullptr, nullptr, 0, 0);
    if (n <= kMostCopied) {
        CopyLease::fit(threadCopies, n);
        return CopyLease(&threadCopies, nullptr, 0, 0);
    }
    const std::size_t bytes = n * (sizeof(X) + sizeof(Y) + sizeof(W) + sizeof(unsigned));
    if (budget == nullptr || !budget->take(bytes)) return CopyLease(nullptr, nullptr, 0, 0);
    return CopyLease(nullptr, budget, bytes, n);
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::gatherCopies(Copies& copies)
{
    withTask(*task_, [&](const auto& t) { gatherCopiesWith(t, copies); });
    totalsGathered_ = true;
}

template <class X, class Y, class W> bool IndexedColumn<X, Y, W>::hasCandidateDivisions() const
{
    if (sortedRows_.size() < 2 * static_cast<std::size_t>(minLeaf_)) return false;
    return kind_->hasCandidates(*this);
}

template <class X, class Y, class W> W IndexedColumn<X, Y, W>::presentClassTotals(std::vector<W>& totals) const
{
    const SortedView& v = sorted_;
    // The copies' pass summed them already, in the same order.
    if (!totalsGathered_)
        withTask(*task_, [&](const auto& t) {
            t.classTotals(nClasses_, v.y, v.w, RowRange(v.rows, sortedRows_.size()), totals);
        });
    else if (&totals != &totals_)
        totals = totals_;
    W total = W(0);
    for (W t : totals) total += t;
    return total;
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::traceCritParent()
{
    if (verbose_ > 2) trace_.print(ColumnTrace::head, "critParent_ = %g\n", static_cast<double>(critParent_));
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::traceClassTotals(const std::vector<W>& totals)
{
    if (verbose_ <= 2) return;
    for (std::size_t k = 0; k < totals.size(); ++k)
        trace_.print(ColumnTrace::head, "  Ptot(%i)=%g", static_cast<int>(k), static_cast<double>(totals[k]));
    trace_.print(ColumnTrace::head, "\n");
}

template <class X, class Y, class W> X IndexedColumn<X, Y, W>::cutPoint(bool surrogate) const
{
    return kind_->cutPoint(*this, surrogate);
}

template <class X, class Y, class W> X ColumnKind<X, Y, W>::cutPoint(const Column& c, bool surrogate) const
{
    const int p = surrogate ? c.surrogateCutPosition_ : c.cutPosition_;
    if (p < 0) return hostNaN<X>();
    const RowRange s = c.sortedRows_;
    const X x0 = c.x_[s[static_cast<std::size_t>(p)]];
    for (std::size_t q = static_cast<std::size_t>(p) + 1; q < s.size(); ++q) {
        const X x1 = c.x_[s[q]];
        if (isDistinctMidpoint(x0, x1)) return midpoint(x0, x1);
    }
    return hostNaN<X>();
}

template <class X, class Y, class W> W ColumnKind<X, Y, W>::prepareSearch(Column& c, std::vector<W>& totals)
{
    c.settlePnotnan();
    return c.presentClassTotals(totals);
}

// Inline, as it was in each kind's scan: it runs once per division.
template <class X, class Y, class W>
template <class Evaluator, class Where>
inline bool ColumnKind<X, Y, W>::scoreDivision(Column& c, Evaluator& ev, BestCandidate<W, Where>& best, const Where& at)
{
    auto scored = [&c](W crit) {
        if (c.verbose_ > 3) c.trace().print(ColumnTrace::body, "  critFromKids %g\n", static_cast<double>(crit));
    };
    return scoreAgainstBest(ev, best, at, scored);
}

template <class X, class Y, class W>
void ColumnKind<X, Y, W>::traceDivisions(Column& c, std::size_t count, const std::string& list)
{
    c.trace().print(ColumnTrace::head, "Found %i numeric divisions:\n", static_cast<int>(count));
    c.trace().print(ColumnTrace::head, "%s\n", list.c_str());
}

template <class X, class Y, class W>
template <class Keep>
inline void ColumnKind<X, Y, W>::scoreSurrogateDivision(Column& c, std::size_t i, double x, W a, W b, W pL, W pR,
                                                        W minP, W& best, Keep&& keep)
{
    // The shares of the node in each pairing of the surrogate's side (first
    // letter) with the split's side (second letter).
    const W pLL = a / c.pParent_;
    const W pRL = b / c.pParent_;
    const W pLR = (pL - a) / c.pParent_;
    const W pRR = (pR - b) / c.pParent_;
    if (c.verbose_ > 3)
        tracef("      idiv=%i  x=%g  pLL=%g  pRL=%g  pLR=%g  pRR=%g  Assoc(-1)=%g  Assoc(+1)=%g\n", static_cast<int>(i),
               x, static_cast<double>(pLL), static_cast<double>(pRL), static_cast<double>(pLR),
               static_cast<double>(pRR), static_cast<double>((minP - (W(1) - pLR - pRL)) / minP),
               static_cast<double>((minP - (W(1) - pLL - pRR)) / minP));
    const bool reversed = pLR + pRL > pLL + pRR;
    const W assoc = reversed ? (minP - ((W(1) - pLR) - pRL)) / minP : (minP - ((W(1) - pLL) - pRR)) / minP;
    if (assoc > 0 && assoc > best) {
        best = assoc;
        keep(reversed ? -1 : +1);
    }
}

template <class X, class Y, class W>
unsigned ColumnKind<X, Y, W>::sumsPerSide(const ClassificationTask<Y, W>&, const Column& c)
{
    return c.nClasses_;
}

template <class X, class Y, class W>
W ColumnKind<X, Y, W>::probabilityOf(const ClassificationTask<Y, W>& t, const Column& c, const W* sums)
{
    return t.totalProbabilityOf(sums, c.nClasses_, corrected_);
}

template <class X, class Y, class W> auto IndexedColumn<X, Y, W>::cutCategories(bool surrogate) const -> LevelPair
{
    const std::vector<X>& l = surrogate ? surrogateLeftLevels_ : leftLevels_;
    const std::vector<X>& r = surrogate ? surrogateRightLevels_ : rightLevels_;
    if (l.empty() || r.empty()) return LevelPair();
    return LevelPair(l, r);
}

template <class X, class Y, class W> KidRows IndexedColumn<X, Y, W>::splitRows(bool surrogate) const
{
    return kind_->splitRows(*this, surrogate);
}

template <class X, class Y, class W>
SurrogateResult<W> IndexedColumn<X, Y, W>::findSurrogate(const KidRows& kids, W minP, const KidMarks* marks)
{
    const W lowest = std::numeric_limits<W>::lowest();
    surrogateGain_ = lowest;
    if (pNotnan_ <= 0) return {false, lowest};
    if (!hasCandidateDivisions()) return {false, lowest};

    if (!std::is_sorted(missingRows_.begin(), missingRows_.end())) std::sort(missingRows_.begin(), missingRows_.end());
    typename ColumnKind<X, Y, W>::PresentSides sides;
    kind_->presentSides(*this, kids, marks, sides);
    traceKidSizes(sides.nLeft, sides.nRight);
    if (sides.nLeft == 0 || sides.nRight == 0) return {false, lowest};
    traceSideProbabilities(sides.pL, sides.pR);
    if (sides.pL / pParent_ <= 0 || sides.pR / pParent_ <= 0) return {false, lowest};

    const W assoc = kind_->surrogateAssociation(*this, kids, sides, minP, marks);
    // A NaN association counts as not positive.
    if (!(assoc > 0)) return {false, assoc};
    if (!measureSurrogateGain()) return {false, lowest};
    return {true, assoc};
}

template <class X, class Y, class W> W IndexedColumn<X, Y, W>::findNominalSurrogate(const KidRows& kids, W minP)
{
    if (coded_) {
        typename ColumnKind<X, Y, W>::PresentSides sides;
        kind_->presentSides(*this, kids, nullptr, sides);
        return kind_->surrogateAssociation(*this, kids, sides, minP, nullptr);
    }
    return nominalKind().findNominalSurrogate(*this, kids, minP);
}

template <class X, class Y, class W>
W IndexedColumn<X, Y, W>::findNumericSurrogate(const KidRows& kids, W pL, W pR, W minP, const KidMarks* marks)
{
    return numericKind().findNumericSurrogate(*this, kids, pL, pR, minP, marks);
}

template <class X, class Y, class W> bool IndexedColumn<X, Y, W>::measureSurrogateGain()
{
    RowList own;
    RowRange routed;
    std::size_t nLeft = 0;
    if (!kind_->surrogateRouting(*this, own, routed, nLeft)) return false;
    const RowRange s = sortedRows_;
    // The evaluator is given the smaller side: the fewer rows to add.
    const bool leftSmaller = nLeft <= routed.size() - nLeft;
    const unsigned* smallFirst = leftSmaller ? routed.data() : routed.data() + nLeft;
    const unsigned* smallLast = leftSmaller ? routed.data() + nLeft : routed.data() + routed.size();

    W crit = W(0);
    W base = critParent_;
    CandidateStatus status = CandidateStatus::leftEmpty;
    withTask(*task_, [&](const auto& t) {
        const std::unique_ptr<SplitCriterionEvaluator> ev =
            t.evaluatorFromRows(nClasses_, routed, y_, w_, responseCenter_);
        ev->addObservations(smallFirst, smallLast);
        status = statusOf(ev->evaluate(&crit));
        if (routed.size() != s.size()) base = critParent_ * (t.totalProbability(nClasses_, y_, w_, routed) / pNotnan_);
    });
    if (status != CandidateStatus::weighted) return false;
    surrogateGain_ = base - crit;
    return true;
}

template <class X, class Y, class W>
void IndexedColumn<X, Y, W>::traceKidSizes(std::size_t nLeft, std::size_t nRight) const
{
    if (verbose_ <= 3) return;
    tracef("      Size of kids 1: %i   Size of kids 2: %i\n", static_cast<int>(nLeft), static_cast<int>(nRight));
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::traceSideProbabilities(W pL, W pR) const
{
    if (verbose_ <= 3) return;
    tracef("      pL=%g   pR=%g\n", static_cast<double>(pL / pParent_), static_cast<double>(pR / pParent_));
}

// Compiled once per element-type combination, in instantiations/.
extern template class IndexedColumn<float, float, float>;
extern template class IndexedColumn<float, float, double>;
extern template class IndexedColumn<float, double, float>;
extern template class IndexedColumn<float, double, double>;
extern template class IndexedColumn<double, float, float>;
extern template class IndexedColumn<double, float, double>;
extern template class IndexedColumn<double, double, float>;
extern template class IndexedColumn<double, double, double>;

} // namespace zezirodatree
