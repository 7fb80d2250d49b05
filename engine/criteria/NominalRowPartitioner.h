// Sends single rows left or right by two ascending lists of level values.
#pragma once

#include "engine/criteria/RowList.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace zezirodatree {

// True when the ascending list holds a value equal to v (-0 and +0 are one
// level; NaN is never found).
template <class T> bool containsLevel(const std::vector<T>& levels, T v)
{
    auto it = std::lower_bound(levels.begin(), levels.end(), v);
    return it != levels.end() && *it == v;
}

template <class T> struct NominalRowPartitioner {
    RowList left_;
    RowList right_;
    const T* x_;
    const std::pair<std::vector<T>, std::vector<T>>* levels_;

    NominalRowPartitioner(const T* x, const std::pair<std::vector<T>, std::vector<T>>* levels) : x_(x), levels_(levels)
    {
    }

    // A value in both lists goes left; a value in neither goes nowhere.
    void operator()(unsigned row)
    {
        const T v = x_[row];
        if (containsLevel(levels_->first, v))
            left_.push_back(row);
        else if (containsLevel(levels_->second, v))
            right_.push_back(row);
    }
};

} // namespace zezirodatree
