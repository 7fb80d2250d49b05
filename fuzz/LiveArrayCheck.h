// A check that an input leaves no host array behind.
#pragma once

#include "FuzzReport.h"

#include "calvora/host_api.h"

#include <cstddef>
#include <string>

namespace zezirodatree {
namespace fuzz {

// Arrays the host holds must be back to their count before the input: a
// module that keeps one, or a stand-in that loses track of one, leaks it.
class LiveArrayCheck {
public:
    LiveArrayCheck() : before_(calvora::liveArrayCount()) {}

    void verify(const char* after) const
    {
        const std::size_t now = calvora::liveArrayCount();
        if (now != before_)
            finding(std::string("host arrays leaked ") + after + ": " + std::to_string(before_) + " alive before, " +
                    std::to_string(now) + " after");
    }

private:
    std::size_t before_;
};

} // namespace fuzz
} // namespace zezirodatree
