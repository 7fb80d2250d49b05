#pragma once

namespace zezirodatree {

// The outcome of one column's surrogate search.
template <class W> struct SurrogateResult {
    bool found;
    W association;
};

} // namespace zezirodatree
