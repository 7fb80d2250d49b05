// One predictor seen through the observations of one node while that node
// looks for its split: the present rows sorted by value, the missing rows,
// the candidate divisions, the best split and the surrogate split.
#pragma once

#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/CriterionPair.h"
#include "engine/criteria/IndexedMatchedProbability.h"
#include "engine/criteria/KidMarks.h"
#include "engine/criteria/KidRows.h"
#include "engine/criteria/NominalRowPartitioner.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/RowRange.h"
#include "engine/criteria/RowSpan.h"
#include "engine/criteria/SplitCriterionEvaluator.h"
#include "host/Assert.h"
#include "host/HostServices.h"
#include "splits/categorical/LevelGrouping.h"
#include "splits/categorical/NominalSplitSearch.h"
#include "splits/numeric/CopyBudget.h"
#include "splits/numeric/DistinctMidpoint.h"
#include "splits/numeric/LevelBuckets.h"
#include "splits/numeric/SurrogateResult.h"

#include "calvora/kiv.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class IndexedColumn {
public:
    using Criteria = CriterionPair<Y, W>;
    using LevelPair = std::pair<std::vector<X>, std::vector<X>>;

    // The present rows sorted by value (ties in node order) and the missing
    // rows are borrowed and must outlive the column.
    IndexedColumn(bool isCategorical, const X* x, const Y* y, const W* w, unsigned nObs, RowRange sortedRows,
                  RowSpan missingRows, unsigned nClasses, unsigned minLeaf, W critParent, W nodeProbability,
                  const Criteria* criteria, unsigned maxLevelsForExact, unsigned algCat, bool surrogatesOn,
                  unsigned verbose);
    IndexedColumn(bool isCategorical, const X* x, const Y* y, const W* w, unsigned nObs, const RowList* sortedRows,
                  RowList* missingRows, unsigned nClasses, unsigned minLeaf, W critParent, W nodeProbability,
                  const Criteria* criteria, unsigned maxLevelsForExact, unsigned algCat, bool surrogatesOn,
                  unsigned verbose);

    IndexedColumn(const IndexedColumn&) = delete;
    IndexedColumn& operator=(const IndexedColumn&) = delete;

    // Makes this column what the constructor with the same arguments makes,
    // keeping the capacity of its tables: a column object serves one node
    // after another.
    // With deferPnotnan the share of the present rows waits for
    // divideAndFindBestSplit, which then reads it from the copies.
    void assign(bool isCategorical, const X* x, const Y* y, const W* w, unsigned nObs, RowRange sortedRows,
                RowSpan missingRows, unsigned nClasses, unsigned minLeaf, W critParent, W nodeProbability,
                const Criteria* criteria, unsigned maxLevelsForExact, unsigned algCat, bool surrogatesOn,
                unsigned verbose, bool deferPnotnan = false);

    // Scales the node's criterion to the present rows, by their share of the
    // node's probability.
    void computePnotnan();

    void divide();

    // The positions of the sorted present rows after which a cut may fall:
    // where the response changes and the two values can be separated, never
    // leaving fewer than minLeaf rows on a side.
    void divideNumeric();

    // The level groups of a categorical column, built once; fewer than two
    // levels leave them empty and the column offers no split.
    void divideCategorical();
    void groupLevelsClassification(const RowList& distinctRows);
    void groupLevelsRegression(const RowList& distinctRows);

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

    // Divides the present rows by the best split (or the surrogate split);
    // the missing rows are in neither list.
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

    // How many rows ahead the scattered scans fetch.
    static constexpr std::size_t kPrefetchDistance = 16;

    // Copies of the present rows' values in value order, reused from column
    // to column by one thread.
    struct Copies {
        ScalableVector<X> x;
        ScalableVector<Y> y;
        ScalableVector<W> w;
        RowList identity;
    };
    // Columns of at most this many present rows are searched on the
    // thread's copies; larger ones on copies of their own when the budget
    // allows.
    static constexpr std::size_t kMostCopied = std::size_t(1) << 17;
    // Rows handed to an accumulator at a time by the filtering scans.
    static constexpr std::size_t kBatch = 256;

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

    // The copies the numeric search of this column reads, sized for its
    // present rows, not filled yet.
    CopyLease leaseCopies(Copies& threadCopies, CopyBudget* budget) const;
    // Copies the present rows' values in value order.
    void gatherCopies(Copies& copies) const;
    // divide and findBestSplit, reading `copies` (filled with the present
    // rows' values in value order) when given, else the data in place.
    void searchOn(const Copies* copies);

    // divide and findBestSplit, the numeric search reading copies of the
    // values in value order instead of the scattered data (the same values
    // in the same order, so the same result); the copies are not kept.
    void divideAndFindBestSplit(Copies& copies, CopyBudget* budget = nullptr);

    // Members, in the order of construction.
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
    // Where the numeric search reads the present rows in value order: the
    // data through the sorted rows, or copies through an identity list.
    struct SortedView {
        const unsigned* rows;
        const X* x;
        const Y* y;
        const W* w;
    };
    SortedView sorted_;
    bool pNotnanPending_ = false;
    // Kept from search to search: class sums, the evaluator and two matched
    // probabilities that count every row added (with what they were made
    // for).
    std::vector<W> totals_;
    std::vector<W> corrected_;
    std::unique_ptr<ClassificationSplitCriterionEvaluator<Y, W>> evaluator_;
    std::unique_ptr<IndexedMatchedProbability> sides_[2];
    Criteria sidesCriteria_{nullptr, nullptr};
    unsigned sidesClasses_ = 0;
    const Y* sidesY_ = nullptr;
    const W* sidesW_ = nullptr;

    // Matched probability k (0 or 1) that counts every row added, emptied.
    IndexedMatchedProbability& countingSide(int k);

    // Where the walk over the sorted rows stands: the last position after
    // which a cut may fall and its value, whether that cut is still to be
    // taken, the first position the walk has yet to pass, and the two values
    // the trace shows.
    struct DivisionWalk {
        bool possible;
        bool leadingChange;
        std::size_t anchor;
        X anchorValue;
        bool anchorOpen;
        std::size_t start;
        X x0;
        X x1;
        // The divisions found so far and the last of them.
        std::size_t count = 0;
        unsigned last = 0;

        template <class Emit> void add(std::size_t d, Emit& emit)
        {
            last = static_cast<unsigned>(d);
            ++count;
            emit(last);
        }
    };

    // The steps of divideNumeric. A cut falls only between neighbours that
    // can be separated; the rows between two such cuts form a group, and the
    // cuts around a group whose responses are not all equal are both
    // candidates, whatever the order of its rows. A column whose ends cannot
    // be told apart (a constant one) has no division; a response change
    // among the first minLeaf + 1 rows is served by the first possible cut at
    // or after position minLeaf - 1 (not possible: no cut at all); the walk
    // cuts at the response changes between; a change among the last minLeaf
    // rows is served by the last possible cut that leaves minLeaf rows on the
    // right. Each division found goes to emit(d), in increasing order.
    bool hasSeparableEnds() const;
    template <class Emit> DivisionWalk startDivisionWalk(Emit& emit);
    template <class Emit> void continueDivisionWalk(DivisionWalk& walk, Emit& emit);
    template <class Emit> void addTrailingDivision(const DivisionWalk& walk, Emit& emit);

    // The numeric search without a list of divisions: each division is
    // evaluated as the walk finds it (no surrogate search and no trace
    // reads the list afterwards). The same gain and cut as divide and
    // findBestSplit.
    bool streamsDivisions() const { return !isCategorical_ && !surrogatesOn_ && verbose_ <= 1; }
    void searchNumericStreaming();
    // One division's step of the numeric search: the rows up to position d
    // join the left side, and a better criterion is kept; false once no
    // later division can count.
    template <class Evaluator>
    bool evaluateDivision(Evaluator& ev, const unsigned*& from, const unsigned* end, unsigned d, W& best);

    // Enough present rows, and divisions or level groups to try.
    bool hasCandidateDivisions() const;

    // The kids restricted to the rows where this predictor is present, in
    // kid order: kids itself when none is missing, else `own`, filled here.
    const KidRows& presentKids(const KidRows& kids, KidRows& own) const;

    // The probabilities of the two kids restricted to the present rows,
    // added in kid order, and their sizes; nothing is copied.
    void presentKidProbabilities(const KidRows& kids, W& pL, W& pR, std::size_t& nL, std::size_t& nR);

    // The gain of the surrogate's own split of the rows it routes, into
    // surrogateGain_; false when the split has no cut or an empty side.
    bool measureSurrogateGain();

    void traceLeadingDivision(bool leadingChange) const;
    void traceDivisionStep(const DivisionWalk& walk, std::size_t i, Y yPrev, Y yi) const;
    void traceDivisions() const;
    void traceNumericDivisions() const;
    void traceLevelGroups() const;
    void traceClassTotals(const std::vector<W>& totals) const;
    void traceKidSizes(std::size_t nLeft, std::size_t nRight) const;
    void traceSideProbabilities(W pL, W pR) const;
    void traceSurrogateDivision(std::size_t i, unsigned d, W pLL, W pRL, W pLR, W pRR, W minP) const;
};

template <class X, class Y, class W>
IndexedColumn<X, Y, W>::IndexedColumn(bool isCategorical, const X* x, const Y* y, const W* w, unsigned nObs,
                                      RowRange sortedRows, RowSpan missingRows, unsigned nClasses, unsigned minLeaf,
                                      W critParent, W nodeProbability, const Criteria* criteria,
                                      unsigned maxLevelsForExact, unsigned algCat, bool surrogatesOn, unsigned verbose)
    : isCategorical_(isCategorical), nObs_(nObs), x_(x), y_(y), w_(w), sortedRows_(sortedRows),
      missingRows_(missingRows), nClasses_(nClasses), minLeaf_(minLeaf), critParent_(critParent),
      pParent_(nodeProbability), pNotnan_(nodeProbability), criteria_(*criteria),
      gain_(std::numeric_limits<W>::lowest()), surrogateGain_(std::numeric_limits<W>::lowest()),
      maxLevelsForExact_(maxLevelsForExact), algCat_(algCat), surrogatesOn_(surrogatesOn), verbose_(verbose)
{
    ZT_ASSERT(hasCriterion(criteria_));
    sorted_ = SortedView{sortedRows_.data(), x_, y_, w_};
    computePnotnan();
}

template <class X, class Y, class W>
IndexedColumn<X, Y, W>::IndexedColumn(bool isCategorical, const X* x, const Y* y, const W* w, unsigned nObs,
                                      const RowList* sortedRows, RowList* missingRows, unsigned nClasses,
                                      unsigned minLeaf, W critParent, W nodeProbability, const Criteria* criteria,
                                      unsigned maxLevelsForExact, unsigned algCat, bool surrogatesOn, unsigned verbose)
    : IndexedColumn(isCategorical, x, y, w, nObs, RowRange(*sortedRows), RowSpan(*missingRows), nClasses, minLeaf,
                    critParent, nodeProbability, criteria, maxLevelsForExact, algCat, surrogatesOn, verbose)
{
}

template <class X, class Y, class W>
void IndexedColumn<X, Y, W>::assign(bool isCategorical, const X* x, const Y* y, const W* w, unsigned nObs,
                                    RowRange sortedRows, RowSpan missingRows, unsigned nClasses, unsigned minLeaf,
                                    W critParent, W nodeProbability, const Criteria* criteria,
                                    unsigned maxLevelsForExact, unsigned algCat, bool surrogatesOn, unsigned verbose,
                                    bool deferPnotnan)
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
    minLeaf_ = minLeaf;
    critParent_ = critParent;
    pParent_ = nodeProbability;
    pNotnan_ = nodeProbability;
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
    maxLevelsForExact_ = maxLevelsForExact;
    algCat_ = algCat;
    surrogatesOn_ = surrogatesOn;
    verbose_ = verbose;
    ZT_ASSERT(hasCriterion(criteria_));
    sorted_ = SortedView{sortedRows_.data(), x_, y_, w_};
    pNotnanPending_ = deferPnotnan;
    if (!deferPnotnan) computePnotnan();
}

template <class X, class Y, class W> IndexedMatchedProbability& IndexedColumn<X, Y, W>::countingSide(int k)
{
    if (!(sidesCriteria_ == criteria_) || sidesClasses_ != nClasses_ || sidesY_ != y_ || sidesW_ != w_) {
        sides_[0] = makeMatchedProbability(criteria_, nClasses_, y_, w_);
        sides_[1] = makeMatchedProbability(criteria_, nClasses_, y_, w_);
        sidesCriteria_ = criteria_;
        sidesClasses_ = nClasses_;
        sidesY_ = y_;
        sidesW_ = w_;
    }
    sides_[k]->reset();
    return *sides_[k];
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::computePnotnan()
{
    pNotnanPending_ = false;
    if (missingRows_.empty()) return;
    const SortedView& v = sorted_;
    pNotnan_ =
        totalProbabilityWith(criteria_, nClasses_, v.y, v.w, RowRange(v.rows, sortedRows_.size()), totals_, corrected_);
    if (verbose_ > 2)
        kivPrintf("pParent = %g   Pnotnan = %g\n", static_cast<double>(pParent_), static_cast<double>(pNotnan_));
    critParent_ = (pNotnan_ / pParent_) * critParent_;
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::divide()
{
    if (sortedRows_.size() < 2 * static_cast<std::size_t>(minLeaf_)) return;
    if (isCategorical_)
        divideCategorical();
    else
        divideNumeric();
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::divideNumeric()
{
    if (!divisions_.empty()) return;
    if (!hasSeparableEnds()) return;
    auto keep = [this](unsigned d) { divisions_.push_back(d); };
    DivisionWalk walk = startDivisionWalk(keep);
    if (!walk.possible) return;
    traceLeadingDivision(walk.leadingChange);
    continueDivisionWalk(walk, keep);
    addTrailingDivision(walk, keep);
}

template <class X, class Y, class W> bool IndexedColumn<X, Y, W>::hasSeparableEnds() const
{
    // Ends of -inf and +inf have a NaN midpoint, yet the values between them
    // may still be cut: the walk decides each boundary.
    const SortedView& v = sorted_;
    const std::size_t n = sortedRows_.size();
    const X first = v.x[v.rows[0]];
    const X last = v.x[v.rows[n - 1]];
    const X m = midpoint(first, last);
    return !(m == first || m == last);
}

template <class X, class Y, class W>
template <class Emit>
auto IndexedColumn<X, Y, W>::startDivisionWalk(Emit& emit) -> DivisionWalk
{
    const RowRange s = sortedRows_;
    const std::size_t n = s.size();
    const std::size_t L = minLeaf_;
    const SortedView& v = sorted_;
    auto xv = [&](std::size_t p) { return v.x[v.rows[p]]; };
    auto yv = [&](std::size_t p) { return v.y[v.rows[p]]; };

    // Without a change among the first L + 1 rows, the cut after L - 1 is
    // open when its neighbours can be separated: the walk takes it once the
    // group after it shows a change.
    DivisionWalk walk{true, false, L - 1, xv(L - 1), isDistinctMidpoint(xv(L - 1), xv(L)), L, xv(L - 1), xv(L - 1)};
    for (std::size_t i = 0; i + 1 <= L; ++i) {
        if (!(yv(i) == yv(i + 1))) {
            walk.leadingChange = true;
            std::size_t p = L;
            while (p <= n - L && !isDistinctMidpoint(xv(p - 1), xv(p))) ++p;
            if (p > n - L) {
                walk.possible = false;
                return walk;
            }
            walk.add(p - 1, emit);
            walk.anchor = p;
            walk.anchorValue = xv(p);
            walk.anchorOpen = false;
            walk.x1 = xv(p);
            walk.start = p;
            break;
        }
    }
    return walk;
}

template <class X, class Y, class W>
template <class Emit>
void IndexedColumn<X, Y, W>::continueDivisionWalk(DivisionWalk& walk, Emit& emit)
{
    const RowRange s = sortedRows_;
    const std::size_t n = s.size();
    const std::size_t L = minLeaf_;
    const SortedView& v = sorted_;
    auto xv = [&](std::size_t p) { return v.x[v.rows[p]]; };
    auto yv = [&](std::size_t p) { return v.y[v.rows[p]]; };

    // Whether the current group has shown a response change that the cut
    // after it has yet to serve.
    bool changed = false;
    // Each value is loaded once: the walk carries the previous row's x and
    // y forward (the loads are scattered, and they dominate this loop).
    X xPrev = walk.start + 1 <= n - L ? xv(walk.start) : X(0);
    Y yPrev = walk.start + 1 <= n - L ? yv(walk.start) : Y(0);
    for (std::size_t i = walk.start + 1; i <= n - L; ++i) {
        if (i + kPrefetchDistance < n) {
            __builtin_prefetch(v.x + v.rows[i + kPrefetchDistance]);
            __builtin_prefetch(v.y + v.rows[i + kPrefetchDistance]);
        }
        const X xi = xv(i);
        const Y yi = yv(i);
        traceDivisionStep(walk, i, yPrev, yi);
        walk.x0 = xPrev;
        walk.x1 = xi;
        const bool separable = isDistinctMidpoint(xPrev, xi);
        if (!changed && yPrev == yi) {
            if (separable) {
                walk.anchor = i - 1;
                walk.anchorValue = xPrev;
                walk.anchorOpen = true;
            }
        } else if (separable) {
            // A change is pending, or the response changes here.
            walk.add(i - 1, emit);
            changed = false;
            walk.anchor = i;
            walk.anchorValue = xi;
            walk.anchorOpen = false;
        } else {
            // A change inside a group: the cut before the group serves it
            // now, and the cut after the group is due as well, since which
            // of the group's rows come last is only the order of equal
            // values.
            changed = true;
            if (walk.anchorOpen) {
                walk.add(walk.anchor, emit);
                walk.anchor = i;
                walk.anchorValue = xi;
                walk.anchorOpen = false;
            }
        }
        xPrev = xi;
        yPrev = yi;
    }
}

template <class X, class Y, class W>
template <class Emit>
void IndexedColumn<X, Y, W>::addTrailingDivision(const DivisionWalk& walk, Emit& emit)
{
    const RowRange s = sortedRows_;
    const std::size_t n = s.size();
    const std::size_t L = minLeaf_;
    if (L < 2) return;
    const SortedView& v = sorted_;
    auto xv = [&](std::size_t p) { return v.x[v.rows[p]]; };
    auto yv = [&](std::size_t p) { return v.y[v.rows[p]]; };

    bool trailingChange = false;
    for (std::size_t q = n - L; q + 1 < n; ++q) {
        if (!(yv(q) == yv(q + 1))) {
            trailingChange = true;
            break;
        }
    }
    if (!trailingChange) return;
    const std::size_t lo = walk.count == 0 ? L - 1 : static_cast<std::size_t>(walk.last) + 1;
    for (std::size_t q = n - L; q-- > lo;) {
        if (isDistinctMidpoint(xv(q), xv(q + 1))) {
            emit(static_cast<unsigned>(q));
            return;
        }
    }
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::traceLeadingDivision(bool leadingChange) const
{
    if (verbose_ <= 3) return;
    kivPrintf("deltaclass after 1st minleaf = %i  divisions:", leadingChange ? 1 : 0);
    for (unsigned d : divisions_) kivPrintf("  %g", static_cast<double>(d));
    kivPrintf("\n");
}

template <class X, class Y, class W>
void IndexedColumn<X, Y, W>::traceDivisionStep(const DivisionWalk& walk, std::size_t i, Y yPrev, Y yi) const
{
    if (verbose_ <= 3) return;
    kivPrintf("  i-1=%i  i0=%i  i+1=%i  x-1=%g  x0=%g  x+1=%g  y=%g  y+1=%g  Ndiv=%i\n", static_cast<int>(walk.anchor),
              static_cast<int>(i - 1), static_cast<int>(i), static_cast<double>(walk.anchorValue),
              static_cast<double>(walk.x0), static_cast<double>(walk.x1), static_cast<double>(yPrev),
              static_cast<double>(yi), static_cast<int>(walk.count));
}

template <class X, class Y, class W>
auto IndexedColumn<X, Y, W>::leaseCopies(Copies& threadCopies, CopyBudget* budget) const -> CopyLease
{
    const std::size_t n = sortedRows_.size();
    if (isCategorical_ || n < 2 * static_cast<std::size_t>(minLeaf_)) return CopyLease(nullptr, nullptr, 0, 0);
    if (n <= kMostCopied) {
        CopyLease::fit(threadCopies, n);
        return CopyLease(&threadCopies, nullptr, 0, 0);
    }
    const std::size_t bytes = n * (sizeof(X) + sizeof(Y) + sizeof(W) + sizeof(unsigned));
    if (budget == nullptr || !budget->take(bytes)) return CopyLease(nullptr, nullptr, 0, 0);
    return CopyLease(nullptr, budget, bytes, n);
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::gatherCopies(Copies& copies) const
{
    const std::size_t n = sortedRows_.size();
    const unsigned* s = sortedRows_.data();
    X* cx = copies.x.data();
    Y* cy = copies.y.data();
    W* cw = copies.w.data();
    for (std::size_t i = 0; i < n; ++i) {
        if (i + kPrefetchDistance < n) {
            const unsigned ahead = s[i + kPrefetchDistance];
            __builtin_prefetch(x_ + ahead);
            __builtin_prefetch(y_ + ahead);
            __builtin_prefetch(w_ + ahead);
        }
        const unsigned r = s[i];
        cx[i] = x_[r];
        cy[i] = y_[r];
        cw[i] = w_[r];
    }
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::searchOn(const Copies* copies)
{
    if (copies != nullptr)
        sorted_ = SortedView{copies->identity.data(), copies->x.data(), copies->y.data(), copies->w.data()};
    if (pNotnanPending_) computePnotnan();
    if (streamsDivisions()) {
        searchNumericStreaming();
    } else {
        divide();
        findBestSplit();
    }
    sorted_ = SortedView{sortedRows_.data(), x_, y_, w_};
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::searchNumericStreaming()
{
    // The tests of divide and findBestSplit, in an order that gives the same
    // answer: no division, no present share or no positive total, no gain.
    gain_ = std::numeric_limits<W>::lowest();
    const std::size_t n = sortedRows_.size();
    if (n < 2 * static_cast<std::size_t>(minLeaf_)) return;
    if (!(pNotnan_ > 0)) return;
    if (!hasSeparableEnds()) return;
    const SortedView& v = sorted_;
    const RowRange s(v.rows, n);
    std::vector<W>& totals = totals_;
    classTotalsInto(criteria_, nClasses_, v.y, v.w, s, totals);
    W total = W(0);
    for (W t : totals) total += t;
    if (!(total > 0)) return;

    W best = std::numeric_limits<W>::max();
    bool found = false;
    withSplitEvaluatorFromTotals(criteria_, totals, s, v.y, v.w, evaluator_, [&](auto& ev) {
        const unsigned* from = s.data();
        const unsigned* const end = s.data() + n;
        bool counting = true;
        auto evaluate = [&](unsigned d) {
            found = true;
            if (counting) counting = evaluateDivision(ev, from, end, d, best);
        };
        DivisionWalk walk = startDivisionWalk(evaluate);
        if (!walk.possible) return;
        continueDivisionWalk(walk, evaluate);
        addTrailingDivision(walk, evaluate);
    });
    if (found) gain_ = critParent_ - best;
}

template <class X, class Y, class W>
void IndexedColumn<X, Y, W>::divideAndFindBestSplit(Copies& threadCopies, CopyBudget* budget)
{
    const CopyLease lease = leaseCopies(threadCopies, budget);
    if (lease.copies() != nullptr) gatherCopies(*lease.copies());
    searchOn(lease.copies());
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::findBestSplit()
{
    gain_ = std::numeric_limits<W>::lowest();
    if (!(pNotnan_ > 0)) return;
    if (verbose_ > 2) kivPrintf("critParent_ = %g\n", static_cast<double>(critParent_));
    if (!hasCandidateDivisions()) return;
    traceDivisions();

    const SortedView& v = sorted_;
    std::vector<W>& totals = totals_;
    classTotalsInto(criteria_, nClasses_, v.y, v.w, RowRange(v.rows, sortedRows_.size()), totals);
    W total = W(0);
    for (W t : totals) total += t;
    if (!(total > 0)) return;
    traceClassTotals(totals);

    const W best = isCategorical_ ? findNominalSplitWithBestGain(totals) : findNumericSplitWithBestGain(totals);
    gain_ = critParent_ - best;
}

template <class X, class Y, class W> bool IndexedColumn<X, Y, W>::hasCandidateDivisions() const
{
    if (sortedRows_.size() < 2 * static_cast<std::size_t>(minLeaf_)) return false;
    return !(isCategorical_ ? levelGroups_.empty() : divisions_.empty());
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::traceDivisions() const
{
    if (verbose_ <= 2) return;
    if (isCategorical_)
        traceLevelGroups();
    else
        traceNumericDivisions();
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::traceNumericDivisions() const
{
    const SortedView& v = sorted_;
    kivPrintf("Found %i numeric divisions:\n", static_cast<int>(divisions_.size()));
    for (unsigned d : divisions_)
        kivPrintf("   idx=%i  pos=%g", static_cast<int>(d), static_cast<double>(v.x[v.rows[d]]));
    kivPrintf("\n");
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::traceClassTotals(const std::vector<W>& totals) const
{
    if (verbose_ <= 2) return;
    for (std::size_t k = 0; k < totals.size(); ++k)
        kivPrintf("  Ptot(%i)=%g", static_cast<int>(k), static_cast<double>(totals[k]));
    kivPrintf("\n");
}

template <class X, class Y, class W>
W IndexedColumn<X, Y, W>::findNumericSplitWithBestGain(const std::vector<W>& classTotals)
{
    W best = std::numeric_limits<W>::max();
    const SortedView& v = sorted_;
    const RowRange s(v.rows, sortedRows_.size());
    withSplitEvaluatorFromTotals(criteria_, classTotals, s, v.y, v.w, evaluator_, [&](auto& ev) {
        const unsigned* from = s.data();
        const unsigned* const end = s.data() + s.size();
        for (unsigned d : divisions_)
            if (!evaluateDivision(ev, from, end, d, best)) break;
    });
    return best;
}

template <class X, class Y, class W>
template <class Evaluator>
bool IndexedColumn<X, Y, W>::evaluateDivision(Evaluator& ev, const unsigned*& from, const unsigned* end, unsigned d,
                                              W& best)
{
    const SortedView& v = sorted_;
    const unsigned* to = v.rows + static_cast<std::size_t>(d) + 1;
    // The evaluator reads the response and weight of rows in value order,
    // scattered over the arrays: fetch a little ahead.
    if (end - to > static_cast<std::ptrdiff_t>(kPrefetchDistance)) {
        __builtin_prefetch(v.y + to[kPrefetchDistance]);
        __builtin_prefetch(v.w + to[kPrefetchDistance]);
    }
    ev.addObservations(from, to);
    from = to;
    W crit = W(0);
    const int status = ev.evaluate(&crit);
    ZT_ASSERT(status >= 0 && status <= 2);
    if (status == 0) return true;
    if (status == 1) return false;
    if (verbose_ > 3) kivPrintf("  critFromKids %g\n", static_cast<double>(crit));
    if (best > crit) {
        best = crit;
        cutPosition_ = static_cast<int>(d);
    }
    return true;
}

template <class X, class Y, class W> X IndexedColumn<X, Y, W>::cutPoint(bool surrogate) const
{
    const int p = surrogate ? surrogateCutPosition_ : cutPosition_;
    if (p < 0) return hostNaN<X>();
    const RowRange s = sortedRows_;
    const X x0 = x_[s[static_cast<std::size_t>(p)]];
    for (std::size_t q = static_cast<std::size_t>(p) + 1; q < s.size(); ++q) {
        const X x1 = x_[s[q]];
        if (isDistinctMidpoint(x0, x1)) return midpoint(x0, x1);
    }
    return hostNaN<X>();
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
    const RowRange s = sortedRows_;
    if (!isCategorical_) {
        // The rows below the cut are a prefix of the sorted rows: the
        // division's left side.
        const X cut = cutPoint(surrogate);
        if (hostIsNaN(static_cast<double>(cut))) return KidRows();
        const auto mid = std::partition_point(
            s.begin(), s.end(), [&](unsigned r) { return numericSide(x_[r], cut, 1.0) == SplitSide::left; });
        return KidRows(RowList(s.begin(), mid), RowList(mid, s.end()));
    }
    const LevelPair levels = surrogate ? LevelPair(surrogateLeftLevels_, surrogateRightLevels_)
                                       : LevelPair(leftLevels_, rightLevels_);
    NominalRowPartitioner<X> part(x_, &levels);
    part = std::for_each(s.begin(), s.end(), part);
    return KidRows(std::move(part.left_), std::move(part.right_));
}

template <class X, class Y, class W>
SurrogateResult<W> IndexedColumn<X, Y, W>::findSurrogate(const KidRows& kids, W minP, const KidMarks* marks)
{
    const W lowest = std::numeric_limits<W>::lowest();
    surrogateGain_ = lowest;
    if (pNotnan_ <= 0) return {false, lowest};
    if (!hasCandidateDivisions()) return {false, lowest};

    if (!std::is_sorted(missingRows_.begin(), missingRows_.end())) std::sort(missingRows_.begin(), missingRows_.end());
    // The nominal search buckets the present kid rows by level, so it needs
    // them as lists; the numeric one only their sums.
    KidRows own;
    const KidRows* present = &kids;
    W pL = W(0);
    W pR = W(0);
    std::size_t nL = 0;
    std::size_t nR = 0;
    if (isCategorical_) {
        present = &presentKids(kids, own);
        nL = present->first.size();
        nR = present->second.size();
    } else {
        presentKidProbabilities(kids, pL, pR, nL, nR);
    }
    traceKidSizes(nL, nR);
    if (nL == 0 || nR == 0) return {false, lowest};

    if (isCategorical_) {
        const std::pair<W, W> sides = sideProbabilities(criteria_, nClasses_, y_, w_, present->first, present->second);
        pL = sides.first;
        pR = sides.second;
    }
    traceSideProbabilities(pL, pR);
    if (pL / pParent_ <= 0 || pR / pParent_ <= 0) return {false, lowest};

    const W assoc = isCategorical_ ? findNominalSurrogate(*present, minP)
                                   : findNumericSurrogate(kids, pL, pR, minP, marks);
    // A NaN association counts as not positive.
    if (!(assoc > 0)) return {false, assoc};
    if (!measureSurrogateGain()) return {false, lowest};
    return {true, assoc};
}

// The kids and the missing rows ascend: the kids' present rows are what a
// merge leaves of the kids.
template <class X, class Y, class W>
const KidRows& IndexedColumn<X, Y, W>::presentKids(const KidRows& kids, KidRows& own) const
{
    if (missingRows_.empty()) return kids;
    std::set_difference(kids.first.begin(), kids.first.end(), missingRows_.begin(), missingRows_.end(),
                        std::back_inserter(own.first));
    std::set_difference(kids.second.begin(), kids.second.end(), missingRows_.begin(), missingRows_.end(),
                        std::back_inserter(own.second));
    return own;
}

template <class X, class Y, class W>
void IndexedColumn<X, Y, W>::presentKidProbabilities(const KidRows& kids, W& pL, W& pR, std::size_t& nL,
                                                     std::size_t& nR)
{
    IndexedMatchedProbability* l = &countingSide(0);
    IndexedMatchedProbability* r = &countingSide(1);
    // The rows that presentKids would keep reach the sums in kid order, in
    // batches, as one list would.
    auto add = [this](const RowList& rows, IndexedMatchedProbability& p) -> std::size_t {
        if (missingRows_.empty()) {
            p.addObservations(rows.data(), rows.data() + rows.size());
            return rows.size();
        }
        unsigned batch[kBatch];
        std::size_t inBatch = 0;
        std::size_t total = 0;
        auto keep = [&](unsigned row) {
            batch[inBatch++] = row;
            if (inBatch == kBatch) {
                p.addObservations(batch, batch + inBatch);
                total += inBatch;
                inBatch = 0;
            }
        };
        // std::set_difference, one row at a time.
        const unsigned* k = rows.data();
        const unsigned* const kEnd = k + rows.size();
        const unsigned* m = missingRows_.begin();
        const unsigned* const mEnd = missingRows_.end();
        while (k != kEnd) {
            if (m == mEnd) {
                for (; k != kEnd; ++k) keep(*k);
                break;
            }
            if (*k < *m) {
                keep(*k++);
            } else {
                if (!(*m < *k)) ++k;
                ++m;
            }
        }
        p.addObservations(batch, batch + inBatch);
        return total + inBatch;
    };
    nL = add(kids.first, *l);
    nR = add(kids.second, *r);
    l->probability(&pL);
    r->probability(&pR);
}

template <class X, class Y, class W> bool IndexedColumn<X, Y, W>::measureSurrogateGain()
{
    // A numeric surrogate routes every present row, its sides a prefix of
    // the sorted list and the rest, so they are read in place.
    const RowRange s = sortedRows_;
    RowList all;
    std::size_t nLeft = 0;
    if (!isCategorical_) {
        if (surrogateCutPosition_ < 0) return false;
        nLeft = static_cast<std::size_t>(surrogateCutPosition_) + 1;
    } else {
        const KidRows sk = splitRows(true);
        all.reserve(sk.first.size() + sk.second.size());
        all.insert(all.end(), sk.first.begin(), sk.first.end());
        all.insert(all.end(), sk.second.begin(), sk.second.end());
        nLeft = sk.first.size();
    }
    const RowRange routed = isCategorical_ ? RowRange(all) : s;
    // The evaluator is given the smaller side: the fewer rows to add.
    const bool leftSmaller = nLeft <= routed.size() - nLeft;
    const unsigned* smallFirst = leftSmaller ? routed.data() : routed.data() + nLeft;
    const unsigned* smallLast = leftSmaller ? routed.data() + nLeft : routed.data() + routed.size();

    const std::unique_ptr<SplitCriterionEvaluator> ev =
        makeSplitEvaluatorFromRows(criteria_, nClasses_, routed, y_, w_);
    ev->addObservations(smallFirst, smallLast);
    W crit = W(0);
    const int status = ev->evaluate(&crit);
    ZT_ASSERT(status >= 0 && status <= 2);
    if (status != 2) return false;

    W base = critParent_;
    if (routed.size() != s.size()) {
        const W P = totalProbability(criteria_, nClasses_, y_, w_, routed);
        base = critParent_ * (P / pNotnan_);
    }
    surrogateGain_ = base - crit;
    return true;
}

template <class X, class Y, class W>
void IndexedColumn<X, Y, W>::traceKidSizes(std::size_t nLeft, std::size_t nRight) const
{
    if (verbose_ <= 3) return;
    kivPrintf("      Size of kids 1: %i   Size of kids 2: %i\n", static_cast<int>(nLeft), static_cast<int>(nRight));
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::traceSideProbabilities(W pL, W pR) const
{
    if (verbose_ <= 3) return;
    kivPrintf("      pL=%g   pR=%g\n", static_cast<double>(pL / pParent_), static_cast<double>(pR / pParent_));
}

template <class X, class Y, class W>
W IndexedColumn<X, Y, W>::findNumericSurrogate(const KidRows& kids, W pL, W pR, W minP, const KidMarks* marks)
{
    W best = std::numeric_limits<W>::lowest();
    // Each side counts the rows added that are in its kid: by masks over
    // all observations, or, with the node's marks, by dealing the rows to
    // the two sides as they come. Only present rows are added, so masks of
    // the whole kids count what masks of the present kids would.
    std::unique_ptr<IndexedMatchedProbability> masked[2];
    if (marks == nullptr) {
        masked[0] = makeMatchedProbability(criteria_, nClasses_, y_, w_, nObs_, kids.first);
        masked[1] = makeMatchedProbability(criteria_, nClasses_, y_, w_, nObs_, kids.second);
    }
    IndexedMatchedProbability* const left = marks != nullptr ? &countingSide(0) : masked[0].get();
    IndexedMatchedProbability* const right = marks != nullptr ? &countingSide(1) : masked[1].get();
    auto add = [&](const unsigned* first, const unsigned* last) {
        if (marks == nullptr) {
            left->addObservations(first, last);
            right->addObservations(first, last);
            return;
        }
        unsigned toLeft[kBatch];
        unsigned toRight[kBatch];
        std::size_t nLeft = 0;
        std::size_t nRight = 0;
        for (; first != last; ++first) {
            const unsigned r = *first;
            const unsigned char m = marks->side[r];
            if (m == marks->left) {
                toLeft[nLeft++] = r;
                if (nLeft == kBatch) {
                    left->addObservations(toLeft, toLeft + nLeft);
                    nLeft = 0;
                }
            } else if (m == marks->right) {
                toRight[nRight++] = r;
                if (nRight == kBatch) {
                    right->addObservations(toRight, toRight + nRight);
                    nRight = 0;
                }
            }
        }
        left->addObservations(toLeft, toLeft + nLeft);
        right->addObservations(toRight, toRight + nRight);
    };
    const RowRange s = sortedRows_;
    const unsigned* from = s.data();
    for (std::size_t i = 0; i < divisions_.size(); ++i) {
        const unsigned d = divisions_[i];
        const unsigned* to = s.data() + static_cast<std::size_t>(d) + 1;
        add(from, to);
        from = to;
        W a = W(0);
        W b = W(0);
        left->probability(&a);
        right->probability(&b);
        // The shares of the node in each pairing of the surrogate's side
        // (first letter) with the split's side (second letter).
        const W pLL = a / pParent_;
        const W pRL = b / pParent_;
        const W pLR = (pL - a) / pParent_;
        const W pRR = (pR - b) / pParent_;
        traceSurrogateDivision(i, d, pLL, pRL, pLR, pRR, minP);
        if (pLR + pRL > pLL + pRR) {
            const W assoc = (minP - ((W(1) - pLR) - pRL)) / minP;
            if (assoc > 0 && assoc > best) {
                best = assoc;
                surrogateDirection_ = -1;
                surrogateCutPosition_ = static_cast<int>(d);
            }
        } else {
            const W assoc = (minP - ((W(1) - pLL) - pRR)) / minP;
            if (assoc > 0 && assoc > best) {
                best = assoc;
                surrogateDirection_ = +1;
                surrogateCutPosition_ = static_cast<int>(d);
            }
        }
    }
    return best;
}

template <class X, class Y, class W>
void IndexedColumn<X, Y, W>::traceSurrogateDivision(std::size_t i, unsigned d, W pLL, W pRL, W pLR, W pRR, W minP) const
{
    if (verbose_ <= 3) return;
    kivPrintf("      idiv=%i  x=%g  pLL=%g  pRL=%g  pLR=%g  pRR=%g  Assoc(-1)=%g  Assoc(+1)=%g\n", static_cast<int>(i),
              static_cast<double>(x_[sortedRows_[d]]), static_cast<double>(pLL), static_cast<double>(pRL),
              static_cast<double>(pLR), static_cast<double>(pRR),
              static_cast<double>((minP - (W(1) - pLR - pRL)) / minP),
              static_cast<double>((minP - (W(1) - pLL - pRR)) / minP));
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::divideCategorical()
{
    if (!levelGroups_.empty()) return;
    const RowList distinctRows = distinctLevelRows(x_, sortedRows_);
    if (distinctRows.size() < 2) return;
    if (isClassification(criteria_))
        groupLevelsClassification(distinctRows);
    else
        groupLevelsRegression(distinctRows);
    if (verbose_ > 3) printClassGroupOrder(classGroupOrder_, nClasses_);
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::groupLevelsClassification(const RowList& distinctRows)
{
    zezirodatree::groupLevelsClassification(x_, y_, w_, sortedRows_, distinctRows, nClasses_, levelGroups_,
                                            groupClassCounts_, groupClassWeights_, classGroupOrder_);
}

template <class X, class Y, class W> void IndexedColumn<X, Y, W>::groupLevelsRegression(const RowList& distinctRows)
{
    zezirodatree::groupLevelsRegression(x_, y_, w_, sortedRows_, distinctRows, levelGroups_, groupClassCounts_,
                                        groupClassWeights_, classGroupOrder_);
}

// Each group is printed under every class that lists it.
template <class X, class Y, class W> void IndexedColumn<X, Y, W>::traceLevelGroups() const
{
    kivPrintf("Found %i nominal levels:\n", static_cast<int>(levelGroups_.size()));
    for (unsigned k = 0; k < nClasses_ && k < classGroupOrder_.size(); ++k) {
        kivPrintf("  Class %i:\n", static_cast<int>(k));
        for (const unsigned g : classGroupOrder_[k]) {
            kivPrintf("     Category %5i:", static_cast<int>(g));
            for (const X v : levelGroups_[g]) kivPrintf(" %g", static_cast<double>(v));
            kivPrintf("\n");
            kivPrintf("       Class  counts:");
            for (const unsigned c : groupClassCounts_[g]) kivPrintf(" %i", static_cast<int>(c));
            kivPrintf("\n");
            kivPrintf("       Class weights:");
            for (const W c : groupClassWeights_[g]) kivPrintf(" %g", static_cast<double>(c));
            kivPrintf("\n");
        }
    }
}

template <class X, class Y, class W>
W IndexedColumn<X, Y, W>::findNominalSplitWithBestGain(const std::vector<W>& parentClassWeights)
{
    const NominalSplitSearch<X, Y, W> search{x_,
                                             y_,
                                             w_,
                                             sortedRows_,
                                             &levelGroups_,
                                             &groupClassCounts_,
                                             &groupClassWeights_,
                                             &classGroupOrder_,
                                             criteria_,
                                             nClasses_,
                                             algCat_,
                                             maxLevelsForExact_,
                                             minLeaf_,
                                             verbose_};
    return search.run(parentClassWeights, leftLevels_, rightLevels_);
}

// The kid rows are bucketed by level in one pass, instead of scanning both
// kids once per level.
template <class X, class Y, class W> W IndexedColumn<X, Y, W>::findNominalSurrogate(const KidRows& kids, W minP)
{
    std::vector<X> visitOrder;
    for (const std::vector<X>& group : levelGroups_) visitOrder.insert(visitOrder.end(), group.begin(), group.end());
    std::vector<X> sortedLevels(visitOrder);
    std::sort(sortedLevels.begin(), sortedLevels.end());
    const LevelBuckets<X> left(x_, sortedLevels, kids.first);
    const LevelBuckets<X> right(x_, sortedLevels, kids.second);

    IndexedMatchedProbability* const a = &countingSide(0);
    IndexedMatchedProbability* const b = &countingSide(1);
    W sumL = W(0);
    W sumR = W(0);
    for (const X v : visitOrder) {
        const std::size_t level = static_cast<std::size_t>(
            std::lower_bound(sortedLevels.begin(), sortedLevels.end(), v) - sortedLevels.begin());
        a->reset();
        b->reset();
        a->addObservations(left.begin(level), left.end(level));
        b->addObservations(right.begin(level), right.end(level));
        W pL = W(0);
        W pR = W(0);
        a->probability(&pL);
        b->probability(&pR);
        if (pR > pL) {
            sumR = sumR + pR;
            surrogateRightLevels_.push_back(v);
        } else {
            sumL = sumL + pL;
            surrogateLeftLevels_.push_back(v);
        }
    }
    std::sort(surrogateLeftLevels_.begin(), surrogateLeftLevels_.end());
    std::sort(surrogateRightLevels_.begin(), surrogateRightLevels_.end());
    const W pLL = sumL / pParent_;
    const W pRR = sumR / pParent_;
    return (minP - ((W(1) - pLL) - pRR)) / minP;
}

// Compiled once, in instantiations.cpp, for every element-type combination.
extern template class IndexedColumn<float, float, float>;
extern template class IndexedColumn<float, float, double>;
extern template class IndexedColumn<float, double, float>;
extern template class IndexedColumn<float, double, double>;
extern template class IndexedColumn<double, float, float>;
extern template class IndexedColumn<double, float, double>;
extern template class IndexedColumn<double, double, float>;
extern template class IndexedColumn<double, double, double>;

} // namespace zezirodatree
