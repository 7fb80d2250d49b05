// sorvane's outputs, the tree arrays, in the order of the host's output
// slots.
#pragma once

namespace zezirodatree {
// Beside sorvane's inputs (see SorvaneInput.h).
namespace sorvane {

enum SorvaneOutput : int {
    outChildren,
    outClassCounts,
    outClassProbabilities,
    outCutCategories,
    outCutPoint,
    outCutVar,
    outHasUnassignedMissing,
    outIsBranch,
    outNodeFit,
    outNodeProbability,
    outNodeSize,
    outParent,
    outRisk,
    outSplitGain,
    outSurrogateCutCategories,
    outSurrogateCutFlip,
    outSurrogateCutPoint,
    outSurrogateCutVar,
    outSurrogateGain,
    outSurrogateVarAssociation,
    nSorvaneOutputs
};

} // namespace sorvane
} // namespace zezirodatree
