// Routing of observations through a grown tree for a list of pruning levels.
#pragma once

#include "calvora/qz.h"
#include "engine/criteria/MatrixView.h"
#include "host/HostServices.h"
#include "nodefinder/NominalSplit.h"
#include "nodefinder/NumericSplit.h"
#include "nodefinder/Split.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <vector>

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
    // Values of X too large for a float become infinities, as comparisons need.
    static_assert(std::numeric_limits<float>::is_iec559, "IEEE single precision required");

    using RowList = std::vector<unsigned>;
    struct ArrayDestroyer {
        void operator()(qzArray* a) const { qzDestroyArray(a); }
    };

    const unsigned nNodes = children.ncols;
    const std::size_t nRows = nObs;

    std::unique_ptr<qzArray, ArrayDestroyer> result(
        qzCreateNumericMatrix(nRows, nSubtrees, qzDOUBLE_CLASS, qzREAL));
    double* nodeNumbers = static_cast<double*>(qzGetData(result.get()));
    auto stopAt = [&](const RowList& rows, unsigned s, unsigned node) {
        double* column = nodeNumbers + nRows * s;
        const double number = static_cast<double>(node) + 1.0;
        for (unsigned r : rows) column[r] = number;
    };

    // The S lists of a node are made when the first observation reaches it
    // and released when the node is done, so memory follows the observations
    // in flight rather than M x S.
    std::vector<std::vector<RowList>> pendingRows(nNodes);
    if (nNodes > 0 && nSubtrees > 0) {
        RowList all(nObs);
        for (unsigned r = 0; r < nObs; ++r) all[r] = r;
        pendingRows[0].assign(nSubtrees, all);
    }
    auto listOf = [&](unsigned node, unsigned s) -> RowList& {
        std::vector<RowList>& lists = pendingRows[node];
        if (lists.empty()) lists.resize(nSubtrees);
        return lists[s];
    };

    const bool surrogatesOn = qzGetNumberOfElements(surrogateCutVar) > 0;

    std::vector<int> predictors;
    std::vector<std::unique_ptr<Split<T>>> splits;

    for (unsigned n = 0; n < nNodes; ++n) {
        std::vector<RowList> lists;
        lists.swap(pendingRows[n]);
        if (lists.empty()) lists.resize(nSubtrees);

        const int c = static_cast<int>(std::trunc(cutVar[n]));

        if (hasNodePruneLevels) {
            for (unsigned s = 0; s < nSubtrees; ++s) {
                // NaN on either side fails the comparison and prunes nothing.
                if (nodePruneLevels[n] <= subtreePruneLevels[s]) {
                    stopAt(lists[s], s, n);
                    RowList().swap(lists[s]);
                }
            }
        }

        if (c == 0) {
            for (unsigned s = 0; s < nSubtrees; ++s) stopAt(lists[s], s, n);
            continue;
        }

        const unsigned leftChild = static_cast<unsigned>(std::trunc(children(0, n))) - 1;
        const unsigned rightChild = static_cast<unsigned>(std::trunc(children(1, n))) - 1;

        predictors.assign(1, c);
        splits.clear();
        if (isCategorical[c - 1]) {
            const qzArray* left = qzGetCell(cutCategories, n);
            const qzArray* right = qzGetCell(cutCategories, static_cast<std::size_t>(nNodes) + n);
            splits.emplace_back(new NominalSplit<T>(static_cast<unsigned>(qzGetNumberOfElements(left)),
                                                    hostData<T>(left),
                                                    static_cast<unsigned>(qzGetNumberOfElements(right)),
                                                    hostData<T>(right)));
        } else {
            splits.emplace_back(new NumericSplit<T>(cutPoint[n], 1.0));
        }

        if (surrogatesOn) {
            const qzArray* vars = qzGetCell(surrogateCutVar, n);
            const std::size_t k = qzGetNumberOfElements(vars);
            const double* v = hostData<double>(vars);
            for (std::size_t i = 0; i < k; ++i) predictors.push_back(static_cast<int>(std::trunc(v[i])));
            for (std::size_t i = 0; i < k; ++i) {
                const int p = predictors[i + 1];
                if (isCategorical[p - 1]) {
                    const qzArray* levelSets = qzGetCell(qzGetCell(surrogateCutCategories, n), i);
                    const qzArray* left = qzGetCell(levelSets, 0);
                    const qzArray* right = qzGetCell(levelSets, 1);
                    splits.emplace_back(new NominalSplit<T>(static_cast<unsigned>(qzGetNumberOfElements(left)),
                                                            hostData<T>(left),
                                                            static_cast<unsigned>(qzGetNumberOfElements(right)),
                                                            hostData<T>(right)));
                } else {
                    const T cut = hostData<T>(qzGetCell(surrogateCutPoint, n))[i];
                    const double flip = hostData<double>(qzGetCell(surrogateCutFlip, n))[i];
                    splits.emplace_back(new NumericSplit<T>(cut, flip));
                }
            }
        }

        if (verbose > 0) {
            kivPrintf("Node %i will impose following cuts:\n", static_cast<int>(n));
            for (std::size_t j = 0; j < splits.size(); ++j) {
                const int p = predictors[j];
                kivPrintf("   Predictor: %i  Numeric/Nominal (0/1): %i\n", p - 1, isCategorical[p - 1] ? 1 : 0);
                kivPrintf("      ");
                splits[j]->print();
                kivPrintf("\n");
            }
        }

        // Each split takes the observations it can route; the rest stay in
        // the node's list, in list order, for the next split.
        for (std::size_t j = 0; j < splits.size(); ++j) {
            const Split<T>& split = *splits[j];
            const int p = predictors[j];
            const X* column = x + static_cast<std::size_t>(p - 1) * nRows;
            for (unsigned s = 0; s < nSubtrees; ++s) {
                RowList& rows = lists[s];
                std::size_t kept = 0;
                for (std::size_t e = 0; e < rows.size(); ++e) {
                    const unsigned r = rows[e];
                    const T value = static_cast<T>(column[r]);
                    if (split.missing(value)) {
                        rows[kept++] = r;
                    } else if (split.left(value)) {
                        listOf(leftChild, s).push_back(r);
                        if (verbose > 1)
                            kivPrintf("           --> Observation %i sent left by predictor %i at subtree %i\n",
                                      static_cast<int>(r), p - 1, static_cast<int>(s));
                    } else {
                        listOf(rightChild, s).push_back(r);
                        if (verbose > 1)
                            kivPrintf("           --> Observation %i sent right by predictor %i at subtree %i\n",
                                      static_cast<int>(r), p - 1, static_cast<int>(s));
                    }
                }
                rows.resize(kept);
            }
        }

        // Observations that no split of the node could route stop here.
        for (unsigned s = 0; s < nSubtrees; ++s) stopAt(lists[s], s, n);
        splits.clear();
    }

    return result.release();
}

#define ZT_TRAVERSE_TREE_INSTANCE(EXTERN, X, T)                                                                   \
    EXTERN template qzArray* traverseTree<X, T>(                                                                  \
        unsigned, const X*, const T*, unsigned, const double*, bool, const double*, const MatrixView<double>&,   \
        const bool*, const double*, const qzArray*, const qzArray*, const qzArray*, const qzArray*, const qzArray*, \
        unsigned);
ZT_TRAVERSE_TREE_INSTANCE(extern, float, float)
ZT_TRAVERSE_TREE_INSTANCE(extern, float, double)
ZT_TRAVERSE_TREE_INSTANCE(extern, double, float)
ZT_TRAVERSE_TREE_INSTANCE(extern, double, double)

} // namespace zezirodatree
