// Per-predictor task: orders the node's present rows by value.
#pragma once

#include "common/IndexedLess.h"
#include "engine/criteria/MatrixView.h"
#include "engine/criteria/RowList.h"
#include "host/HostServices.h"
#include "common/KeyedRow.h"
#include "common/radixSortByValue.h"

#include <tbb/concurrent_vector.h>

#include <algorithm>
#include <cstddef>

namespace zezirodatree {

// Rows end ascending by value; rows with equal values keep their node order.
// Every path below yields that same order, so the choice between them, made
// by size alone, never changes a result.
template <class T> struct ColumnSorter {
    const MatrixView<T>* view_;
    unsigned minLeaf_;
    const bool* isCategorical_;
    bool surrogatesOn_;
    tbb::concurrent_vector<RowList>* presentRowTable_;

    void operator()(unsigned j) const
    {
        pollInterrupt();
        RowList& rows = (*presentRowTable_)[j];
        const std::size_t n = rows.size();
        const std::size_t L = minLeaf_;
        if (n < 2 * L) return; // too few rows for a split: left in node order
        const T* x = view_->column(j);
        // Only the rows where a division can fall need to be in order when
        // the column serves no surrogate.
        const bool partial = !isCategorical_[j] && L >= 100 && !surrogatesOn_;
        if (!partial && n < kKeyedThreshold) {
            std::stable_sort(rows.begin(), rows.end(), IndexedLess<T>(x));
            return;
        }
        // (value, node position) records keep the comparisons in cache; the
        // position breaks ties, which is the stable order.
        ScalableVector<Keyed> keyed(n);
        for (std::size_t i = 0; i < n; ++i) keyed[i] = Keyed{x[rows[i]], static_cast<unsigned>(i)};
        Keyed* b = keyed.data();
        Keyed* e = b + n;
        if (partial) {
            // Positions L - 1 to n - L end up as a full sort would put them.
            std::nth_element(b, b + (L - 1), e, KeyedLess());
            std::nth_element(b + L, e - L, e, KeyedLess());
            std::sort(b + L, e - L, KeyedLess());
        } else if (n < kRadixThreshold) {
            std::sort(b, e, KeyedLess());
        } else {
            radixSortByValue(b, e); // stable, and the positions start ascending
        }
        RowList sorted(n);
        for (std::size_t i = 0; i < n; ++i) sorted[i] = rows[keyed[i].pos];
        rows.swap(sorted);
    }

private:
    static constexpr std::size_t kKeyedThreshold = 64;
    static constexpr std::size_t kRadixThreshold = 1024;

    using Keyed = KeyedRow<T>;
    using KeyedLess = KeyedRowLess<T>;
};

} // namespace zezirodatree
