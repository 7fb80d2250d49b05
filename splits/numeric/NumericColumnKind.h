// A numeric predictor's column: its divisions (DivisionWalk) and their scan
// with the task's evaluator, the sides of a cut, and the numeric surrogate.
// Included by IndexedColumn.h, after the column's class.
#pragma once

#include "engine/criteria/SplitSide.h"
#include "host/Tuning.h"
#include "splits/numeric/ColumnKind.h"
#include "splits/numeric/ColumnTrace.h"
#include "splits/numeric/DivisionWalk.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class NumericColumnKind final : public ColumnKind<X, Y, W> {
public:
    using Column = IndexedColumn<X, Y, W>;
    using Kind = ColumnKind<X, Y, W>;
    using PresentSides = typename Kind::PresentSides;

    // Rows handed to an accumulator at a time by the filtering scans: a few
    // kilobytes of row numbers on the stack.
    static constexpr std::size_t kBatch = 256;

    void divide(Column& c) const override { divideNumeric(c); }
    bool hasCandidates(const Column& c) const override { return !c.divisions_.empty(); }

    void traceCandidates(Column& c) const override
    {
        if (c.verbose_ <= 2) return;
        std::string list;
        for (unsigned d : c.divisions_) appendDivision(c, list, d);
        Kind::traceDivisions(c, c.divisions_.size(), list);
    }

    W bestCriterion(Column& c, const std::vector<W>& classTotals) const override
    {
        return findNumericSplitWithBestGain(c, classTotals);
    }

    void search(Column& c) const override;
    bool readsCopies() const override { return true; }

    KidRows splitRows(const Column& c, bool surrogate) const override
    {
        // The rows below the cut are a prefix of the sorted rows: the
        // division's left side.
        const X cut = c.cutPoint(surrogate);
        if (hostIsNaN(static_cast<double>(cut))) return KidRows();
        const RowRange s = c.sortedRows_;
        const auto mid = std::partition_point(s.begin(), s.end(), [&](unsigned r) {
            return numericSide(c.x_[r], cut, 1.0) == SplitSide::left;
        });
        return KidRows(RowList(s.begin(), mid), RowList(mid, s.end()));
    }

    void presentSides(Column& c, const KidRows& kids, const KidMarks*, PresentSides& out) const override;

    W surrogateAssociation(Column& c, const KidRows& kids, const PresentSides& sides, W minP,
                           const KidMarks* marks) const override
    {
        return findNumericSurrogate(c, kids, sides.pL, sides.pR, minP, marks);
    }

    bool surrogateRouting(const Column& c, RowList&, RowRange& routed, std::size_t& nLeft) const override
    {
        // A numeric surrogate routes every present row: its sides are read
        // in place, a prefix of the sorted rows and the rest.
        if (c.surrogateCutPosition_ < 0) return false;
        routed = c.sortedRows_;
        nLeft = static_cast<std::size_t>(c.surrogateCutPosition_) + 1;
        return true;
    }

    static void divideNumeric(Column& c)
    {
        if (!c.divisions_.empty()) return;
        if (c.sortedRows_.size() < 2 * static_cast<std::size_t>(c.minLeaf_)) return;
        auto keep = [&c](unsigned d) { c.divisions_.push_back(d); };
        DivisionWalk<X, Y> walk = walkOf(c);
        walk.run(keep);
    }

    static W findNumericSplitWithBestGain(Column& c, const std::vector<W>& classTotals)
    {
        W best = std::numeric_limits<W>::max();
        const RowRange s(c.sorted_.rows, c.sortedRows_.size());
        withTask(*c.task_, [&](const auto& t) {
            t.withEvaluator(classTotals, s, c.sorted_.y, c.sorted_.w, c.responseCenter_, c.evaluator_, [&](auto& ev) {
                const unsigned* from = s.data();
                const unsigned* const end = s.data() + s.size();
                for (unsigned d : c.divisions_)
                    if (!evaluateDivision(c, ev, from, end, d, best)) break;
            });
        });
        return best;
    }

    static W findNumericSurrogate(Column& c, const KidRows& kids, W pL, W pR, W minP, const KidMarks* marks);

private:
    static DivisionWalk<X, Y> walkOf(Column& c)
    {
        return DivisionWalk<X, Y>(c.sorted_.rows, c.sorted_.x, c.sorted_.y, c.sortedRows_.size(), c.minLeaf_, &c.trace_,
                                  c.verbose_);
    }

    static void appendDivision(const Column& c, std::string& list, unsigned d)
    {
        appendf(list, "   idx=%i  pos=%g", static_cast<int>(d), static_cast<double>(c.sorted_.x[c.sorted_.rows[d]]));
    }

    // One division's step of the scan: the rows up to position d join the
    // left side, and a better criterion is kept; false once no later
    // division can count (the right side has no weight left).
    template <class Evaluator>
    static bool evaluateDivision(Column& c, Evaluator& ev, const unsigned*& from, const unsigned* end, unsigned d,
                                 W& best)
    {
        const unsigned* to = c.sorted_.rows + static_cast<std::size_t>(d) + 1;
        // The evaluator reads the response and weight of rows in value
        // order, scattered over the arrays: fetch a little ahead.
        if (end - to > static_cast<std::ptrdiff_t>(tuning::kPrefetchDistance)) {
            __builtin_prefetch(c.sorted_.y + to[tuning::kPrefetchDistance]);
            __builtin_prefetch(c.sorted_.w + to[tuning::kPrefetchDistance]);
        }
        ev.addObservations(from, to);
        from = to;
        return Kind::scoreDivision(c, ev, best, [&c, d] { c.cutPosition_ = static_cast<int>(d); });
    }

    static void traceSurrogateDivision(const Column& c, std::size_t i, unsigned d, W pLL, W pRL, W pLR, W pRR, W minP);
};

// The divisions are evaluated as the walk finds them; only a column whose
// surrogate may be asked for keeps them. The trace lines come out as those of
// divide and findBestSplit.
template <class X, class Y, class W> void NumericColumnKind<X, Y, W>::search(Column& c) const
{
    if (c.pNotnanPending_) c.computePnotnan();
    if (!c.divisions_.empty()) {
        // Divided already: the scan of the divisions kept.
        c.findBestSplitSteps();
        return;
    }
    c.gain_ = std::numeric_limits<W>::lowest();
    if (!(c.pNotnan_ > 0)) return;
    c.traceCritParent();
    const std::size_t n = c.sortedRows_.size();
    if (n < 2 * static_cast<std::size_t>(c.minLeaf_)) return;

    std::vector<W>& totals = c.totals_;
    const W total = c.presentClassTotals(totals);
    const bool weighted = total > 0;
    const bool dump = c.verbose_ > 2;
    std::string list;
    std::size_t found = 0;
    W best = std::numeric_limits<W>::max();
    const RowRange s(c.sorted_.rows, n);
    withTask(*c.task_, [&](const auto& t) {
        t.withEvaluator(totals, s, c.sorted_.y, c.sorted_.w, c.responseCenter_, c.evaluator_, [&](auto& ev) {
            const unsigned* from = s.data();
            const unsigned* const end = s.data() + n;
            bool counting = weighted;
            auto evaluate = [&](unsigned d) {
                ++found;
                if (c.surrogatesOn_) c.divisions_.push_back(d);
                if (dump) appendDivision(c, list, d);
                if (counting) counting = evaluateDivision(c, ev, from, end, d, best);
            };
            DivisionWalk<X, Y> walk = walkOf(c);
            walk.run(evaluate);
        });
    });
    if (found == 0) return;
    if (dump) Kind::traceDivisions(c, found, list);
    if (!weighted) return;
    c.traceClassTotals(totals);
    c.gain_ = c.critParent_ - best;
}

template <class X, class Y, class W>
void NumericColumnKind<X, Y, W>::presentSides(Column& c, const KidRows& kids, const KidMarks*, PresentSides& out) const
{
    // The probabilities of the two kids restricted to the present rows,
    // added in kid order, and their sizes; nothing is copied. The rows that
    // a merge with the missing rows would keep reach the sums in kid order,
    // in batches, as one list would.
    IndexedMatchedProbability* l = &c.countingSide(0);
    IndexedMatchedProbability* r = &c.countingSide(1);
    const RowSpan missing = c.missingRows_;
    auto add = [&missing](const RowList& rows, IndexedMatchedProbability& p) -> std::size_t {
        if (missing.empty()) {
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
        const unsigned* m = missing.begin();
        const unsigned* const mEnd = missing.end();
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
    out.kids = &kids;
    out.nLeft = add(kids.first, *l);
    out.nRight = add(kids.second, *r);
    l->probability(&out.pL);
    r->probability(&out.pR);
}

template <class X, class Y, class W>
W NumericColumnKind<X, Y, W>::findNumericSurrogate(Column& c, const KidRows& kids, W pL, W pR, W minP,
                                                   const KidMarks* marks)
{
    W best = std::numeric_limits<W>::lowest();
    // Each side counts the rows added that are in its kid: by masks over
    // all observations, or, with the node's marks, by dealing the rows to
    // the two sides as they come. Only present rows are added, so masks of
    // the whole kids count what masks of the present kids would.
    std::unique_ptr<IndexedMatchedProbability> masked[2];
    if (marks == nullptr) {
        withTask(*c.task_, [&](const auto& t) {
            masked[0] = t.matchedProbability(c.nClasses_, c.y_, c.w_, c.nObs_, kids.first);
            masked[1] = t.matchedProbability(c.nClasses_, c.y_, c.w_, c.nObs_, kids.second);
        });
    }
    IndexedMatchedProbability* const left = marks != nullptr ? &c.countingSide(0) : masked[0].get();
    IndexedMatchedProbability* const right = marks != nullptr ? &c.countingSide(1) : masked[1].get();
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
    const RowRange s = c.sortedRows_;
    const unsigned* from = s.data();
    for (std::size_t i = 0; i < c.divisions_.size(); ++i) {
        const unsigned d = c.divisions_[i];
        const unsigned* to = s.data() + static_cast<std::size_t>(d) + 1;
        add(from, to);
        from = to;
        W a = W(0);
        W b = W(0);
        left->probability(&a);
        right->probability(&b);
        // The shares of the node in each pairing of the surrogate's side
        // (first letter) with the split's side (second letter).
        const W pLL = a / c.pParent_;
        const W pRL = b / c.pParent_;
        const W pLR = (pL - a) / c.pParent_;
        const W pRR = (pR - b) / c.pParent_;
        traceSurrogateDivision(c, i, d, pLL, pRL, pLR, pRR, minP);
        if (pLR + pRL > pLL + pRR) {
            const W assoc = (minP - ((W(1) - pLR) - pRL)) / minP;
            if (assoc > 0 && assoc > best) {
                best = assoc;
                c.surrogateDirection_ = -1;
                c.surrogateCutPosition_ = static_cast<int>(d);
            }
        } else {
            const W assoc = (minP - ((W(1) - pLL) - pRR)) / minP;
            if (assoc > 0 && assoc > best) {
                best = assoc;
                c.surrogateDirection_ = +1;
                c.surrogateCutPosition_ = static_cast<int>(d);
            }
        }
    }
    return best;
}

template <class X, class Y, class W>
void NumericColumnKind<X, Y, W>::traceSurrogateDivision(const Column& c, std::size_t i, unsigned d, W pLL, W pRL, W pLR,
                                                        W pRR, W minP)
{
    if (c.verbose_ <= 3) return;
    tracef("      idiv=%i  x=%g  pLL=%g  pRL=%g  pLR=%g  pRR=%g  Assoc(-1)=%g  Assoc(+1)=%g\n", static_cast<int>(i),
           static_cast<double>(c.x_[c.sortedRows_[d]]), static_cast<double>(pLL), static_cast<double>(pRL),
           static_cast<double>(pLR), static_cast<double>(pRR), static_cast<double>((minP - (W(1) - pLR - pRL)) / minP),
           static_cast<double>((minP - (W(1) - pLL - pRR)) / minP));
}

} // namespace zezirodatree
