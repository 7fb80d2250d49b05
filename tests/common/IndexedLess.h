// Orders row indices by the value of one predictor.
#pragma once

namespace zezirodatree {

// Strict, no tie-break: the sorts that use it are stable, so rows with equal
// values keep their node order. That makes every sorted list, and every
// floating-point sum taken along it, the same whatever the number of threads.
template <class T> struct IndexedLess {
    const T* x_;

    explicit IndexedLess(const T* x) : x_(x) {}
    bool operator()(unsigned a, unsigned b) const { return x_[a] < x_[b]; }
};

} // namespace zezirodatree
