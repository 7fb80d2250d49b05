// keldup's inputs, in the order the host passes them, and their names.
#pragma once

#include <cstddef>

namespace zezirodatree {

// Gives each input of keldup its zero-based position in the host's argument array and, at that
// same position, the name that error messages print.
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
    // Stays last, so that its value is the number of inputs, 13, and sizes the name table.
    nKeldupInputs
};

// Each input's name, as the error messages give it.
inline const char* keldupInputName(std::size_t input)
{
    // In the order of the enumerators: inChildren is 3, so "children" must stand at index 3, or an
    // error would name the wrong input.
    static const char* const names[nKeldupInputs] = {"X",
                                                     "subtreePruneLevels",
                                                     "nodePruneLevels",
                                                     "children",
                                                     "isCategorical",
                                                     "cutVar",
                                                     "cutPoint",
                                                     "cutCategories",
                                                     "surrogateCutFlip",
                                                     "surrogateCutVar",
                                                     "surrogateCutPoint",
                                                     "surrogateCutCategories",
                                                     "verbose"};
    // A position past the last input gives an empty text instead of a read outside the table.
    return input < nKeldupInputs ? names[input] : "";
}

} // namespace zezirodatree
