// Number of observations of each class, row by row.
#pragma once

#include "engine/criteria/ClassIndex.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zezirodatree {

// T is the element type of the response. The counts are kept in an integer
// so that they do not stall at 2^24 in single precision.
template <class T> struct IndexedClassCounter {
    IndexedClassCounter(unsigned nClasses, const T* y) : y_(y), counts_(nClasses, 0) {}

    void operator()(unsigned row) { ++counts_[classOf(y_[row])]; }

    // The counts in the response's type.
    std::vector<T> counts() const
    {
        std::vector<T> c(counts_.size());
        for (std::size_t k = 0; k < counts_.size(); ++k) c[k] = static_cast<T>(counts_[k]);
        return c;
    }

    const T* y_;
    std::vector<std::uint64_t> counts_;
};

} // namespace zezirodatree
