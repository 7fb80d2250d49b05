// Sends single rows left or right by a numeric cut.
#pragma once

#include <vector>

namespace zezirodatree {

template <class T> struct NumericRowPartitioner {
    std::vector<unsigned> left_;
    std::vector<unsigned> right_;
    const T* x_;
    T cut_;

    NumericRowPartitioner(const T* x, T cut) : x_(x), cut_(cut) {}

    // Below the cut goes left; a value equal to the cut (or NaN) goes right.
    void operator()(unsigned row)
    {
        if (x_[row] < cut_)
            left_.push_back(row);
        else
            right_.push_back(row);
    }
};

} // namespace zezirodatree
