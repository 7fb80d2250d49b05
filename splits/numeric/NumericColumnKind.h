// A numeric predictor's column: its divisions (DivisionWalk) and their scan
// with the task's evaluator, the sides of a cut, and the numeric surrogate.
// Included by IndexedColumn.h, after the column's class.
#pragma once

#include "engine/criteria/ClassIndex.h"
#include "engine/criteria/ClassificationSplitCriterionEvaluator.h"
#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/RegressionTask.h"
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

    void divide(Column& c) override { divideNumeric(c); }
    bool hasCandidates(const Column& c) const override { return !c.divisions_.empty(); }

    std::size_t walkCandidates(Column& c, const std::vector<W>& totals, bool weighted, bool divided, W& best) override;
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

    void presentSides(Column& c, const KidRows& kids, const KidMarks*, PresentSides& out) override;

    W surrogateAssociation(Column& c, const KidRows& kids, const PresentSides& sides, W minP,
                           const KidMarks* marks) override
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

    // The scan over the divisions divide() made: the smallest criterion
    // (the first minimum wins), or the largest finite W when none yields a
    // value.
    W findNumericSplitWithBestGain(Column& c, const std::vector<W>& classTotals)
    {
        Best best;
        const RowRange s(c.sortedView().rows, c.sortedRows_.size());
        withTask(c.task(), [&](const auto& t) {
            t.withEvaluator(classTotals, s, c.sortedView().y, c.sortedView().w, c.responseCenter_, evaluator_,
                            [&](auto& ev) {
                                const unsigned* from = s.data();
                                const unsigned* const end = s.data() + s.size();
                                for (unsigned d : c.divisions_)
                                    if (!evaluateDivision(c, ev, from, end, d, best)) break;
                            });
        });
        keepCut(c, best);
        return best.criterion;
    }

    W findNumericSurrogate(Column& c, const KidRows& kids, W pL, W pR, W minP, const KidMarks* marks);

private:
    // The best division so far: its position among the sorted rows.
    using Best = BestCandidate<W, int>;

    static void keepCut(Column& c, const Best& best)
    {
        if (best.found) c.cutPosition_ = best.where;
    }

    static DivisionWalk<X, Y> walkOf(Column& c)
    {
        return DivisionWalk<X, Y>(c.sortedView().rows, c.sortedView().x, c.sortedView().y, c.sortedRows_.size(),
                                  c.minLeaf_, &c.trace(), c.verbose_);
    }

    static void appendDivision(const Column& c, std::string& list, unsigned d)
    {
        appendf(list, "   idx=%i  pos=%g", static_cast<int>(d),
                static_cast<double>(c.sortedView().x[c.sortedView().rows[d]]));
    }

    // One division's step of the scan: the rows up to position d join the
    // left side, and the division is offered to best; false once no later
    // division can count (the right side has no weight left).
    template <class Evaluator>
    static bool evaluateDivision(Column& c, Evaluator& ev, const unsigned*& from, const unsigned* end, unsigned d,
                                 Best& best)
    {
        const unsigned* to = c.sortedView().rows + static_cast<std::size_t>(d) + 1;
        // The evaluator reads the response and weight of rows in value
        // order, scattered over the arrays: fetch a little ahead.
        if (end - to > static_cast<std::ptrdiff_t>(tuning::kPrefetchDistance)) {
            __builtin_prefetch(c.sortedView().y + to[tuning::kPrefetchDistance]);
            __builtin_prefetch(c.sortedView().w + to[tuning::kPrefetchDistance]);
        }
        ev.addObservations(from, to);
        from = to;
        return Kind::scoreDivision(c, ev, best, static_cast<int>(d));
    }

    // The surrogate's scan of the divisions, with the node's marks or with
    // masks of the kids; keep(i, direction) records division i.
    template <class Task, class Keep>
    void associateByMarks(Column& c, const Task& t, const KidMarks& marks, W pL, W pR, W minP, W& best, Keep& keep);
    template <class Task, class Keep>
    void associateByMasks(Column& c, const Task& t, const KidRows& kids, W pL, W pR, W minP, W& best, Keep& keep);

    // The rows of one kid that are present added to sums; how many.
    template <class Task>
    static std::size_t addPresentRows(const Task& t, const Column& c, const RowList& rows, W* sums);

    // A present row's weight to one side's sums: to its class's, or to the
    // side's weight.
    static void addRow(const ClassificationTask<Y, W>&, const Column& c, W* sums, unsigned r)
    {
        sums[classOf(c.y_[r])] += c.w_[r];
    }
    static void addRow(const RegressionTask<Y, W>&, const Column& c, W* sums, unsigned r) { sums[0] += c.w_[r]; }

    // Kept from search to search: the classification evaluator, and the
    // surrogate search's sums per side.
    std::unique_ptr<ClassificationSplitCriterionEvaluator<Y, W>> evaluator_;
    std::vector<W> sideSums_;
};

// The divisions are evaluated as the walk finds them; only a column whose
// surrogate may be asked for keeps them.
template <class X, class Y, class W>
std::size_t NumericColumnKind<X, Y, W>::walkCandidates(Column& c, const std::vector<W>& totals, bool weighted,
                                                       bool divided, W& best)
{
    if (divided) {
        if (c.divisions_.empty()) return 0;
        if (c.verbose_ > 2) {
            std::string list;
            for (unsigned d : c.divisions_) appendDivision(c, list, d);
            Kind::traceDivisions(c, c.divisions_.size(), list);
        }
        if (weighted) best = findNumericSplitWithBestGain(c, totals);
        return c.divisions_.size();
    }
    c.divisions_.clear();
    const bool dump = c.verbose_ > 2;
    std::string list;
    std::size_t found = 0;
    Best kept;
    const std::size_t n = c.sortedRows_.size();
    const RowRange s(c.sortedView().rows, n);
    withTask(c.task(), [&](const auto& t) {
        t.withEvaluator(totals, s, c.sortedView().y, c.sortedView().w, c.responseCenter_, evaluator_, [&](auto& ev) {
            const unsigned* from = s.data();
            const unsigned* const end = s.data() + n;
            bool counting = weighted;
            auto evaluate = [&](unsigned d) {
                ++found;
                if (c.surrogatesOn_) c.divisions_.push_back(d);
                if (dump) appendDivision(c, list, d);
                if (counting) counting = evaluateDivision(c, ev, from, end, d, kept);
            };
            DivisionWalk<X, Y> walk = walkOf(c);
            walk.run(evaluate);
        });
    });
    keepCut(c, kept);
    if (dump && found > 0) Kind::traceDivisions(c, found, list);
    best = kept.criterion;
    return found;
}

template <class X, class Y, class W>
void NumericColumnKind<X, Y, W>::presentSides(Column& c, const KidRows& kids, const KidMarks*, PresentSides& out)
{
    // The probabilities of the two kids restricted to the present rows,
    // each kid's rows added in kid order, and their sizes; nothing is copied.
    out.kids = &kids;
    withTask(c.task(), [&](const auto& t) {
        const unsigned k = Kind::sumsPerSide(t, c);
        sideSums_.assign(2 * static_cast<std::size_t>(k), W(0));
        W* const sums = sideSums_.data();
        out.nLeft = addPresentRows(t, c, kids.first, sums);
        out.nRight = addPresentRows(t, c, kids.second, sums + k);
        out.pL = Kind::probabilityOf(t, c, sums);
        out.pR = Kind::probabilityOf(t, c, sums + k);
    });
}

template <class X, class Y, class W>
template <class Task>
std::size_t NumericColumnKind<X, Y, W>::addPresentRows(const Task& t, const Column& c, const RowList& rows, W* sums)
{
    const RowSpan missing = c.missingRows_;
    if (missing.empty()) {
        for (const unsigned r : rows) addRow(t, c, sums, r);
        return rows.size();
    }
    // The kid and the missing rows ascend: a merge passes over the rows it
    // shares with them, as std::set_difference would.
    std::size_t added = 0;
    const unsigned* m = missing.begin();
    const unsigned* const mEnd = missing.end();
    for (const unsigned r : rows) {
        while (m != mEnd && *m < r) ++m;
        if (m != mEnd && *m == r) continue;
        addRow(t, c, sums, r);
        ++added;
    }
    return added;
}

// With the node's marks, one pass over the present rows in value order deals
// each row's weight to its kid's sums; without them, each side counts the
// rows added that are in its kid, by masks over all observations. Only
// present rows are added, so masks of the whole kids count what masks of the
// present kids would. Either way each side adds its rows in value order.
template <class X, class Y, class W>
W NumericColumnKind<X, Y, W>::findNumericSurrogate(Column& c, const KidRows& kids, W pL, W pR, W minP,
                                                   const KidMarks* marks)
{
    W best = std::numeric_limits<W>::lowest();
    auto keep = [&c](std::size_t i, int direction) {
        c.surrogateDirection_ = direction;
        c.surrogateCutPosition_ = static_cast<int>(c.divisions_[i]);
    };
    withTask(c.task(), [&](const auto& t) {
        if (marks != nullptr) {
            associateByMarks(c, t, *marks, pL, pR, minP, best, keep);
        } else {
            associateByMasks(c, t, kids, pL, pR, minP, best, keep);
        }
    });
    return best;
}

template <class X, class Y, class W>
template <class Task, class Keep>
void NumericColumnKind<X, Y, W>::associateByMarks(Column& c, const Task& t, const KidMarks& marks, W pL, W pR, W minP,
                                                  W& best, Keep& keep)
{
    // Per side, its sums; a third slot takes the rows of neither kid, so
    // that no row takes a branch on its side.
    const unsigned k = Kind::sumsPerSide(t, c);
    sideSums_.assign(3 * static_cast<std::size_t>(k), W(0));
    W* const sums = sideSums_.data();
    const unsigned char* side = marks.side;
    const unsigned* rows = c.sortedRows_.data();
    const std::size_t n = c.sortedRows_.size();
    std::size_t p = 0;
    for (std::size_t i = 0; i < c.divisions_.size(); ++i) {
        const unsigned d = c.divisions_[i];
        for (const std::size_t to = static_cast<std::size_t>(d) + 1; p < to; ++p) {
            if (p + tuning::kPrefetchDistance < n) {
                const unsigned ahead = rows[p + tuning::kPrefetchDistance];
                __builtin_prefetch(side + ahead);
                __builtin_prefetch(c.y_ + ahead);
                __builtin_prefetch(c.w_ + ahead);
            }
            const unsigned r = rows[p];
            const unsigned char m = side[r];
            const std::size_t slot = m == marks.left ? 0 : m == marks.right ? 1 : 2;
            addRow(t, c, sums + slot * k, r);
        }
        const W a = Kind::probabilityOf(t, c, sums);
        const W b = Kind::probabilityOf(t, c, sums + k);
        Kind::scoreSurrogateDivision(c, i, static_cast<double>(c.x_[rows[d]]), a, b, pL, pR, minP, best,
                                     [&](int direction) { keep(i, direction); });
    }
}

template <class X, class Y, class W>
template <class Task, class Keep>
void NumericColumnKind<X, Y, W>::associateByMasks(Column& c, const Task& t, const KidRows& kids, W pL, W pR, W minP,
                                                  W& best, Keep& keep)
{
    const std::unique_ptr<IndexedMatchedProbability> left =
        t.matchedProbability(c.nClasses_, c.y_, c.w_, c.nObs_, kids.first);
    const std::unique_ptr<IndexedMatchedProbability> right =
        t.matchedProbability(c.nClasses_, c.y_, c.w_, c.nObs_, kids.second);
    const unsigned* rows = c.sortedRows_.data();
    const unsigned* from = rows;
    for (std::size_t i = 0; i < c.divisions_.size(); ++i) {
        const unsigned d = c.divisions_[i];
        const unsigned* to = rows + static_cast<std::size_t>(d) + 1;
        left->addObservations(from, to);
        right->addObservations(from, to);
        from = to;
        W a = W(0);
        W b = W(0);
        left->probability(&a);
        right->probability(&b);
        Kind::scoreSurrogateDivision(c, i, static_cast<double>(c.x_[rows[d]]), a, b, pL, pR, minP, best,
                                     [&](int direction) { keep(i, direction); });
    }
}

} // namespace zezirodatree
