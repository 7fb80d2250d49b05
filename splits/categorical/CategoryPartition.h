// The result of a nominal split search: the level groups sent to each child.
#pragma once

#include <vector>

namespace zezirodatree {

struct CategoryPartition {
    std::vector<unsigned> left_;  // level-group numbers sent to the left child
    std::vector<unsigned> right_; // level-group numbers sent to the right child

    void clear()
    {
        left_.clear();
        right_.clear();
    }
    bool complete() const { return !left_.empty() && !right_.empty(); }
};

} // namespace zezirodatree
