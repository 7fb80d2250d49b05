// Per-predictor task of a node's split search: the divisions and the best
// split of one column, in one go, whatever the trace level.
#pragma once

#include "host/HostServices.h"
#include "splits/numeric/IndexedColumn.h"

#include <tbb/enumerable_thread_specific.h>

#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> struct ColumnSearcher {
    using Copies = typename IndexedColumn<X, Y, W>::Copies;

    const std::vector<IndexedColumn<X, Y, W>*>* columns_;
    tbb::enumerable_thread_specific<Copies>* copies_;
    CopyBudget* budget_;

    void operator()(unsigned j) const
    {
        pollInterrupt();
        IndexedColumn<X, Y, W>& column = *(*columns_)[j];
        // The thread's copies are looked up only for a search that reads
        // them.
        column.search(column.readsCopies() ? &copies_->local() : nullptr, budget_);
    }
};

} // namespace zezirodatree
