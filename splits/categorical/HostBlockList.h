// Owner of the blocks that one call takes from the host's allocator: all of
// them are given back when the owner goes, however the call ends.
#pragma once

#include "host/HostServices.h"

#include <cstdint>
#include <limits>
#include <vector>

namespace zezirodatree {

class HostBlockList {
public:
    // The largest request the host allocator's 32-bit byte count can express.
    static constexpr std::uint64_t kMaxBytes = std::numeric_limits<unsigned>::max();

    HostBlockList() = default;
    HostBlockList(const HostBlockList&) = delete;
    HostBlockList& operator=(const HostBlockList&) = delete;

    // Frees in the order of acquisition.
    ~HostBlockList()
    {
        for (void* block : blocks_) hostFree(block);
    }

    // Takes over a block from hostMalloc. Should the list itself fail to grow,
    // the block is freed before the failure propagates.
    void add(void* block)
    {
        try {
            blocks_.push_back(block);
        } catch (...) {
            hostFree(block);
            throw;
        }
    }

    // A block of `bytes` from the host, owned by the list; null when the host
    // cannot supply it or the count does not fit the host's size type (rather
    // than asking for the count cut to 32 bits).
    void* allocate(std::uint64_t bytes)
    {
        if (bytes > kMaxBytes) return nullptr;
        // Room first, so that a block once obtained is always recorded.
        blocks_.reserve(blocks_.size() + 1);
        void* block = hostMalloc(static_cast<unsigned>(bytes));
        if (block != nullptr) blocks_.push_back(block);
        return block;
    }

    std::size_t size() const { return blocks_.size(); }

private:
    std::vector<void*> blocks_; // in order of acquisition
};

} // namespace zezirodatree
