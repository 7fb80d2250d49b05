// One request of sorvane, from the prepared inputs to the tree arrays.
#pragma once

#include "engine/Tree.h"
#include "engine/checkGrowingInputs.h"
#include "engine/checkGrownTree.h"
#include "engine/criteria/AverageCostCorrection.h"
#include "engine/criteria/Cost.h"
#include "engine/criteria/CriterionPair.h"
#include "engine/criteria/MatrixView.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/SplitCriteriaFactory.h"
#include "host/HostArray.h"
#include "host/HostTypes.h"
#include "host/throwError.h"

#include "calvora/qz.h"
#include "calvora/randstream.h"
#include "calvora/treeutils_ids.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace zezirodatree {

// The number of tree arrays sorvane can return, in the order of the output
// slots.
constexpr int nTreeArrays = 20;

namespace detail {

// The id of a stream object, read from its "StreamID" property; 0 when there
// is none or it holds fewer than eight bytes.
inline std::uint64_t streamId(const qzArray* stream)
{
    HostArray prop(qzGetProperty(stream, 0, "StreamID"));
    if (!prop) return 0;
    const unsigned cls = qzGetClassID(prop.get());
    const bool plain = qzIsNumeric(prop.get()) || cls == qzLOGICAL_CLASS || cls == qzCHAR_CLASS;
    if (!plain || qzGetNumberOfElements(prop.get()) * qzGetElementSize(prop.get()) < 8) return 0;
    std::uint64_t id = 0;
    std::memcpy(&id, qzGetData(prop.get()), sizeof id);
    return id;
}

} // namespace detail

template <class X, class Y, class W>
void fitTree(int nlhs, qzArray* plhs[], unsigned N, unsigned D, const X* x, const Y* y, const W* w, const RowList& rows,
             const bool* isCategorical, const std::string& criterionName, const std::string& parentFunction,
             const std::string& kidsFunction, unsigned minLeaf, unsigned minParent, unsigned maxSplits,
             unsigned nVarToSample, unsigned maxSurrogates, unsigned maxLevelsForExact, unsigned algCat,
             const qzArray* cost, double regressionTolerance, const qzArray* stream, unsigned verbose)
{
    namespace ids = pontix::zeziroda::learning::treeutils;

    // Cost view. The regression criterion ignores the cost matrix; the
    // classification criteria read it as an n x n matrix of W, so it must be
    // exactly that.
    std::unique_ptr<MatrixView<W>> costView;
    const std::size_t n = qzGetN(cost);
    if (n != 0 && criterionName != "mse") {
        if (qzGetM(cost) != n) throwError(ids::sorvane::BadCostMatrix("must be a square matrix"));
        if (qzGetClassID(cost) != hostClassIdFor<W>())
            throwError(ids::sorvane::BadCostMatrix("must have the class of the weights, " + hostTypeName<W>()));
        if (n > 0xFFFFFFFFu) throwError(ids::sorvane::TooLarge("The size of the cost matrix", 4294967295LL));
        costView = std::make_unique<MatrixView<W>>(
            MatrixView<W>{static_cast<const W*>(qzGetData(cost)), static_cast<unsigned>(n), static_cast<unsigned>(n)});
        checkCostEntries(*costView);
    }

    // Criterion pair.
    const CriterionPair<Y, W> made =
        SplitCriteriaFactory::make<Y, W>(criterionName, costView.get(), parentFunction, kidsFunction);
    std::unique_ptr<ClassificationSplitCriterion<Y, W>> classification(made.first);
    std::unique_ptr<RegressionSplitCriterion<Y, W>> regression(made.second);
    const CriterionPair<Y, W> criteria(classification.get(), regression.get());

    // Mask copy: every non-zero byte is a categorical flag.
    std::unique_ptr<bool[]> mask = std::make_unique<bool[]>(D);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(isCategorical);
    for (unsigned j = 0; j < D; ++j) mask[j] = bytes[j] != 0;

    // Random stream, only when predictors are sampled.
    StreamHandle handle;
    if (nVarToSample < D) {
        if (qzIsEmpty(stream)) {
            handle = jwGetDefaultStream();
        } else {
            const std::uint64_t id = detail::streamId(stream);
            const jnutil::contextmgr::ResourceTable::Handle h = knownRandstreams.find(id);
            if (knownRandstreams.deref(h) == nullptr) throw jnutil::contextmgr::NullResourceException();
            handle = StreamHandle(&knownRandstreams, h);
        }
    }

    std::unique_ptr<Tree<X, Y, W>> tree =
        std::make_unique<Tree<X, Y, W>>(x, y, w, N, D, mask.get(), &criteria, minLeaf, minParent, maxSplits,
                                        nVarToSample, maxSurrogates, maxLevelsForExact, algCat,
                                        static_cast<W>(regressionTolerance), &handle, verbose);

    // Inputs that would give NaN or infinite probabilities, risks or fits,
    // checked on the rows the tree is grown on.
    checkRows(rows);
    const W weightTotal = checkWeights(w, rows);
    if (classification) {
        const unsigned K = tree->nClasses_;
        checkClassLabels(y, rows, K);
        if (costView && costView->nrows < K)
            throwError(ids::sorvane::BadCostMatrix("must have at least as many rows and columns as there are classes"));
        const auto* corrected = dynamic_cast<const AverageCostCorrection<Y, W>*>(classification.get());
        if (costView && corrected != nullptr) checkCostCorrection(*costView, corrected->correction(), y, w, rows);
    } else {
        checkResponses(y, w, rows, *regression);
    }

    tree->grow(rows);
    checkGrownTree(tree->records_, weightTotal, dynamic_cast<const Cost<Y, W>*>(classification.get()) != nullptr);

    typedef qzArray* (Tree<X, Y, W>::*Builder)() const;
    // clang-format off
    static const Builder builders[nTreeArrays] = {
        &Tree<X, Y, W>::children,        &Tree<X, Y, W>::classCounts,
        &Tree<X, Y, W>::classProbabilities, &Tree<X, Y, W>::cutCategories,
        &Tree<X, Y, W>::cutPoint,        &Tree<X, Y, W>::cutVar,
        &Tree<X, Y, W>::hasUnassignedMissing, &Tree<X, Y, W>::isBranch,
        &Tree<X, Y, W>::nodeFit,         &Tree<X, Y, W>::nodeProbability,
        &Tree<X, Y, W>::nodeSize,        &Tree<X, Y, W>::parent,
        &Tree<X, Y, W>::risk,            &Tree<X, Y, W>::splitGain,
        &Tree<X, Y, W>::surrogateCutCategories, &Tree<X, Y, W>::surrogateCutFlip,
        &Tree<X, Y, W>::surrogateCutPoint, &Tree<X, Y, W>::surrogateCutVar,
        &Tree<X, Y, W>::surrogateGain,   &Tree<X, Y, W>::surrogateVarAssociation};
    // clang-format on
    const int wanted = nlhs < nTreeArrays ? nlhs : nTreeArrays;
    for (int k = 0; k < wanted; ++k) {
        const Builder build = builders[k];
        plhs[k] = (tree.get()->*build)();
    }

    classification.reset();
    regression.reset();
    mask.reset();
    tree.reset();
    costView.reset();
}

} // namespace zezirodatree
