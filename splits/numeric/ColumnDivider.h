// Per-predictor task: the candidate divisions of one column.
#pragma once

#include "host/HostServices.h"
#include "splits/numeric/IndexedColumn.h"

#include "calvora/kiv.h"

#include <vector>

namespace zezirodatree {

// Each call polls for an interrupt, then has one predictor's column build its split candidates.
template <class X, class Y, class W> struct ColumnDivider {
    // Indexed by predictor; entry j must be non-null, since the call dereferences it without a
    // check.
    const std::vector<IndexedColumn<X, Y, W>*>* columns_;
    unsigned verbose_;

    void operator()(unsigned j) const
    {
        pollInterrupt();
        if (verbose_ > 1) kivPrintf("Dividing variable %i...\n", static_cast<int>(j));
        (*columns_)[j]->divide();
    }
};

} // namespace zezirodatree
