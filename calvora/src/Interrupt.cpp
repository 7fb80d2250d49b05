// Interrupt requests, polled from any thread.
#include "Raise.h"

#include "calvora/host_api.h"
#include "calvora/interrupt.h"

#include <atomic>

namespace {

std::atomic<std::uint64_t> polls{0};
// 0: nothing pending; n: the n-th poll from now raises.
std::atomic<std::uint64_t> countdown{0};

} // namespace

void utInterruptState::ThrowIfInterruptPending()
{
    polls.fetch_add(1, std::memory_order_relaxed);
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

std::uint64_t interruptPollCount() { return polls.load(); }

} // namespace calvora
