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
        if (codedRows.size() < D) codedRows.resize(D);
        active.clear();
        nodeY.clear();
        nodeW.clear();
    }

    // The k-th column of the node (k counts from 0 within the node), made
    // from the arguments of the column's constructor; deferPnotnan as in
    // IndexedColumn::assign (the share is read from the search's copies);
    // codes for a coded predictor.
    template <class... Args>
    Column* column(std::size_t k, bool deferPnotnan, ColumnCodes<X, Y, W> codes, const Args&... args)
    {
        if (k == owned.size())
            owned.push_back(std::make_unique<Column>(args..., deferPnotnan, codes));
        else
            owned[k]->assign(args..., deferPnotnan, codes);
        return owned[k].get();
    }

    // Lets go of the tables that the largest nodes grew, so that a kept
    // workspace holds no more than small nodes need.
    void trim()
    {
        // A quarter of a megabyte of divisions: what the columns of nodes of
        // up to some 65,000 rows use, and most nodes are smaller.
        constexpr std::size_t kKeep = std::size_t(1) << 16;
        for (const std::unique_ptr<Column>& c : owned)
            if (c->divisions_.capacity() > kKeep) ScalableVector<unsigned>().swap(c->divisions_);
        for (RowList& r : codedRows)
            if (r.capacity() > kKeep) RowList().swap(r);
        if (nodeY.capacity() > kKeep) {
            ScalableVector<Y>().swap(nodeY);
            ScalableVector<W>().swap(nodeW);
        }
    }

    // By predictor: present and missing rows, whether a column was made,
    // and the column.
    std::vector<RowRange> present;
    std::vector<RowSpan> missing;
    std::vector<unsigned char> made;
    std::vector<Column*> columns;
    // The selected predictors that have a column, in selection order.
    std::vector<unsigned> active;
    std::vector<std::unique_ptr<Column>> owned;
    // By predictor, for a coded one with missing values: its present rows,
    // then its missing rows, in node order.
    std::vector<RowList> codedRows;
    // The response and weight of the node's rows in node order, for the
    // searches of coded predictors whose present rows are all the node's.
    ScalableVector<Y> nodeY;
    ScalableVector<W> nodeW;
};

} // namespace zezirodatree
