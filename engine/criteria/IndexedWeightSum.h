// Total weight, row by row.
#pragma once

namespace zezirodatree {

template <class T> struct IndexedWeightSum {
    explicit IndexedWeightSum(const T* w) : w_(w), sum_(T(0)) {}

    void operator()(unsigned row) { sum_ += w_[row]; }

    const T* w_;
    T sum_;
};

} // namespace zezirodatree
