// Per-predictor task: the divisions and the best split of one column in one
// go, for a search that prints no per-predictor lines (ColumnDivider then
// ColumnSplitter give the same result pass by pass).
#pragma once

#include "host/HostServices.h"
#include "splits/numeric/ColumnRowOrderer.h"
#include "splits/numeric/IndexedColumn.h"

#include <tbb/enumerable_thread_specific.h>

#include <cstddef>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> struct ColumnSearcher {
    using Copies = typename IndexedColumn<X, Y, W>::Copies;

    const std::vector<IndexedColumn<X, Y, W>*>* columns_;
    tbb::enumerable_thread_specific<Copies>* copies_;
    CopyBudget* budget_;
    // When set, each column's rows are put in order by the same task, just
    // before its search. With nodeY_ and nodeW_ (the response and weight of
    // the node's rows, in node order) an ordering that deals the rows out in
    // node order fills the copies on the way, sparing the scattered gather.
    const ColumnRowOrderer<X>* orderer_ = nullptr;
    const Y* nodeY_ = nullptr;
    const W* nodeW_ = nullptr;

    // Takes the values of dealt rows into the copies.
    struct CopySink {
        X* x;
        Y* y;
        W* w;
        const Y* nodeY;
        const W* nodeW;
        void put(std::size_t place, std::size_t position, X value) const
        {
            x[place] = value;
            y[place] = nodeY[position];
            w[place] = nodeW[position];
        }
    };

    void operator()(unsigned j) const
    {
        pollInterrupt();
        IndexedColumn<X, Y, W>& column = *(*columns_)[j];
        if (orderer_ == nullptr) {
            column.divideAndFindBestSplit(copies_->local(), budget_);
            return;
        }
        const typename IndexedColumn<X, Y, W>::CopyLease lease = column.leaseCopies(copies_->local(), budget_);
        Copies* copies = lease.copies();
        bool filled = false;
        if (copies != nullptr && nodeY_ != nullptr) {
            const CopySink sink{copies->x.data(), copies->y.data(), copies->w.data(), nodeY_, nodeW_};
            filled = orderer_->order(j, &sink);
        } else {
            orderer_->order(j, static_cast<const typename ColumnRowOrderer<X>::NoValues*>(nullptr));
        }
        if (copies != nullptr && !filled) column.gatherCopies(*copies);
        column.searchOn(copies);
    }
};

} // namespace zezirodatree
