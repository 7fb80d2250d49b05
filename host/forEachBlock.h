// A pass over positions 0 .. n - 1 that moves or marks rows but adds nothing
// up, split into blocks side by side when the rows are many: each block's
// work is its own, so the result is that of one pass.
#pragma once

#include "host/Tuning.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>

namespace zezirodatree {

// Calls body(block, from, to) for blocks of tuning::kBlock positions, in
// parallel from tuning::kParallelRows positions on, else for one block.
// Returns the number of blocks.
template <class Body> std::size_t forEachBlock(std::size_t n, Body&& body)
{
    const std::size_t nBlocks = n < tuning::kParallelRows ? 1 : (n + tuning::kBlock - 1) / tuning::kBlock;
    if (nBlocks == 1) {
        body(std::size_t(0), std::size_t(0), n);
        return 1;
    }
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nBlocks, 1), [&](const tbb::blocked_range<std::size_t>& r) {
        for (std::size_t b = r.begin(); b != r.end(); ++b)
            body(b, b * tuning::kBlock, std::min(n, (b + 1) * tuning::kBlock));
    });
    return nBlocks;
}

// The number of blocks forEachBlock makes of n positions.
inline std::size_t blocksOf(std::size_t n)
{
    return n < tuning::kParallelRows ? 1 : (n + tuning::kBlock - 1) / tuning::kBlock;
}

} // namespace zezirodatree
