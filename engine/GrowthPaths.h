// The ways a tree may be grown, none of which changes the tree: tests grow
// the same trees each way and compare them. Requests take the defaults.
#pragma once

#include "host/Tuning.h"

#include <cstddef>

namespace zezirodatree {

struct GrowthPaths {
    // A node of at most this many rows whose subtree the layers could not
    // grow otherwise has its subtree grown whole, apart from the layers
    // (0: never).
    std::size_t wholeSubtreeRows = tuning::kWholeSubtreeRows;
    // A subtree grown whole is grown on one block of its rows' codes
    // (CompactSubtree) where the request allows it, else node by node as
    // the layers grow theirs.
    bool compactSubtrees = true;
    // Numeric predictors with few distinct values are coded by the rank of
    // their values.
    bool coding = true;
    // Where growth reports how many subtrees it grew whole, and how many of
    // those on blocks of their own (unless null).
    std::size_t* grownWhole = nullptr;
    std::size_t* grownCompact = nullptr;
};

} // namespace zezirodatree
