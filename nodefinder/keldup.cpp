// Entry point of the keldup module: routes observations through a grown
// tree for a list of pruning levels.
#include "calvora/kiv.h"
#include "calvora/qz.h"
#include "calvora/treeutils_ids.h"
#include "engine/criteria/MatrixView.h"
#include "host/HostServices.h"
#include "host/IntegerRule.h"
#include "host/dispatchElementTypes.h"
#include "host/throwError.h"
#include "nodefinder/KeldupInput.h"
#include "nodefinder/TreeArraysCheck.h"
#include "nodefinder/traverseTree.h"

#include <cstddef>
#include <memory>

namespace {

using namespace zezirodatree;

// Unpacks the input arrays into the typed pointers and sizes that traverseTree takes, X being the
// element class of the observations and T that of the cut points. It tests no shapes or classes
// itself, so it relies on kivFunction having run TreeArraysCheck first.
template <class X, class T> qzArray* route(const qzArray* prhs[], const bool* isCategorical, unsigned verbose)
{
    // Empty level lists are not read, whatever their class.
    const qzArray* subtreeLevels = prhs[inSubtreePruneLevels];
    const qzArray* nodeLevels = prhs[inNodePruneLevels];
    const bool hasNodeLevels = !qzIsEmpty(nodeLevels);
    const qzArray* children = prhs[inChildren];
    // Two rows with one column per node, so the column count is the number of nodes.
    const MatrixView<double> childView{hostData<double>(children), 2, static_cast<unsigned>(qzGetN(children))};
    // The result has a row per observation and a column per pruning level: 500 rows with 3 levels
    // give 500 x 3, and an empty level list passes a count of 0 with a null pointer.
    return traverseTree<X, T>(static_cast<unsigned>(qzGetM(prhs[inX])), hostData<X>(prhs[inX]),
                              hostData<T>(prhs[inCutPoint]),
                              static_cast<unsigned>(qzGetNumberOfElements(subtreeLevels)),
                              qzIsEmpty(subtreeLevels) ? nullptr : hostData<double>(subtreeLevels), hasNodeLevels,
                              hasNodeLevels ? hostData<double>(nodeLevels) : nullptr, childView, isCategorical,
                              hostData<double>(prhs[inCutVar]), prhs[inCutCategories], prhs[inSurrogateCutFlip],
                              prhs[inSurrogateCutVar], prhs[inSurrogateCutPoint], prhs[inSurrogateCutCategories],
                              verbose);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void kivFunction(int nlhs, qzArray* plhs[], int nrhs,
                                                                   const qzArray* prhs[])
{
    namespace ids = pontix::zeziroda::learning::treeutils::keldup;
    constexpr int nInputs = static_cast<int>(nKeldupInputs);
    // Comes before any use of prhs, since the reads below index it up to the last expected input.
    if (nrhs != nInputs) throwError(ids::BadNumberOfInputArgs(nInputs));
    if (nlhs > 1) throwError(ids::BadNumberOfOutputArgs(1));

    // Must precede the traversal, which follows child and predictor numbers as indices without a
    // further check.
    TreeArraysCheck::run(prhs);

    const std::size_t nPredictors = qzGetN(prhs[inX]);
    const qzLogical* mask = qzGetLogicals(prhs[inIsCategorical]);
    // Owned here because routeRows lends out the raw pointer; it is freed even if the dispatch
    // throws.
    std::unique_ptr<bool[]> isCategorical = std::make_unique<bool[]>(nPredictors);
    for (std::size_t p = 0; p < nPredictors; ++p) isCategorical[p] = mask[p] != 0;

    const unsigned verbose = toUnsigned32(qzGetScalar(prhs[inVerbose]));

    // A call with no output still has its inputs checked but skips the routing.
    if (nlhs <= 0) return;
    auto routeRows = [&](auto xType, auto cutType) {
        return route<typename decltype(xType)::type, typename decltype(cutType)::type>(prhs, isCategorical.get(),
                                                                                       verbose);
    };
    // The two classes are chosen independently, so single observations can meet double cut points
    // as route<float, double>.
    plhs[0] = dispatchElementTypes(routeRows, qzGetClassID(prhs[inX]), qzGetClassID(prhs[inCutPoint]));
}
