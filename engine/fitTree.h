// One request of sorvane, from the prepared inputs to the tree arrays.
#pragma once

#include "engine/CriterionNames.h"
#include "engine/GrowthPaths.h"
#include "engine/GrowthSettings.h"
#include "engine/SorvaneOutput.h"
#include "engine/Tree.h"
#include "engine/TreeArrays.h"
#include "engine/checkGrowingInputs.h"
#include "engine/checkGrownTree.h"
#include "engine/criteria/AverageCostCorrection.h"
#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/Cost.h"
#include "engine/criteria/CriterionPair.h"
#include "engine/criteria/MatrixView.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/SplitCriteriaFactory.h"
#include "host/HostArray.h"
#include "host/HostTypes.h"
#include "host/throwError.h"

#include "calvora/qz.h"
#include "calvora/randstream.h"
#include "calvora/treeutils_ids.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace zezirodatree {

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

// The class labels, and the cost matrix against the classes.
template <class Y, class W>
void checkTaskInputs(const ClassificationTask<Y, W>& task, const Y* y, const W* w, const RowList& rows, unsigned K,
                     const MatrixView<W>* costView)
{
    namespace ids = pontix::zeziroda::learning::treeutils;
    checkClassLabels(y, rows, K);
    if (costView != nullptr && costView->nrows < K)
        throwError(ids::sorvane::BadCostMatrix("must have at least as many rows and columns as there are classes"));
    const auto* corrected = dynamic_cast<const AverageCostCorrection<Y, W>*>(task.criterion());
    if (costView != nullptr && corrected != nullptr)
        checkCostCorrection(*costView, corrected->correction(), y, w, rows);
}

// The responses.
template <class Y, class W>
void checkTaskInputs(const RegressionTask<Y, W>& task, const Y* y, const W* w, const RowList& rows, unsigned,
                     const MatrixView<W>*)
{
    checkResponses(y, w, rows, *task.criterion());
}

// The member of Arrays that builds the tree array of one output slot.
template <class Arrays> struct TreeArrayBuilder {
    sorvane::SorvaneOutput slot;
    qzArray* (Arrays::*build)() const;
};

// Whether the table has one builder per output slot, in slot order, so that
// it can be indexed by slot.
template <class Arrays, std::size_t n> constexpr bool inSlotOrder(const TreeArrayBuilder<Arrays> (&builders)[n])
{
    if (n != sorvane::nSorvaneOutputs) return false;
    for (std::size_t k = 0; k < n; ++k)
        if (builders[k].slot != static_cast<int>(k)) return false;
    return true;
}

// The request's growth for one element-type combination. A class, so that
// each combination's instance is compiled once (fitTree.cpp.in, built with
// that combination's Tree), rather than in every file that grows trees.
template <class X, class Y, class W> struct FitTree {
    static void fit(int nlhs, qzArray* plhs[], unsigned N, unsigned D, const X* x, const Y* y, const W* w,
                    const RowList& rows, const bool* isCategorical, const CriterionNames& criterion,
                    const qzArray* cost, const GrowthSettings& settings, const qzArray* stream, GrowthPaths paths);
};

} // namespace detail

template <class X, class Y, class W>
void fitTree(int nlhs, qzArray* plhs[], unsigned N, unsigned D, const X* x, const Y* y, const W* w, const RowList& rows,
             const bool* isCategorical, const CriterionNames& criterion, const qzArray* cost,
             const GrowthSettings& settings, const qzArray* stream, GrowthPaths paths = GrowthPaths())
{
    detail::FitTree<X, Y, W>::fit(nlhs, plhs, N, D, x, y, w, rows, isCategorical, criterion, cost, settings, stream,
                                  paths);
}

template <class X, class Y, class W>
void detail::FitTree<X, Y, W>::fit(int nlhs, qzArray* plhs[], unsigned N, unsigned D, const X* x, const Y* y,
                                   const W* w, const RowList& rows, const bool* isCategorical,
                                   const CriterionNames& criterion, const qzArray* cost, const GrowthSettings& settings,
                                   const qzArray* stream, GrowthPaths paths)
{
    namespace ids = pontix::zeziroda::learning::treeutils;

    // Cost view. The regression criterion ignores the cost matrix; the
    // classification criteria read it as an n x n matrix of W, so it must be
    // exactly that.
    std::unique_ptr<MatrixView<W>> costView;
    const std::size_t n = qzGetN(cost);
    if (n != 0 && criterion.name != "mse") {
        if (qzGetM(cost) != n) throwError(ids::sorvane::BadCostMatrix("must be a square matrix"));
        if (qzGetClassID(cost) != hostClassIdFor<W>())
            throwError(ids::sorvane::BadCostMatrix("must have the class of the weights, " + hostTypeName<W>()));
        if (n > 0xFFFFFFFFu) throwError(ids::sorvane::TooLarge("The size of the cost matrix", 4294967295LL));
        costView = std::make_unique<MatrixView<W>>(
            MatrixView<W>{static_cast<const W*>(qzGetData(cost)), static_cast<unsigned>(n), static_cast<unsigned>(n)});
        checkCostEntries(*costView);
    }

    // Criterion pair.
    const CriterionPair<Y, W> made = SplitCriteriaFactory::make<Y, W>(criterion.name, costView.get(),
                                                                      criterion.parentFunction, criterion.kidsFunction);
    std::unique_ptr<ClassificationSplitCriterion<Y, W>> classification(made.first);
    std::unique_ptr<RegressionSplitCriterion<Y, W>> regression(made.second);
    const CriterionPair<Y, W> criteria(classification.get(), regression.get());

    // Mask copy: every non-zero byte is a categorical flag.
    std::unique_ptr<bool[]> mask = std::make_unique<bool[]>(D);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(isCategorical);
    for (unsigned j = 0; j < D; ++j) mask[j] = bytes[j] != 0;

    // Random stream, only when predictors are sampled.
    StreamHandle handle;
    if (settings.nVarToSample < D) {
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
        std::make_unique<Tree<X, Y, W>>(x, y, w, N, D, mask.get(), &criteria, settings, &handle, paths);

    // Inputs that would give NaN or infinite probabilities, risks or fits,
    // checked on the rows the tree is grown on.
    checkRows(rows);
    const W weightTotal = checkWeights(w, rows);
    withTask(tree->task(),
             [&](const auto& t) { detail::checkTaskInputs(t, y, w, rows, tree->nClasses_, costView.get()); });

    tree->grow(rows);
    checkGrownTree(tree->order(), weightTotal, dynamic_cast<const Cost<Y, W>*>(classification.get()) != nullptr);

    using T = TreeArrays<X, Y, W>;
    const T arrays(tree->order(), tree->task(), tree->nClasses_, settings.maxSurrogates);
    static constexpr detail::TreeArrayBuilder<T> builders[] = {
        {sorvane::outChildren, &T::children},
        {sorvane::outClassCounts, &T::classCounts},
        {sorvane::outClassProbabilities, &T::classProbabilities},
        {sorvane::outCutCategories, &T::cutCategories},
        {sorvane::outCutPoint, &T::cutPoint},
        {sorvane::outCutVar, &T::cutVar},
        {sorvane::outHasUnassignedMissing, &T::hasUnassignedMissing},
        {sorvane::outIsBranch, &T::isBranch},
        {sorvane::outNodeFit, &T::nodeFit},
        {sorvane::outNodeProbability, &T::nodeProbability},
        {sorvane::outNodeSize, &T::nodeSize},
        {sorvane::outParent, &T::parent},
        {sorvane::outRisk, &T::risk},
        {sorvane::outSplitGain, &T::splitGain},
        {sorvane::outSurrogateCutCategories, &T::surrogateCutCategories},
        {sorvane::outSurrogateCutFlip, &T::surrogateCutFlip},
        {sorvane::outSurrogateCutPoint, &T::surrogateCutPoint},
        {sorvane::outSurrogateCutVar, &T::surrogateCutVar},
        {sorvane::outSurrogateGain, &T::surrogateGain},
        {sorvane::outSurrogateVarAssociation, &T::surrogateVarAssociation}};
    static_assert(detail::inSlotOrder(builders), "one builder per output slot, in slot order");
    const int wanted = nlhs < sorvane::nSorvaneOutputs ? nlhs : sorvane::nSorvaneOutputs;
    for (int k = 0; k < wanted; ++k) {
        // Through a copy: gcc's sanitizer build warns (maybe-uninitialized)
        // on a call through the table's element itself.
        const auto build = builders[k].build;
        plhs[k] = (arrays.*build)();
    }

    classification.reset();
    regression.reset();
    mask.reset();
    tree.reset();
    costView.reset();
}

// Compiled once, in fitTree.cpp, for every element-type combination.
extern template struct detail::FitTree<float, float, float>;
extern template struct detail::FitTree<float, float, double>;
extern template struct detail::FitTree<float, double, float>;
extern template struct detail::FitTree<float, double, double>;
extern template struct detail::FitTree<double, float, float>;
extern template struct detail::FitTree<double, float, double>;
extern template struct detail::FitTree<double, double, float>;
extern template struct detail::FitTree<double, double, double>;

} // namespace zezirodatree
