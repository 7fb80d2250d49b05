// Per-predictor task: splits the node's rows into rows whose value is present
// and rows whose value is missing.
#pragma once

#include "engine/criteria/MatrixView.h"
#include "engine/criteria/RowList.h"
#include "host/HostServices.h"

#include <tbb/concurrent_vector.h>

namespace zezirodatree {

template <class T> struct ColumnNaNRemover {
    const MatrixView<T>* view_;
    const RowList* nodeRows_;
    tbb::concurrent_vector<RowList>* presentRowTable_;
    tbb::concurrent_vector<RowList>* missingRowTable_;

    void operator()(unsigned j) const
    {
        pollInterrupt();
        const T* x = view_->column(j);
        RowList& present = (*presentRowTable_)[j];
        RowList& missing = (*missingRowTable_)[j];
        present.clear();
        missing.clear();
        present.reserve(nodeRows_->size());
        for (unsigned r : *nodeRows_) {
            if (hostIsNaN(static_cast<double>(x[r])))
                missing.push_back(r);
            else
                present.push_back(r);
        }
    }
};

} // namespace zezirodatree
