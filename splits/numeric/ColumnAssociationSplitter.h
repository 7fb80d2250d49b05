// Per-predictor task: the association of one column's surrogate split with
// the node's split.
#pragma once

#include "engine/criteria/KidMarks.h"
#include "engine/criteria/KidRows.h"
#include "host/HostServices.h"
#include "splits/numeric/IndexedColumn.h"

#include "host/TraceCapture.h"

#include <tbb/concurrent_vector.h>

#include <utility>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> struct ColumnAssociationSplitter {
    const KidRows* kids_;
    W minP_;
    const std::vector<IndexedColumn<X, Y, W>*>* columns_;
    unsigned verbose_;
    tbb::concurrent_vector<std::pair<unsigned, W>>* associations_;
    // Each row's kid, when the node keeps such marks (else null).
    const KidMarks* marks_ = nullptr;
    // By predictor, when given: whether a predictor without a column is
    // still listed in the trace (one that can neither split the node nor
    // stand in for its split has no column, but the trace names every
    // predictor searched).
    const std::vector<unsigned char>* listedOnly_ = nullptr;

    void operator()(unsigned j) const
    {
        IndexedColumn<X, Y, W>* column = (*columns_)[j];
        const bool listed = column != nullptr || (listedOnly_ != nullptr && (*listedOnly_)[j] != 0);
        if (verbose_ > 2 && listed) tracef("Searching for surrogate splits on predictor %i...\n", static_cast<int>(j));
        if (column == nullptr) return;
        pollInterrupt();
        const SurrogateResult<W> r = column->findSurrogate(*kids_, minP_, marks_);
        if (r.found) (*associations_)[j] = std::make_pair(j, r.association);
    }
};

} // namespace zezirodatree
