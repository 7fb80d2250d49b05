// The sorvane call from its host inputs: checks and reads the 17 inputs and
// calls the driver instance of the inputs' element types. The module's entry
// point is this with the default growth paths; tests call it with others.
#pragma once

#include "engine/CriterionNames.h"
#include "engine/GrowthPaths.h"
#include "engine/GrowthSettings.h"
#include "engine/SorvaneInput.h"
#include "engine/SorvaneOutput.h"
#include "engine/criteria/RowList.h"
#include "engine/fitTree.h"
#include "host/HostServices.h"
#include "host/HostString.h"
#include "host/IntegerRule.h"
#include "host/dispatchElementTypes.h"
#include "host/throwError.h"

#include "calvora/kiv.h"
#include "calvora/qz.h"
#include "calvora/treeutils_ids.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <string>

namespace zezirodatree {
namespace sorvaneEntry {

namespace ids = pontix::zeziroda::learning::treeutils;

using namespace sorvane;

// The inputs' names in error messages, by slot.
const char* const inputNames[] = {"X",
                                  "Y",
                                  "W",
                                  "rows",
                                  "isCategorical",
                                  "criterion",
                                  "minLeaf",
                                  "minParent",
                                  "maxSplits",
                                  "nVarToSample",
                                  "maxSurrogates",
                                  "maxLevelsForExact",
                                  "algCat",
                                  "cost",
                                  "regressionTolerance",
                                  "stream",
                                  "verbose"};
static_assert(sizeof inputNames / sizeof inputNames[0] == nSorvaneInputs, "a name for every input");

[[noreturn]] inline void badClass(SorvaneInput k, const char* whatItMustBe)
{
    throwError(ids::sorvane::BadInputClass(k + 1, inputNames[k], whatItMustBe));
}

inline void requireFloating(const qzArray* const* prhs, SorvaneInput k)
{
    const unsigned c = qzGetClassID(prhs[k]);
    if (c != qzDOUBLE_CLASS && c != qzSINGLE_CLASS) badClass(k, "a single or double array");
}

inline void requireClass(const qzArray* const* prhs, SorvaneInput k, unsigned classId, const char* whatItMustBe)
{
    if (qzGetClassID(prhs[k]) != classId) badClass(k, whatItMustBe);
}

inline void requireElements(const qzArray* const* prhs, SorvaneInput k, std::size_t atLeast)
{
    if (qzGetNumberOfElements(prhs[k]) < atLeast)
        throwError(ids::sorvane::BadInputSize(k + 1, inputNames[k], static_cast<std::int64_t>(atLeast)));
}

// A dimension of X as a 32-bit count.
inline unsigned countInput(std::size_t n, const char* what)
{
    if (n > UINT_MAX) throwError(ids::sorvane::TooLarge(what, UINT_MAX));
    return static_cast<unsigned>(n);
}

// Inputs read with qzGetScalar: numeric or logical, with at least one element.
inline double scalarInput(const qzArray* const* prhs, SorvaneInput k)
{
    const qzArray* a = prhs[k];
    const bool usable = (qzIsNumeric(a) || qzGetClassID(a) == qzLOGICAL_CLASS) && !qzIsEmpty(a);
    if (!usable) badClass(k, "a numeric scalar");
    return qzGetScalar(a);
}

inline unsigned optionInput(const qzArray* const* prhs, SorvaneInput k) { return toUnsigned32(scalarInput(prhs, k)); }

// A char array names a built-in criterion; a cell names the parent and kids
// host functions of a custom one. Any other class leaves all three empty,
// for the criterion factory to reject.
inline CriterionNames readCriterion(const qzArray* criterion)
{
    CriterionNames names;
    const unsigned criterionClass = qzGetClassID(criterion);
    if (criterionClass == qzCHAR_CLASS) {
        names.name = hostStringToStdString(criterion);
    } else if (criterionClass == qzCELL_CLASS) {
        const bool pair = qzGetNumberOfElements(criterion) >= 2;
        const qzArray* parentName = pair ? qzGetCell(criterion, 0) : nullptr;
        const qzArray* kidsName = pair ? qzGetCell(criterion, 1) : nullptr;
        if (parentName == nullptr || kidsName == nullptr || qzGetClassID(parentName) != qzCHAR_CLASS ||
            qzGetClassID(kidsName) != qzCHAR_CLASS)
            throwError(ids::sorvane::BadCriterionCell());
        names.name = "custom";
        names.parentFunction = hostStringToStdString(parentName);
        names.kidsFunction = hostStringToStdString(kidsName);
    }
    return names;
}

// The rows the tree is grown on, each below N.
inline RowList rowList(const qzArray* rowsInput, unsigned N)
{
    // Positions in a node's sorted rows are 32-bit signed.
    const std::size_t nRows = qzGetNumberOfElements(rowsInput);
    if (nRows > static_cast<std::size_t>(INT_MAX)) throwError(ids::sorvane::TooLarge("The number of rows", INT_MAX));
    RowList rows(nRows);
    const double* rowValues = qzGetDoubles(rowsInput);
    for (std::size_t i = 0; i < nRows; ++i) {
        const unsigned r = toUnsigned32(rowValues[i]);
        if (r >= N) throwError(ids::sorvane::BadRowIndex(static_cast<std::int64_t>(r), static_cast<std::int64_t>(N)));
        rows[i] = r;
    }
    return rows;
}

} // namespace sorvaneEntry

// Checks and reads the 17 inputs of a sorvane call and grows the tree its
// element types call for, the way `paths` says (the module: the defaults).
inline void growFromHostInputs(int nlhs, qzArray* plhs[], int nrhs, const qzArray* prhs[],
                               GrowthPaths paths = GrowthPaths())
{
    using namespace sorvaneEntry;
    if (nrhs != nSorvaneInputs) throwError(ids::sorvane::BadNumberOfInputArgs(nSorvaneInputs));
    if (nlhs > nSorvaneOutputs) throwError(ids::sorvane::BadNumberOfOutputArgs(nSorvaneOutputs));

    for (SorvaneInput k : {inX, inY, inW}) requireFloating(prhs, k);
    const unsigned N = countInput(qzGetM(prhs[inX]), "The number of observations");
    const unsigned D = countInput(qzGetN(prhs[inX]), "The number of predictors");
    for (SorvaneInput k : {inY, inW}) requireElements(prhs, k, N);
    requireClass(prhs, inRows, qzDOUBLE_CLASS, "a double array");
    requireClass(prhs, inIsCategorical, qzLOGICAL_CLASS, "a logical array");
    requireElements(prhs, inIsCategorical, D);
    const bool* mask = qzGetLogicals(prhs[inIsCategorical]);

    const CriterionNames criterion = readCriterion(prhs[inCriterion]);

    GrowthSettings settings;
    settings.minLeaf = optionInput(prhs, inMinLeaf);
    settings.minParent = optionInput(prhs, inMinParent);
    settings.maxSplits = optionInput(prhs, inMaxSplits);
    settings.nVarToSample = optionInput(prhs, inNVarToSample);
    settings.maxSurrogates = optionInput(prhs, inMaxSurrogates);
    settings.maxLevelsForExact = optionInput(prhs, inMaxLevelsForExact);
    settings.algCat = optionInput(prhs, inAlgCat);
    if (settings.minLeaf == 0) throwError(ids::sorvane::BadMinLeaf());
    settings.regressionTolerance = scalarInput(prhs, inRegressionTolerance);
    settings.verbose = optionInput(prhs, inVerbose);

    const RowList rows = rowList(prhs[inRows], N);

    auto grow = [&](auto xType, auto yType, auto wType) {
        using X = typename decltype(xType)::type;
        using Y = typename decltype(yType)::type;
        using W = typename decltype(wType)::type;
        fitTree<X, Y, W>(nlhs, plhs, N, D, hostData<X>(prhs[inX]), hostData<Y>(prhs[inY]), hostData<W>(prhs[inW]), rows,
                         mask, criterion, prhs[inCost], settings, prhs[inStream], paths);
    };
    dispatchElementTypes(grow, qzGetClassID(prhs[inX]), qzGetClassID(prhs[inY]), qzGetClassID(prhs[inW]));
}

} // namespace zezirodatree
