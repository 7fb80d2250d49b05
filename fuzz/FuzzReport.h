// How the fuzz targets report what they find: a line naming the fault on
// stderr, then abort(), which libFuzzer records as a crash with the input.
#pragma once

#include "calvora/errors.h"
#include "calvora/host_api.h"
#include "calvora/treeutils_ids.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zezirodatree { namespace fuzz {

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

[[noreturn]] inline void finding(const std::string& what)
{
    std::fprintf(reportStream(), "\n==zt-fuzz== FINDING: %s\n", what.c_str());
    std::fflush(reportStream());
    std::abort();
}

// A fault that is already known: reported like any other unless the run
// skips known faults, in which case the caller drops the input.
[[noreturn]] inline void knownFault(const std::string& which, const std::string& what)
{
    finding("known fault (" + which + "): " + what);
}

inline bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// An error of the modules' own namespace.
inline bool isTreeutilsError(const calvora::HostError& e) { return startsWith(e.identifier(), CALVORA_TREEUTILS_PREFIX); }

inline std::string describe(const calvora::HostError& e) { return e.identifier() + " (" + e.message() + ")"; }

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

}} // namespace zezirodatree::fuzz
