// Small data sets for growing tests, each with a tree whose shape is known,
// as sorvane requests.
#pragma once

#include "SorvaneRequest.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace zt_test {

inline double nanValue() { return std::numeric_limits<double>::quiet_NaN(); }

// Two classes separated on predictor 1 between 3 and 4; predictor 2 is noise.
// The root splits once and both children are pure: 3 nodes.
inline SorvaneRequest twoClassRequest()
{
    SorvaneRequest r;
    r.nObs = 6;
    r.nPred = 2;
    r.x = {1, 2, 3, 4, 5, 6, /**/ 6, 1, 5, 2, 4, 3};
    r.y = {0, 0, 0, 1, 1, 1};
    return r;
}

// Regression on one predictor (x = 1..8) whose tree has three layers of
// splits: the root splits 4 | 4, each half 2 | 2, and of the four pairs
// (nodes 3 to 6, 0-based) the first three split into single rows with gains
// 0.5, 0.98 and 0.72 (the risks of y {0, 1}, {10, 11.4}, {100, 101.2}); the
// last pair is pure. Full tree: 6 splits, 13 nodes.
inline SorvaneRequest budgetRegressionRequest()
{
    SorvaneRequest r;
    r.nObs = 8;
    r.nPred = 1;
    r.x = {1, 2, 3, 4, 5, 6, 7, 8};
    r.y = {0, 1, 10, 11.4, 100, 101.2, 110, 110};
    r.criterion = "mse";
    return r;
}

// Three numeric predictors; predictor 2 follows predictor 1 closely (a good
// surrogate) and predictor 1 lacks two values. Values are exact in single
// precision, so every element-type combination grows the same tree.
inline SorvaneRequest surrogateRequest()
{
    const double n = nanValue();
    SorvaneRequest r;
    r.nObs = 12;
    r.nPred = 3;
    r.x = {1,  2,  n,  4,  5,  6,  7,  8,  9,  n,   11,  12,  //
           10, 21, 29, 41, 50, 62, 69, 80, 91, 100, 110, 119, //
           5,  3,  8,  1,  9,  2,  7,  4,  6,  0,   11,  10};
    r.y = {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 1};
    r.w = {1, 1, 2, 1, 1, 0.5, 1, 1, 2, 1, 1, 1};
    return r;
}

// A larger classification problem (deterministic pseudo-random data with
// values in steps of 1/8, exact in single precision) that grows a tree of
// many layers: for comparisons of whole trees.
inline SorvaneRequest manyLayersRequest(std::size_t nObs = 300, std::size_t nPred = 5, unsigned nClasses = 3)
{
    SorvaneRequest r;
    r.nObs = nObs;
    r.nPred = nPred;
    std::uint64_t state = 12345;
    auto next = [&state](unsigned bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>((state >> 33) % bound);
    };
    r.x.resize(nObs * nPred);
    for (double& v : r.x) v = next(400) / 8.0;
    for (std::size_t i = 0; i < nObs; ++i) {
        // The class depends on the first two predictors, with some noise.
        const double s = r.x[i] + 0.5 * r.x[nObs + i];
        unsigned c = static_cast<unsigned>(s / 75.0 * nClasses) % nClasses;
        if (next(10) == 0) c = next(nClasses);
        r.y.push_back(c);
        r.w.push_back(1 + next(4) / 4.0);
    }
    return r;
}

} // namespace zt_test
