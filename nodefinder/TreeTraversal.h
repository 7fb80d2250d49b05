// The state of one routing pass of traverseTree and its steps per node.
#pragma once

#include "calvora/kiv.h"
#include "calvora/qz.h"
#include "engine/criteria/MatrixView.h"
#include "host/HostArray.h"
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

// Visits the nodes of a sound tree in index order (see traverseTree) and
// writes the 1-based node where each observation stops, per subtree, into an
// N x S double matrix that it owns until releaseResult().
template <class X, class T> class TreeTraversal {
public:
    TreeTraversal(unsigned nObs, const X* x, const T* cutPoint, unsigned nSubtrees, const double* subtreePruneLevels,
                  bool hasNodePruneLevels, const double* nodePruneLevels, const MatrixView<double>& children,
                  const bool* isCategorical, const double* cutVar, const qzArray* cutCategories,
                  const qzArray* surrogateCutFlip, const qzArray* surrogateCutVar, const qzArray* surrogateCutPoint,
                  const qzArray* surrogateCutCategories, unsigned verbose)
        : x_(x), cutPoint_(cutPoint), nRows_(nObs), nSubtrees_(nSubtrees), subtreePruneLevels_(subtreePruneLevels),
          hasNodePruneLevels_(hasNodePruneLevels), nodePruneLevels_(nodePruneLevels), children_(children),
          isCategorical_(isCategorical), cutVar_(cutVar), cutCategories_(cutCategories),
          surrogateCutFlip_(surrogateCutFlip), surrogateCutVar_(surrogateCutVar), surrogateCutPoint_(surrogateCutPoint),
          surrogateCutCategories_(surrogateCutCategories), verbose_(verbose),
          result_(qzCreateNumericMatrix(nRows_, nSubtrees, qzDOUBLE_CLASS, qzREAL)),
          nodeNumbers_(static_cast<double*>(qzGetData(result_.get()))), pendingRows_(children.ncols),
          surrogatesOn_(qzGetNumberOfElements(surrogateCutVar) > 0)
    {
        if (children.ncols > 0 && nSubtrees > 0) {
            Rows all(nObs);
            for (unsigned r = 0; r < nObs; ++r) all[r] = r;
            pendingRows_[0].assign(nSubtrees, all);
        }
    }

    unsigned nNodes() const { return children_.ncols; }

    // Every observation that reaches node n stops there or goes on to a
    // child. The children come after n, so they are visited later.
    void visitNode(unsigned n)
    {
        std::vector<Rows> lists = takeRowsOf(n);
        if (hasNodePruneLevels_) stopWherePruned(n, lists);
        const int p = static_cast<int>(std::trunc(cutVar_[n]));
        if (p != 0) {
            makeSplits(n, p);
            if (verbose_ > 0) printCuts(n);
            sendToChildren(n, lists);
        }
        // Observations that no split of the node could route stop here.
        stopAll(n, lists);
    }

    qzArray* releaseResult() { return result_.release(); }

private:
    // Values of X too large for a float become infinities, as comparisons need.
    static_assert(std::numeric_limits<float>::is_iec559, "IEEE single precision required");

    using Rows = std::vector<unsigned>;

    // The S lists of a node are made when the first observation reaches it
    // and released when the node is done, so memory follows the observations
    // in flight rather than M x S.
    std::vector<Rows> takeRowsOf(unsigned n)
    {
        std::vector<Rows> lists;
        lists.swap(pendingRows_[n]);
        if (lists.empty()) lists.resize(nSubtrees_);
        return lists;
    }

    Rows& pendingList(unsigned node, unsigned s)
    {
        std::vector<Rows>& lists = pendingRows_[node];
        if (lists.empty()) lists.resize(nSubtrees_);
        return lists[s];
    }

    void stop(const Rows& rows, unsigned s, unsigned node)
    {
        double* column = nodeNumbers_ + static_cast<std::size_t>(nRows_) * s;
        const double number = static_cast<double>(node) + 1.0;
        for (unsigned r : rows) column[r] = number;
    }

    void stopAll(unsigned n, const std::vector<Rows>& lists)
    {
        for (unsigned s = 0; s < nSubtrees_; ++s) stop(lists[s], s, n);
    }

    void stopWherePruned(unsigned n, std::vector<Rows>& lists)
    {
        for (unsigned s = 0; s < nSubtrees_; ++s) {
            // NaN on either side fails the comparison and prunes nothing.
            if (nodePruneLevels_[n] <= subtreePruneLevels_[s]) {
                stop(lists[s], s, n);
                Rows().swap(lists[s]);
            }
        }
    }

    // The node's split on predictor p (1-based) first, then its surrogates in
    // rank order.
    void makeSplits(unsigned n, int p)
    {
        predictors_.assign(1, p);
        splits_.clear();
        if (isCategorical_[p - 1]) {
            splits_.push_back(nominalSplit(qzGetCell(cutCategories_, n),
                                           qzGetCell(cutCategories_, static_cast<std::size_t>(nNodes()) + n)));
        } else {
            splits_.push_back(std::make_unique<NumericSplit<T>>(cutPoint_[n], 1.0));
        }
        if (surrogatesOn_) addSurrogateSplits(n);
    }

    void addSurrogateSplits(unsigned n)
    {
        const qzArray* vars = qzGetCell(surrogateCutVar_, n);
        const std::size_t k = qzGetNumberOfElements(vars);
        const double* v = hostData<double>(vars);
        for (std::size_t i = 0; i < k; ++i) {
            const int p = static_cast<int>(std::trunc(v[i]));
            predictors_.push_back(p);
            if (isCategorical_[p - 1]) {
                const qzArray* levelSets = qzGetCell(qzGetCell(surrogateCutCategories_, n), i);
                splits_.push_back(nominalSplit(qzGetCell(levelSets, 0), qzGetCell(levelSets, 1)));
            } else {
                const T cut = hostData<T>(qzGetCell(surrogateCutPoint_, n))[i];
                const double flip = hostData<double>(qzGetCell(surrogateCutFlip_, n))[i];
                splits_.push_back(std::make_unique<NumericSplit<T>>(cut, flip));
            }
        }
    }

    static std::unique_ptr<Split<T>> nominalSplit(const qzArray* left, const qzArray* right)
    {
        return std::make_unique<NominalSplit<T>>(static_cast<unsigned>(qzGetNumberOfElements(left)), hostData<T>(left),
                                                 static_cast<unsigned>(qzGetNumberOfElements(right)),
                                                 hostData<T>(right));
    }

    // Each split takes the observations it can route; the rest stay in the
    // node's list, in list order, for the next split.
    void sendToChildren(unsigned n, std::vector<Rows>& lists)
    {
        const unsigned leftChild = static_cast<unsigned>(std::trunc(children_(0, n))) - 1;
        const unsigned rightChild = static_cast<unsigned>(std::trunc(children_(1, n))) - 1;
        for (std::size_t j = 0; j < splits_.size(); ++j)
            for (unsigned s = 0; s < nSubtrees_; ++s) sendThroughSplit(j, s, lists[s], leftChild, rightChild);
    }

    void sendThroughSplit(std::size_t j, unsigned s, Rows& rows, unsigned leftChild, unsigned rightChild)
    {
        const Split<T>& split = *splits_[j];
        const int p = predictors_[j];
        const X* column = x_ + static_cast<std::size_t>(p - 1) * nRows_;
        std::size_t kept = 0;
        for (std::size_t e = 0; e < rows.size(); ++e) {
            const unsigned r = rows[e];
            const T value = static_cast<T>(column[r]);
            if (split.missing(value)) {
                rows[kept++] = r;
            } else if (split.left(value)) {
                pendingList(leftChild, s).push_back(r);
                if (verbose_ > 1) printSent(r, "left", p, s);
            } else {
                pendingList(rightChild, s).push_back(r);
                if (verbose_ > 1) printSent(r, "right", p, s);
            }
        }
        rows.resize(kept);
    }

    void printCuts(unsigned n) const
    {
        kivPrintf("Node %i will impose following cuts:\n", static_cast<int>(n));
        for (std::size_t j = 0; j < splits_.size(); ++j) {
            const int p = predictors_[j];
            kivPrintf("   Predictor: %i  Numeric/Nominal (0/1): %i\n", p - 1, isCategorical_[p - 1] ? 1 : 0);
            kivPrintf("      ");
            splits_[j]->print();
            kivPrintf("\n");
        }
    }

    static void printSent(unsigned r, const char* side, int p, unsigned s)
    {
        kivPrintf("           --> Observation %i sent %s by predictor %i at subtree %i\n", static_cast<int>(r), side,
                  p - 1, static_cast<int>(s));
    }

    const X* x_;
    const T* cutPoint_;
    unsigned nRows_;
    unsigned nSubtrees_;
    const double* subtreePruneLevels_;
    bool hasNodePruneLevels_;
    const double* nodePruneLevels_;
    const MatrixView<double> children_;
    const bool* isCategorical_;
    const double* cutVar_;
    const qzArray* cutCategories_;
    const qzArray* surrogateCutFlip_;
    const qzArray* surrogateCutVar_;
    const qzArray* surrogateCutPoint_;
    const qzArray* surrogateCutCategories_;
    unsigned verbose_;

    HostArray result_;
    double* nodeNumbers_;
    std::vector<std::vector<Rows>> pendingRows_;
    bool surrogatesOn_;
    // The predictor (1-based) and the split of each cut of the current node.
    std::vector<int> predictors_;
    std::vector<std::unique_ptr<Split<T>>> splits_;
};

} // namespace zezirodatree
