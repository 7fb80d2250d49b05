// One split of one tree node, as the node finder sees it.
#pragma once

#include "engine/criteria/SplitSide.h"

namespace zezirodatree {

// Answers, for a value of the split's predictor already converted to T,
// whether it goes to the left child, to the right child, or cannot be routed
// by this split (the next split of the node gets it then).
template <class T> class Split {
public:
    virtual ~Split() = default;
    virtual bool right(T x) const = 0;
    virtual bool left(T x) const = 0;
    virtual bool missing(T x) const = 0;
    // The child the value goes to: left, right, or none (the next split of
    // the node gets it). A value that is neither left nor right but not
    // missing goes right.
    virtual SplitSide side(T x) const = 0;
    // Writes the split to the host's output, without a newline.
    virtual void print() const = 0;
};

extern template class Split<float>;
extern template class Split<double>;

} // namespace zezirodatree
