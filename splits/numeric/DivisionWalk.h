// Where a cut may fall among a node's present rows of one numeric predictor,
// in value order: the positions d after which the rows 0 .. d go left. A cut
// falls only between neighbours that can be separated (the midpoint rule);
// the rows between two such cuts form a group, and the cuts around a group
// whose responses are not all equal are both candidates, whatever the order
// of its rows. A column whose ends cannot be told apart (a constant one) has
// no division; a response change among the first minLeaf + 1 rows is served
// by the first possible cut at or after position minLeaf - 1 (not possible:
// no cut at all); the walk cuts at the response changes between; a change
// among the last minLeaf rows is served by the last possible cut that leaves
// minLeaf rows on the right. Every division leaves minLeaf rows on each side.
//
// One pass over the rows, plus one search forward (leading block) and one
// backward (trailing block); the rows need be in value order only from
// position minLeaf - 1 to n - minLeaf (the large-leaf mode leaves the outer
// groups unordered), and of the rest only the responses' equality is asked.
#pragma once

#include "host/Tuning.h"
#include "splits/numeric/ColumnTrace.h"
#include "splits/numeric/DistinctMidpoint.h"

#include <cstddef>

namespace zezirodatree {

template <class X, class Y> class DivisionWalk {
public:
    // rows[0 .. n - 1] index x and y; n >= 2 minLeaf >= 2. With verbose > 3
    // the steps are traced to the trace's division text.
    DivisionWalk(const unsigned* rows, const X* x, const Y* y, std::size_t n, std::size_t minLeaf, ColumnTrace* trace,
                 unsigned verbose)
        : rows_(rows), x_(x), y_(y), n_(n), L_(minLeaf), trace_(trace), verbose_(verbose)
    {
    }

    // Each division goes to emit(d), in increasing order.
    template <class Emit> void run(Emit& emit)
    {
        if (!hasSeparableEnds()) return;
        if (!leadingBlock(emit)) return;
        traceLeadingBlock();
        mainScan(emit);
        trailingBlock(emit);
    }

    // Whether the first and last values can be told apart: values that
    // cannot (all equal, or all within a unit in the last place) offer no
    // cut. Ends of -inf and +inf have a NaN midpoint, yet the values between
    // them may still be cut: the walk decides each boundary.
    bool hasSeparableEnds() const
    {
        const X first = xv(0);
        const X last = xv(n_ - 1);
        const X m = midpoint(first, last);
        return !(m == first || m == last);
    }

private:
    X xv(std::size_t p) const { return x_[rows_[p]]; }
    Y yv(std::size_t p) const { return y_[rows_[p]]; }

    template <class Emit> void add(std::size_t d, Emit& emit)
    {
        last_ = static_cast<unsigned>(d);
        ++count_;
        emit(last_);
    }

    // A change among the first L + 1 rows: the first cut at or after L - 1;
    // false when there is none, and then no division at all. Without such
    // a change, the cut after L - 1 is open when its neighbours can be
    // separated: the walk takes it once the group after it shows a change.
    template <class Emit> bool leadingBlock(Emit& emit)
    {
        anchor_ = L_ - 1;
        anchorValue_ = xv(L_ - 1);
        anchorOpen_ = isDistinctMidpoint(xv(L_ - 1), xv(L_));
        start_ = L_;
        x0_ = anchorValue_;
        x1_ = anchorValue_;
        for (std::size_t i = 0; i + 1 <= L_; ++i) {
            if (yv(i) == yv(i + 1)) continue;
            leadingChange_ = true;
            std::size_t p = L_;
            while (p <= n_ - L_ && !isDistinctMidpoint(xv(p - 1), xv(p))) ++p;
            if (p > n_ - L_) return false;
            add(p - 1, emit);
            anchor_ = p;
            anchorValue_ = xv(p);
            anchorOpen_ = false;
            x1_ = xv(p);
            start_ = p;
            break;
        }
        return true;
    }

    // The pairs of neighbours (i - 1, i) from (start, start + 1) to
    // (n - L - 1, n - L).
    template <class Emit> void mainScan(Emit& emit)
    {
        // Whether the current group has shown a response change that the cut
        // after it has yet to serve.
        bool changed = false;
        const std::size_t end = n_ - L_;
        // Each value is loaded once: the walk carries the previous row's x
        // and y forward (the loads are scattered, and they dominate this
        // loop).
        X xPrev = start_ + 1 <= end ? xv(start_) : X(0);
        Y yPrev = start_ + 1 <= end ? yv(start_) : Y(0);
        for (std::size_t i = start_ + 1; i <= end; ++i) {
            if (i + tuning::kPrefetchDistance < n_) {
                __builtin_prefetch(x_ + rows_[i + tuning::kPrefetchDistance]);
                __builtin_prefetch(y_ + rows_[i + tuning::kPrefetchDistance]);
            }
            const X xi = xv(i);
            const Y yi = yv(i);
            traceStep(i, yPrev, yi);
            x0_ = xPrev;
            x1_ = xi;
            const bool separable = isDistinctMidpoint(xPrev, xi);
            if (!changed && yPrev == yi) {
                if (separable) {
                    anchor_ = i - 1;
                    anchorValue_ = xPrev;
                    anchorOpen_ = true;
                }
            } else if (separable) {
                // A change is pending, or the response changes here.
                add(i - 1, emit);
                changed = false;
                anchor_ = i;
                anchorValue_ = xi;
                anchorOpen_ = false;
            } else {
                // A change inside a group: the cut before the group serves it
                // now, and the cut after the group is due as well, since
                // which of the group's rows come last is only the order of
                // equal values.
                changed = true;
                if (anchorOpen_) {
                    add(anchor_, emit);
                    anchor_ = i;
                    anchorValue_ = xi;
                    anchorOpen_ = false;
                }
            }
            xPrev = xi;
            yPrev = yi;
        }
    }

    // A change among the last L rows (L >= 2; with L = 1 the main scan has
    // seen every pair): the last cut after the last division that leaves L
    // rows on the right.
    template <class Emit> void trailingBlock(Emit& emit)
    {
        if (L_ < 2) return;
        bool trailingChange = false;
        for (std::size_t q = n_ - L_; q + 1 < n_; ++q) {
            if (!(yv(q) == yv(q + 1))) {
                trailingChange = true;
                break;
            }
        }
        if (!trailingChange) return;
        const std::size_t lo = count_ == 0 ? L_ - 1 : static_cast<std::size_t>(last_) + 1;
        for (std::size_t q = n_ - L_; q-- > lo;) {
            if (isDistinctMidpoint(xv(q), xv(q + 1))) {
                emit(static_cast<unsigned>(q));
                return;
            }
        }
    }

    void traceLeadingBlock()
    {
        if (verbose_ <= 3) return;
        trace_->print(ColumnTrace::division, "deltaclass after 1st minleaf = %i  divisions:", leadingChange_ ? 1 : 0);
        if (count_ > 0) trace_->print(ColumnTrace::division, "  %g", static_cast<double>(last_));
        trace_->print(ColumnTrace::division, "\n");
    }

    // x0 and x1 show the pair of the step before.
    void traceStep(std::size_t i, Y yPrev, Y yi)
    {
        if (verbose_ <= 3) return;
        trace_->print(ColumnTrace::division, "  i-1=%i  i0=%i  i+1=%i  x-1=%g  x0=%g  x+1=%g  y=%g  y+1=%g  Ndiv=%i\n",
                      static_cast<int>(anchor_), static_cast<int>(i - 1), static_cast<int>(i),
                      static_cast<double>(anchorValue_), static_cast<double>(x0_), static_cast<double>(x1_),
                      static_cast<double>(yPrev), static_cast<double>(yi), static_cast<int>(count_));
    }

    const unsigned* rows_;
    const X* x_;
    const Y* y_;
    std::size_t n_;
    std::size_t L_;
    ColumnTrace* trace_;
    unsigned verbose_;
    // The last position after which a cut may fall, its value, whether that
    // cut is still to be taken, the first position the main scan has yet to
    // pass, and the two values the trace shows.
    std::size_t anchor_ = 0;
    X anchorValue_ = X(0);
    bool anchorOpen_ = false;
    std::size_t start_ = 0;
    X x0_ = X(0);
    X x1_ = X(0);
    bool leadingChange_ = false;
    // The divisions found so far and the last of them.
    std::size_t count_ = 0;
    unsigned last_ = 0;
};

} // namespace zezirodatree
