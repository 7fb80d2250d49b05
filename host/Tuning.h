// The tuning constants that several parts of the engine share, each defined
// once, with the reason for its value. None of them changes a result: they
// choose between ways of computing the same thing.
#pragma once

#include <cstddef>

namespace zezirodatree {
namespace tuning {

// Rows ahead whose values a scan in row-list order asks the memory for: the
// rows lie anywhere in the arrays, and at a few nanoseconds per row this
// covers the latency of a cache miss.
constexpr std::size_t kPrefetchDistance = 16;

// Work (rows times predictors) below which a pass runs on the calling
// thread: about the work of a few tens of microseconds, under which handing
// tasks to other threads costs more than it saves.
constexpr std::size_t kParallelWork = std::size_t(1) << 15;

// Rows from which one sort or one pass over a single list is split into
// blocks for several threads, and the size of such a block: a block's rows
// and keys fit a core's cache.
constexpr std::size_t kParallelRows = std::size_t(1) << 16;
constexpr std::size_t kBlock = std::size_t(1) << 15;

// Rows up to which a node's subtree is grown whole, in one task, apart from
// the layers (when the split budget cannot bind): below it the per-node costs
// of a layer (its barrier, its records made and stored in turn, the rows of
// every node handed down across the whole data) outweigh what splitting a
// layer's nodes side by side gains, and a subtree's rows stay in a core's
// cache while it grows.
constexpr std::size_t kWholeSubtreeRows = std::size_t(1) << 12;

// A subtree grown on a block of its own (every predictor coded) costs less
// per row than the layers at any size: its rows are read in place, where a
// layer gathers every row's codes from all over the data. It is taken whole
// from as many rows as leave kCompactSubtreesPerThread subtrees to each
// thread (so that the threads share them out evenly; one thread may take the
// root), and at most kCompactSubtreeRows, which bounds what a thread holds:
// the block and its scratch (some 64 bytes a row at 10 predictors) and the
// records of its nodes (up to two a row, some 90 bytes each).
constexpr std::size_t kCompactSubtreesPerThread = 4;
constexpr std::size_t kCompactSubtreeRows = std::size_t(1) << 18;

} // namespace tuning
} // namespace zezirodatree
