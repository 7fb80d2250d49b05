// What one node's split search keeps besides the rows themselves: the
// columns' rows, the column table and the columns, sized once and reused by
// the nodes that follow, so that a node allocates nothing per predictor.
#pragma once

#include "engine/criteria/RowList.h"
#include "engine/criteria/RowRange.h"
#include "engine/criteria/RowSpan.h"
#include "splits/numeric/IndexedColumn.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> struct SplitWorkspace {
    using Column = IndexedColumn<X, Y, W>;

    // Empty tables for a node with D predictors.
    void reset(unsigned D)
    {
        present.assign(D, RowRange());
        missing.assign(D, RowSpan());
        made.assign(D, 0);
        columns.assign(D, nullptr);
        replaced.resize(D);
        for (RowList& r : replaced) r.clear();
        active.clear();
    }

    // The k-th column of the node (k counts from 0 within the node), made
    // from the arguments of the column's constructor; deferPnotnan as in
    // IndexedColumn::assign (the rows may not be in their final order yet).
    template <class... Args> Column* column(std::size_t k, bool deferPnotnan, const Args&... args)
    {
        if (k == owned.size()) {
            owned.push_back(std::make_unique<Column>(args...));
            // A new column reads its share at once; a deferred one reads it
            // again, once its rows are in order.
            if (!deferPnotnan) return owned.back().get();
        }
        owned[k]->assign(args..., deferPnotnan);
        return owned[k].get();
    }

    // Lets go of the tables that the largest nodes grew, so that a kept
    // workspace holds no more than small nodes need.
    void trim()
    {
        constexpr std::size_t kKeep = std::size_t(1) << 16;
        for (const std::unique_ptr<Column>& c : owned)
            if (c->divisions_.capacity() > kKeep) ScalableVector<unsigned>().swap(c->divisions_);
        for (RowList& r : replaced)
            if (r.capacity() > kKeep) RowList().swap(r);
        if (nodeY.capacity() > kKeep) {
            ScalableVector<Y>().swap(nodeY);
            ScalableVector<W>().swap(nodeW);
        }
    }

    // By predictor: present and missing rows, whether a column was made,
    // the column, and the outer rows that a partial order replaced.
    std::vector<RowRange> present;
    std::vector<RowSpan> missing;
    std::vector<unsigned char> made;
    std::vector<Column*> columns;
    std::vector<RowList> replaced;
    // The selected predictors that have a column, in selection order.
    std::vector<unsigned> active;
    std::vector<std::unique_ptr<Column>> owned;
    // The response and weight of the node's rows in node order, for the
    // searches that take their copies from the ordering.
    ScalableVector<Y> nodeY;
    ScalableVector<W> nodeW;
};

} // namespace zezirodatree
