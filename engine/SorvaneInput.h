// sorvane's inputs, in the order the host passes them.
#pragma once

namespace zezirodatree {
// A namespace of their own: keldup's inputs (nodefinder/KeldupInput.h) have
// some of the same names (inX, inIsCategorical, inVerbose), and a file that
// hands sorvane's arrays to keldup names both.
namespace sorvane {

enum SorvaneInput : int {
    inX,
    inY,
    inW,
    inRows,
    inIsCategorical,
    inCriterion,
    inMinLeaf,
    inMinParent,
    inMaxSplits,
    inNVarToSample,
    inMaxSurrogates,
    inMaxLevelsForExact,
    inAlgCat,
    inCost,
    inRegressionTolerance,
    inStream,
    inVerbose,
    nSorvaneInputs
};

} // namespace sorvane
} // namespace zezirodatree
