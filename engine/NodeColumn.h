// One value per entry, appended at the end, held in fixed-size chunks: a
// column of a finished tree grows to millions of entries without ever
// reallocating (no second buffer while it grows, no copy of what is held) and
// holds at most one partly filled chunk beyond its values.
#pragma once

#include "host/Assert.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zezirodatree {

template <class T> class NodeColumn {
public:
    static constexpr std::size_t kChunk = 1024;

    std::uint64_t size() const { return size_; }

    void push_back(T value)
    {
        const std::size_t at = static_cast<std::size_t>(size_ % kChunk);
        if (at == 0) chunks_.push_back(std::make_unique<T[]>(kChunk));
        chunks_.back()[at] = value;
        ++size_;
    }

    T operator[](std::uint64_t i) const
    {
        ZT_ASSERT(i < size_);
        return chunks_[static_cast<std::size_t>(i / kChunk)][static_cast<std::size_t>(i % kChunk)];
    }

    // Every value, in order, to out[0 .. size() - 1], converted to U.
    template <class U> void copyTo(U* out) const
    {
        std::uint64_t left = size_;
        for (const std::unique_ptr<T[]>& chunk : chunks_) {
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, kChunk));
            std::copy(chunk.get(), chunk.get() + n, out);
            out += n;
            left -= n;
        }
    }

    // Values first to last - 1 into out (replacing what it held).
    void copyRange(std::uint64_t first, std::uint64_t last, std::vector<T>& out) const
    {
        ZT_ASSERT(first <= last && last <= size_);
        out.clear();
        out.reserve(static_cast<std::size_t>(last - first));
        for (std::uint64_t i = first; i < last; ++i) out.push_back((*this)[i]);
    }

    // Heap bytes held: the chunks and the table of chunks.
    std::uint64_t bytes() const
    {
        return static_cast<std::uint64_t>(chunks_.size()) * kChunk * sizeof(T) +
               static_cast<std::uint64_t>(chunks_.capacity()) * sizeof(std::unique_ptr<T[]>);
    }

private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    std::uint64_t size_ = 0;
};

} // namespace zezirodatree
