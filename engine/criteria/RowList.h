// Lists of 0-based observation indices handed between the growth loop, the
// node records, the split search and the surrogate routing.
#pragma once

#include <memory>
#include <vector>

#ifndef ZT_PLAIN_ALLOCATOR
#include <tbb/scalable_allocator.h>
#endif

namespace zezirodatree {

// The row lists live on TBB's scalable allocator. Sanitizer builds define
// ZT_PLAIN_ALLOCATOR so that AddressSanitizer sees every row-list buffer.
#ifdef ZT_PLAIN_ALLOCATOR
template <class T> using ScalableAllocator = std::allocator<T>;
#else
template <class T> using ScalableAllocator = tbb::scalable_allocator<T>;
#endif

template <class T> using ScalableVector = std::vector<T, ScalableAllocator<T>>;

using RowList = ScalableVector<unsigned>;

} // namespace zezirodatree
