// Interrupt requests, polled from any thread.
#include "Raise.h"

#include "calvora/host_api.h"
#include "calvora/interrupt.h"

#include <atomic>

namespace {

// The polls are counted per thread, each thread on a cache line of its own:
// every thread of a parallel growth polls, and one shared counter would have
// them queue for its line. The count is the sum.
struct alignas(64) PollShard {
    std::atomic<std::uint64_t> count{0};
};
constexpr unsigned kShards = 64;
PollShard shards[kShards];
std::atomic<unsigned> nextShard{0};

PollShard& threadShard()
{
    thread_local PollShard& shard = shards[nextShard.fetch_add(1, std::memory_order_relaxed) % kShards];
    return shard;
}

// 0: nothing pending; n: the n-th poll from now raises. Read by every poll,
// written only when an interrupt is asked for.
std::atomic<std::uint64_t> countdown{0};

} // namespace

void utInterruptState::ThrowIfInterruptPending()
{
    threadShard().count.fetch_add(1, std::memory_order_relaxed);
    std::uint64_t left = countdown.load();
    while (left != 0) {
        if (countdown.compare_exchange_weak(left, left - 1)) {
            if (left == 1) throw calvora::InterruptError();
            return;
        }
    }
}

namespace calvora {

void requestInterrupt() { countdown.store(1); }

void requestInterruptAtPoll(std::uint64_t n)
{
    if (n == 0)
        detail::raise("calvora:BadArgument",
                      {std::string("requestInterruptAtPoll"), std::string("n must be at least 1")});
    countdown.store(n);
}

void clearInterrupt() { countdown.store(0); }

std::uint64_t interruptPollCount()
{
    std::uint64_t total = 0;
    for (const PollShard& shard : shards) total += shard.count.load();
    return total;
}

} // namespace calvora
