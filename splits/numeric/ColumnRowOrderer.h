// Per-predictor task of a node's split search over presorted rows: puts the
// node's stretch of the predictor's list in exactly the order that
// ColumnNaNRemover and ColumnSorter give the node's rows, and records the
// column's present and missing rows. The present rows come ascending by
// value; what is left is the order of equal values (node order), a node too
// small for a split (node order throughout) and the partial order of large
// leaves (its outer groups as the selections leave them).
#pragma once

#include "engine/criteria/RowList.h"
#include "engine/criteria/RowRange.h"
#include "engine/criteria/RowSpan.h"
#include "host/HostServices.h"
#include "splits/numeric/KeyedRow.h"
#include "splits/numeric/PresortedRows.h"

#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zezirodatree {

template <class X> struct ColumnRowOrderer {
    // Work space of one task, reused by the tasks that run on one thread.
    struct Scratch {
        std::vector<unsigned> runOf;
        std::vector<unsigned> runStart;
        std::vector<X> runValue;
        RowList nodeOrder;
        std::vector<KeyedRow<X>> keyed;
    };

    PresortedRows<X>* store_;
    std::size_t node_;
    const RowList* nodeRows_;
    const bool* isCategorical_;
    bool surrogatesOn_;
    // By predictor: the column's rows, whether it has a column (an inert
    // predictor has none unless the store keeps inert ones), and the outer
    // rows that a partial order replaced, to be put back (restoreOrder).
    std::vector<RowRange>* present_;
    std::vector<RowSpan>* missing_;
    std::vector<unsigned char>* made_;
    std::vector<RowList>* replaced_;
    tbb::enumerable_thread_specific<Scratch>* scratch_;

    // A sink that takes no values: the ordering only moves rows.
    struct NoValues {
        void put(std::size_t, std::size_t, X) const {}
    };

    void operator()(unsigned j) const
    {
        pollInterrupt();
        if (describe(j)) order(j, static_cast<const NoValues*>(nullptr));
    }

    // Records the column's present and missing rows, and whether it has a
    // column at all (false: nothing to order).
    bool describe(unsigned j) const
    {
        PresortedRows<X>& store = *store_;
        const unsigned char flags = store.flags(node_, j);
        if (!store.keepsInert() && (flags & PresortedRows<X>::kInert) != 0) {
            (*made_)[j] = 0;
            return false;
        }
        unsigned* rows = store.rows(j, node_);
        const std::size_t n = store.nodeSize(node_);
        const std::size_t np = store.presentCount(j, node_);
        (*present_)[j] = RowRange(rows, np);
        (*missing_)[j] = RowSpan(rows + np, n - np);
        (*made_)[j] = 1;
        return true;
    }

    // Puts the stretch of a described column in order. When the rows are
    // dealt out in node order, `values` (if any) takes each present row's
    // place in the order, its position in the node's rows and its value:
    // put(place, position, value); returns whether it took them.
    template <class Values> bool order(unsigned j, const Values* values) const
    {
        PresortedRows<X>& store = *store_;
        const unsigned char flags = store.flags(node_, j);
        unsigned* rows = store.rows(j, node_);
        const std::size_t n = store.nodeSize(node_);
        const std::size_t np = store.presentCount(j, node_);
        const std::size_t L = store.minLeaf();
        const X* x = store.view().column(j);
        Scratch& scratch = scratch_->local();
        bool took = false;
        if (np < 2 * L) {
            // Too few rows for a split: node order. Every descendant is as
            // small, so the value order is not needed below.
            keepNodeOrder(rows, x);
        } else {
            // The values of a run are equal bit for bit unless the run holds
            // -0 and +0 alike: such a column takes no values.
            const bool exactRuns = !store.hasNegativeZero(j);
            if ((flags & PresortedRows<X>::kTies) != 0 && !store.atRoot())
                took = orderTies(rows, np, n, store.ties(j, node_), store.positions(), store.hasDuplicates(), x,
                                 exactRuns ? values : nullptr, scratch);
            if (!isCategorical_[j] && L >= 100 && !surrogatesOn_) {
                orderPartially(j, rows, np, L, x, scratch);
                took = false;
            }
        }
        return took;
    }

    // Puts back what orderPartially replaced: the stretch is in value order
    // again, as the next layer needs it.
    static void restoreOrder(unsigned* rows, std::size_t np, std::size_t L, const RowList& replaced)
    {
        std::copy(replaced.begin(), replaced.begin() + (L - 1), rows);
        std::copy(replaced.begin() + (L - 1), replaced.end(), rows + (np - L + 1));
    }

private:
    void keepNodeOrder(unsigned* rows, const X* x) const
    {
        std::size_t k = 0;
        for (const unsigned r : *nodeRows_)
            if (!hostIsNaN(static_cast<double>(x[r]))) rows[k++] = r;
    }

    // Each run of equal values in node order. Few short runs are sorted by
    // position in place; otherwise the node's rows are dealt to their runs
    // in node order, which also places every copy of a row listed twice,
    // and `values`, when given, takes them (true).
    template <class Values>
    bool orderTies(unsigned* rows, std::size_t np, std::size_t n, const unsigned char* ties, const unsigned* pos,
                   bool duplicates, const X* x, const Values* values, Scratch& scratch) const
    {
        constexpr std::size_t kShortRun = 16;
        std::size_t runs = 0;
        std::size_t longest = 0;
        std::size_t length = 0;
        for (std::size_t i = 0; i < np; ++i) {
            if (ties[i] == 0) {
                ++runs;
                length = 0;
            }
            longest = std::max(longest, ++length);
        }
        if (!duplicates && longest <= kShortRun && 4 * (np - runs) <= np) {
            std::size_t a = 0;
            while (a < np) {
                std::size_t b = a + 1;
                while (b < np && ties[b] != 0) ++b;
                for (std::size_t i = a + 1; i < b; ++i) {
                    const unsigned r = rows[i];
                    const unsigned key = pos[r];
                    std::size_t k = i;
                    for (; k > a && pos[rows[k - 1]] > key; --k) rows[k] = rows[k - 1];
                    rows[k] = r;
                }
                a = b;
            }
            return false;
        }
        constexpr unsigned kMissing = ~0u;
        std::vector<unsigned>& runOf = scratch.runOf;
        std::vector<unsigned>& start = scratch.runStart;
        std::vector<X>& value = scratch.runValue;
        if (runOf.size() < n) runOf.resize(n);
        if (start.size() < runs) start.resize(runs);
        if (values != nullptr && value.size() < runs) value.resize(runs);
        unsigned run = ~0u;
        for (std::size_t i = 0; i < np; ++i) {
            if (ties[i] == 0) {
                start[++run] = static_cast<unsigned>(i);
                if (values != nullptr) value[run] = x[rows[i]];
            }
            runOf[pos[rows[i]]] = run;
        }
        for (std::size_t i = np; i < n; ++i) runOf[pos[rows[i]]] = kMissing;
        const RowList& nodeRows = *nodeRows_;
        for (std::size_t p = 0; p < n; ++p) {
            const unsigned r = nodeRows[p];
            const unsigned c = runOf[duplicates ? pos[r] : p];
            if (c == kMissing) continue;
            const unsigned place = start[c]++;
            rows[place] = r;
            if (values != nullptr) values->put(place, p, value[c]);
        }
        return values != nullptr;
    }

    // The order ColumnSorter leaves with minLeaf L >= 100 and no surrogates:
    // the same two selections over the present rows in node order give the
    // outer groups; the rows between are in value order already.
    void orderPartially(unsigned j, unsigned* rows, std::size_t np, std::size_t L, const X* x, Scratch& scratch) const
    {
        RowList& present = scratch.nodeOrder;
        present.clear();
        for (const unsigned r : *nodeRows_)
            if (!hostIsNaN(static_cast<double>(x[r]))) present.push_back(r);
        std::vector<KeyedRow<X>>& keyed = scratch.keyed;
        keyed.resize(np);
        for (std::size_t i = 0; i < np; ++i) keyed[i] = KeyedRow<X>{x[present[i]], static_cast<unsigned>(i)};
        KeyedRow<X>* b = keyed.data();
        KeyedRow<X>* e = b + np;
        std::nth_element(b, b + (L - 1), e, KeyedRowLess<X>());
        std::nth_element(b + L, e - L, e, KeyedRowLess<X>());
        RowList& replaced = (*replaced_)[j];
        replaced.assign(rows, rows + (L - 1));
        replaced.insert(replaced.end(), rows + (np - L + 1), rows + np);
        for (std::size_t i = 0; i + 1 < L; ++i) rows[i] = present[keyed[i].pos];
        for (std::size_t i = np - L + 1; i < np; ++i) rows[i] = present[keyed[i].pos];
    }
};

} // namespace zezirodatree
