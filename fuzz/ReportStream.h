// Where the fuzz targets write what they find.
#pragma once

#include <unistd.h>

#include <cstdio>

namespace zezirodatree {
namespace fuzz {

// A copy of stderr taken at start-up (the first call must come from
// LLVMFuzzerInitialize): libFuzzer's -close_fd_mask closes stderr itself
// later, to silence a chatty program, but findings must still be read.
inline std::FILE* reportStream()
{
    static std::FILE* const s = [] {
        const int fd = dup(2);
        std::FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
        return f != nullptr ? f : stderr;
    }();
    return s;
}

} // namespace fuzz
} // namespace zezirodatree
