// Bytes that the searches of large columns may take at once for copies of
// their values; a search that finds too few left reads the data in place.
#pragma once

#include <atomic>
#include <cstddef>

namespace zezirodatree {

class CopyBudget {
public:
    explicit CopyBudget(std::size_t bytes) : left_(bytes) {}
    CopyBudget(const CopyBudget&) = delete;
    CopyBudget& operator=(const CopyBudget&) = delete;

    bool take(std::size_t bytes)
    {
        std::size_t left = left_.load(std::memory_order_relaxed);
        while (left >= bytes)
            if (left_.compare_exchange_weak(left, left - bytes, std::memory_order_relaxed)) return true;
        return false;
    }

    void giveBack(std::size_t bytes) { left_.fetch_add(bytes, std::memory_order_relaxed); }

private:
    std::atomic<std::size_t> left_;
};

} // namespace zezirodatree
