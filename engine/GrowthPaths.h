// The ways a tree may be grown, none of which changes the tree: tests grow
// the same trees each way and compare them. Requests take the defaults.
#pragma once

#include "host/Tuning.h"

#include <cstddef>
#include <limits>

namespace zezirodatree {

struct GrowthPaths {
    // The rows a node's subtree is grown whole from by the tree's rule
    // (wholeRowsByRule).
    static constexpr std::size_t kByRule = std::numeric_limits<std::size_t>::max();

    // A node of at most this many rows whose subtree the layers could not
    // grow otherwise has its subtree grown whole, apart from the layers
    // (0: never; kByRule: as the tree's rule has it).
    std::size_t wholeSubtreeRows = kByRule;
    // A subtree grown whole is grown on one block of its rows' codes
    // (CompactSubtree) where the request allows it, else node by node as
    // the layers grow theirs.
    bool compactSubtrees = true;
    // Predictors with few distinct values are coded by the rank of their
    // values (a categorical one: of its levels).
    bool coding = true;
    // Where growth reports how many subtrees it grew whole, and how many of
    // those on blocks of their own (unless null).
    std::size_t* grownWhole = nullptr;
    std::size_t* grownCompact = nullptr;
};

} // namespace zezirodatree
