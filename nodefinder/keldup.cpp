// Entry point of the keldup module: routes observations through a grown
// tree for a list of pruning levels.
#include "calvora/kiv.h"
#include "calvora/qz.h"
#include "calvora/treeutils_ids.h"
#include "engine/criteria/MatrixView.h"
#include "host/HostServices.h"
#include "host/IntegerRule.h"
#include "host/throwError.h"
#include "nodefinder/TreeArraysCheck.h"
#include "nodefinder/traverseTree.h"

#include <cstddef>
#include <memory>

namespace {

using namespace zezirodatree;

template <class X, class T>
qzArray* route(const qzArray* prhs[], const bool* isCategorical, unsigned verbose)
{
    // Empty level lists are not read, whatever their class.
    const qzArray* subtreeLevels = prhs[1];
    const qzArray* nodeLevels = prhs[2];
    const bool hasNodeLevels = !qzIsEmpty(nodeLevels);
    const qzArray* children = prhs[3];
    const MatrixView<double> childView{hostData<double>(children), 2, static_cast<unsigned>(qzGetN(children))};
    return traverseTree<X, T>(static_cast<unsigned>(qzGetM(prhs[0])), hostData<X>(prhs[0]), hostData<T>(prhs[6]),
                              static_cast<unsigned>(qzGetNumberOfElements(subtreeLevels)),
                              qzIsEmpty(subtreeLevels) ? nullptr : hostData<double>(subtreeLevels), hasNodeLevels,
                              hasNodeLevels ? hostData<double>(nodeLevels) : nullptr, childView, isCategorical,
                              hostData<double>(prhs[5]), prhs[7], prhs[8], prhs[9], prhs[10], prhs[11], verbose);
}

} // namespace

extern "C" __attribute__((visibility("default"))) void kivFunction(int nlhs, qzArray* plhs[], int nrhs,
                                                                   const qzArray* prhs[])
{
    namespace ids = pontix::zeziroda::learning::treeutils::keldup;
    if (nrhs != 13) throwError(ids::BadNumberOfInputArgs(13));
    if (nlhs > 1) throwError(ids::BadNumberOfOutputArgs(1));

    TreeArraysCheck::run(prhs);

    const std::size_t nPredictors = qzGetN(prhs[0]);
    const qzLogical* mask = qzGetLogicals(prhs[4]);
    std::unique_ptr<bool[]> isCategorical(new bool[nPredictors]);
    for (std::size_t p = 0; p < nPredictors; ++p) isCategorical[p] = mask[p] != 0;

    const unsigned verbose = toUnsigned32(qzGetScalar(prhs[12]));

    if (nlhs <= 0) return;
    const bool xDouble = qzGetClassID(prhs[0]) == qzDOUBLE_CLASS;
    const bool tDouble = qzGetClassID(prhs[6]) == qzDOUBLE_CLASS;
    if (xDouble && tDouble)
        plhs[0] = route<double, double>(prhs, isCategorical.get(), verbose);
    else if (xDouble)
        plhs[0] = route<double, float>(prhs, isCategorical.get(), verbose);
    else if (tDouble)
        plhs[0] = route<float, double>(prhs, isCategorical.get(), verbose);
    else
        plhs[0] = route<float, float>(prhs, isCategorical.get(), verbose);
}
