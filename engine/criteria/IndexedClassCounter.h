// Number of observations of each class, row by row.
#pragma once

#include "engine/criteria/ClassIndex.h"
#include "host/Assert.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zezirodatree {

// T is the element type of the response. The counts are kept in an integer
// so that they do not stall at 2^24 in single precision. Every row counted
// must have a class below the number of classes (asserted).
template <class T> struct IndexedClassCounter {
    IndexedClassCounter(unsigned nClasses, const T* y) : y_(y), counts_(nClasses, 0) {}

    void operator()(unsigned row)
    {
        const unsigned k = classOf(y_[row]);
        ZT_ASSERT(k < counts_.size());
        ++counts_[k];
    }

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
