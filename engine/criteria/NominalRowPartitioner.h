// Sends single rows left or right by two ascending lists of level values.
#pragma once

#include "engine/criteria/RowList.h"
#include "engine/criteria/SplitSide.h"

#include <utility>
#include <vector>

namespace zezirodatree {

// The side of a level set (levelSide) for lists held as vectors.
template <class T> SplitSide levelSide(T x, const std::pair<std::vector<T>, std::vector<T>>& levels)
{
    return levelSide(x, levels.first.data(), levels.first.size(), levels.second.data(), levels.second.size());
}

template <class T> struct NominalRowPartitioner {
    RowList left_;
    RowList right_;
    const T* x_;
    const std::pair<std::vector<T>, std::vector<T>>* levels_;

    NominalRowPartitioner(const T* x, const std::pair<std::vector<T>, std::vector<T>>* levels) : x_(x), levels_(levels)
    {
    }

    // A value in neither list goes nowhere.
    void operator()(unsigned row)
    {
        const SplitSide side = levelSide(x_[row], *levels_);
        if (side == SplitSide::left)
            left_.push_back(row);
        else if (side == SplitSide::right)
            right_.push_back(row);
    }
};

} // namespace zezirodatree
