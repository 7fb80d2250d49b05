// Splits of single nodes by hand, as a layer of Tree::grow splits them: the
// predictors to try, then the node's split search, on node `index` of
// presorted rows, or on the node's own rows sorted afresh.
#pragma once

#include "engine/SplitWorkspacePool.h"
#include "engine/TreeNode.h"
#include "splits/numeric/PresortedRows.h"

#include <cstddef>
#include <vector>

namespace zt_test {

template <class X, class Y, class W>
zezirodatree::KidRows splitNode(zezirodatree::TreeNode<X, Y, W>& node, const zezirodatree::RowList& rows,
                                unsigned minLeaf, unsigned minParent, zezirodatree::PresortedRows<X>& sorted,
                                std::size_t index, zezirodatree::SplitWorkspacePool<X, Y, W>& pool)
{
    std::vector<unsigned> selection;
    bool parallelSearch = true;
    if (!node.selectPredictors(minParent, selection, parallelSearch)) return zezirodatree::KidRows();
    return node.splitOn(rows, minLeaf, selection, parallelSearch, sorted, index, pool);
}

template <class X, class Y, class W>
zezirodatree::KidRows splitNode(zezirodatree::TreeNode<X, Y, W>& node, const zezirodatree::RowList& rows,
                                unsigned minLeaf, unsigned minParent)
{
    const zezirodatree::MatrixView<X> view{node.x_, node.nRows_, node.nPredictors_};
    zezirodatree::PresortedRows<X> sorted(view, rows, minLeaf);
    zezirodatree::SplitWorkspacePool<X, Y, W> pool;
    return splitNode(node, rows, minLeaf, minParent, sorted, 0, pool);
}

} // namespace zt_test
