// Routing of observations through a grown tree for a list of pruning levels.
#pragma once

#include "calvora/qz.h"
#include "engine/criteria/MatrixView.h"
#include "nodefinder/TreeTraversal.h"

namespace zezirodatree {

// Returns a new N x S double matrix: element (r, s) is the 1-based node where
// observation r stops in the subtree of pruning level subtreePruneLevels[s].
// Nodes are visited once, in index order; children always come after their
// parent, so each node sees every observation that reaches it before it is
// processed.
//
// The tree arrays must be sound (the entry point checks them): every child
// number of a branch node greater than the node's and at most M, predictor
// numbers in 1..D, the cells of every split read of the class T.
template <class X, class T>
qzArray* traverseTree(unsigned nObs, const X* x, const T* cutPoint, unsigned nSubtrees,
                      const double* subtreePruneLevels, bool hasNodePruneLevels, const double* nodePruneLevels,
                      const MatrixView<double>& children, const bool* isCategorical, const double* cutVar,
                      const qzArray* cutCategories, const qzArray* surrogateCutFlip, const qzArray* surrogateCutVar,
                      const qzArray* surrogateCutPoint, const qzArray* surrogateCutCategories, unsigned verbose)
{
    TreeTraversal<X, T> traversal(nObs, x, cutPoint, nSubtrees, subtreePruneLevels, hasNodePruneLevels, nodePruneLevels,
                                  children, isCategorical, cutVar, cutCategories, surrogateCutFlip, surrogateCutVar,
                                  surrogateCutPoint, surrogateCutCategories, verbose);
    for (unsigned n = 0; n < traversal.nNodes(); ++n) traversal.visitNode(n);
    return traversal.releaseResult();
}

#define ZT_TRAVERSE_TREE_INSTANCE(EXTERN, X, T)                                                                        \
    EXTERN template qzArray* traverseTree<X, T>(unsigned, const X*, const T*, unsigned, const double*, bool,           \
                                                const double*, const MatrixView<double>&, const bool*, const double*,  \
                                                const qzArray*, const qzArray*, const qzArray*, const qzArray*,        \
                                                const qzArray*, unsigned);
ZT_TRAVERSE_TREE_INSTANCE(extern, float, float)
ZT_TRAVERSE_TREE_INSTANCE(extern, float, double)
ZT_TRAVERSE_TREE_INSTANCE(extern, double, float)
ZT_TRAVERSE_TREE_INSTANCE(extern, double, double)

} // namespace zezirodatree
