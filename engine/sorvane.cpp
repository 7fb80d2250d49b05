// Entry point of the sorvane module: checks and reads the 17 inputs and calls
// the driver instance of the inputs' element types.
#include "engine/criteria/RowList.h"
#include "engine/fitTree.h"
#include "host/HostString.h"
#include "host/IntegerRule.h"
#include "host/throwError.h"

#include "calvora/kiv.h"
#include "calvora/qz.h"
#include "calvora/treeutils_ids.h"

#include <climits>
#include <cstdint>
#include <string>

namespace zezirodatree {
namespace {

namespace ids = pontix::zeziroda::learning::treeutils;

const char* const kInputNames[17] = {"X",       "Y",           "W",      "rows",          "isCategorical",
                                     "criterion", "minLeaf",   "minParent", "maxSplits",   "nVarToSample",
                                     "maxSurrogates", "maxLevelsForExact", "algCat", "cost",
                                     "regressionTolerance", "stream", "verbose"};

bool isFloating(const qzArray* a)
{
    const unsigned c = qzGetClassID(a);
    return c == qzDOUBLE_CLASS || c == qzSINGLE_CLASS;
}

void requireFloating(const qzArray* const* prhs, int k)
{
    if (!isFloating(prhs[k]))
        throwError(ids::sorvane::BadInputClass(k + 1, kInputNames[k], "a single or double array"));
}

// Inputs read with qzGetScalar: numeric or logical, with at least one element.
double scalarInput(const qzArray* const* prhs, int k)
{
    const qzArray* a = prhs[k];
    const bool usable = (qzIsNumeric(a) || qzGetClassID(a) == qzLOGICAL_CLASS) && !qzIsEmpty(a);
    if (!usable) throwError(ids::sorvane::BadInputClass(k + 1, kInputNames[k], "a numeric scalar"));
    return qzGetScalar(a);
}

unsigned optionInput(const qzArray* const* prhs, int k) { return toUnsigned32(scalarInput(prhs, k)); }

template <class X, class Y, class W>
void callDriver(int nlhs, qzArray* plhs[], unsigned N, unsigned D, const qzArray* const* prhs, const RowList& rows,
                const bool* mask, const std::string& name, const std::string& parentFunction,
                const std::string& kidsFunction, const unsigned* options, double regressionTolerance,
                unsigned verbose)
{
    fitTree<X, Y, W>(nlhs, plhs, N, D, static_cast<const X*>(qzGetData(prhs[0])),
                     static_cast<const Y*>(qzGetData(prhs[1])), static_cast<const W*>(qzGetData(prhs[2])), rows,
                     mask, name, parentFunction, kidsFunction, options[0], options[1], options[2], options[3],
                     options[4], options[5], options[6], prhs[13], regressionTolerance, prhs[15], verbose);
}

void run(int nlhs, qzArray* plhs[], int nrhs, const qzArray* prhs[])
{
    if (nrhs != 17) throwError(ids::sorvane::BadNumberOfInputArgs(17));
    if (nlhs > 20) throwError(ids::sorvane::BadNumberOfOutputArgs(20));

    for (int k = 0; k < 3; ++k) requireFloating(prhs, k);
    const std::size_t nObs = qzGetM(prhs[0]);
    const std::size_t nPred = qzGetN(prhs[0]);
    if (nObs > UINT_MAX) throwError(ids::sorvane::TooLarge("The number of observations", UINT_MAX));
    if (nPred > UINT_MAX) throwError(ids::sorvane::TooLarge("The number of predictors", UINT_MAX));
    const unsigned N = static_cast<unsigned>(nObs);
    const unsigned D = static_cast<unsigned>(nPred);
    for (int k = 1; k < 3; ++k)
        if (qzGetNumberOfElements(prhs[k]) < nObs)
            throwError(ids::sorvane::BadInputSize(k + 1, kInputNames[k], static_cast<std::int64_t>(nObs)));

    if (qzGetClassID(prhs[3]) != qzDOUBLE_CLASS)
        throwError(ids::sorvane::BadInputClass(4, kInputNames[3], "a double array"));
    if (qzGetClassID(prhs[4]) != qzLOGICAL_CLASS)
        throwError(ids::sorvane::BadInputClass(5, kInputNames[4], "a logical array"));
    if (qzGetNumberOfElements(prhs[4]) < nPred)
        throwError(ids::sorvane::BadInputSize(5, kInputNames[4], static_cast<std::int64_t>(nPred)));
    const bool* mask = qzGetLogicals(prhs[4]);

    std::string name, parentFunction, kidsFunction;
    const unsigned criterionClass = qzGetClassID(prhs[5]);
    if (criterionClass == qzCHAR_CLASS) {
        name = hostStringToStdString(prhs[5]);
    } else if (criterionClass == qzCELL_CLASS) {
        const qzArray* parentName = qzGetNumberOfElements(prhs[5]) >= 2 ? qzGetCell(prhs[5], 0) : nullptr;
        const qzArray* kidsName = qzGetNumberOfElements(prhs[5]) >= 2 ? qzGetCell(prhs[5], 1) : nullptr;
        if (parentName == nullptr || kidsName == nullptr || qzGetClassID(parentName) != qzCHAR_CLASS ||
            qzGetClassID(kidsName) != qzCHAR_CLASS)
            throwError(ids::sorvane::BadCriterionCell());
        name = "custom";
        parentFunction = hostStringToStdString(parentName);
        kidsFunction = hostStringToStdString(kidsName);
    }

    // minLeaf, minParent, maxSplits, nVarToSample, maxSurrogates,
    // maxLevelsForExact, algCat.
    unsigned options[7];
    for (int k = 6; k <= 12; ++k) options[k - 6] = optionInput(prhs, k);
    if (options[0] == 0) throwError(ids::sorvane::BadMinLeaf());
    const double regressionTolerance = scalarInput(prhs, 14);
    const unsigned verbose = optionInput(prhs, 16);

    // Positions in a node's sorted rows are 32-bit signed.
    const std::size_t nRows = qzGetNumberOfElements(prhs[3]);
    if (nRows > static_cast<std::size_t>(INT_MAX)) throwError(ids::sorvane::TooLarge("The number of rows", INT_MAX));
    RowList rows(nRows);
    const double* rowValues = qzGetDoubles(prhs[3]);
    for (std::size_t i = 0; i < nRows; ++i) {
        const unsigned r = toUnsigned32(rowValues[i]);
        if (r >= N) throwError(ids::sorvane::BadRowIndex(static_cast<std::int64_t>(r), static_cast<std::int64_t>(N)));
        rows[i] = r;
    }

    const bool xd = qzGetClassID(prhs[0]) == qzDOUBLE_CLASS;
    const bool yd = qzGetClassID(prhs[1]) == qzDOUBLE_CLASS;
    const bool wd = qzGetClassID(prhs[2]) == qzDOUBLE_CLASS;
    const int which = (xd ? 4 : 0) + (yd ? 2 : 0) + (wd ? 1 : 0);
    switch (which) {
    case 7: callDriver<double, double, double>(nlhs, plhs, N, D, prhs, rows, mask, name, parentFunction, kidsFunction, options, regressionTolerance, verbose); break;
    case 6: callDriver<double, double, float>(nlhs, plhs, N, D, prhs, rows, mask, name, parentFunction, kidsFunction, options, regressionTolerance, verbose); break;
    case 5: callDriver<double, float, double>(nlhs, plhs, N, D, prhs, rows, mask, name, parentFunction, kidsFunction, options, regressionTolerance, verbose); break;
    case 4: callDriver<double, float, float>(nlhs, plhs, N, D, prhs, rows, mask, name, parentFunction, kidsFunction, options, regressionTolerance, verbose); break;
    case 3: callDriver<float, double, double>(nlhs, plhs, N, D, prhs, rows, mask, name, parentFunction, kidsFunction, options, regressionTolerance, verbose); break;
    case 2: callDriver<float, double, float>(nlhs, plhs, N, D, prhs, rows, mask, name, parentFunction, kidsFunction, options, regressionTolerance, verbose); break;
    case 1: callDriver<float, float, double>(nlhs, plhs, N, D, prhs, rows, mask, name, parentFunction, kidsFunction, options, regressionTolerance, verbose); break;
    default: callDriver<float, float, float>(nlhs, plhs, N, D, prhs, rows, mask, name, parentFunction, kidsFunction, options, regressionTolerance, verbose); break;
    }
}

} // namespace
} // namespace zezirodatree

extern "C" __attribute__((visibility("default"))) void kivFunction(int nlhs, qzArray* plhs[], int nrhs,
                                                                   const qzArray* prhs[])
{
    zezirodatree::run(nlhs, plhs, nrhs, prhs);
}
