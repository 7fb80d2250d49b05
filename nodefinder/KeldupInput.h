// keldup's inputs, in the order the host passes them.
#pragma once

#include <cstddef>

namespace zezirodatree {

enum KeldupInput : std::size_t {
    inX,
    inSubtreePruneLevels,
    inNodePruneLevels,
    inChildren,
    inIsCategorical,
    inCutVar,
    inCutPoint,
    inCutCategories,
    inSurrogateCutFlip,
    inSurrogateCutVar,
    inSurrogateCutPoint,
    inSurrogateCutCategories,
    inVerbose,
    nKeldupInputs
};

} // namespace zezirodatree
