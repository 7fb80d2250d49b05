// How the fuzz targets report what they find. A fault the target detects
// itself (a wrong error, a bad tree, a leaked array) is a line naming it,
// then abort(), which libFuzzer records as a crash with the input; or, with
// ZT_FUZZ_FINDINGS_DIR set (scripts/fuzz.sh sets it), the first input of
// each kind of fault is kept in that directory with the line next to it and
// the run goes on, so that a fault met again and again costs no restarts.
// Crashes and sanitizer reports always end the process.
#pragma once

#include "calvora/errors.h"
#include "calvora/host_api.h"
#include "calvora/treeutils_ids.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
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

// Thrown by finding() once the finding is kept; LLVMFuzzerTestOneInput
// catches it (no std::exception, so that no handler of the targets takes it
// for an error of the code under test).
struct FindingKept {};

class FindingLog {
public:
    // The input being run, kept with a finding.
    static void begin(const std::uint8_t* data, std::size_t size)
    {
        state().data = data;
        state().size = size;
    }

    // Whether the finding was kept (then the caller goes on); false when
    // findings end the process.
    static bool keep(const std::string& what, const std::string& detail)
    {
        State& s = state();
        const char* dir = std::getenv("ZT_FUZZ_FINDINGS_DIR");
        if (dir == nullptr || dir[0] == '\0' || s.data == nullptr) return false;
        const std::string kind = kindOf(what);
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.seen.insert(kind).second) return true;
        char name[32];
        std::snprintf(name, sizeof name, "finding-%016llx", static_cast<unsigned long long>(hash(kind)));
        const std::string path = std::string(dir) + "/" + name;
        if (access((path + ".txt").c_str(), F_OK) != 0) {
            if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
                std::fwrite(s.data, 1, s.size, f);
                std::fclose(f);
            }
            if (std::FILE* f = std::fopen((path + ".txt").c_str(), "w")) {
                std::fprintf(f, "%s%s%s\n", what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
                std::fclose(f);
            }
        }
        std::fprintf(reportStream(), "==zt-fuzz== FINDING (kept as %s, the run goes on): %s%s%s\n", path.c_str(),
                     what.c_str(), detail.empty() ? "" : ": ", detail.c_str());
        std::fflush(reportStream());
        return true;
    }

private:
    struct State {
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        std::mutex mutex;
        std::set<std::string> seen;
    };

    static State& state()
    {
        static State s;
        return s;
    }

    // The message without its numbers: findings that differ in a node or a
    // value only are one kind.
    static std::string kindOf(const std::string& what)
    {
        std::string k;
        for (char c : what) {
            const bool digit = c >= '0' && c <= '9';
            if (digit && !k.empty() && k.back() == '#') continue;
            k += digit ? '#' : c;
        }
        return k;
    }

    static std::uint64_t hash(const std::string& s)
    {
        std::uint64_t h = 1469598103934665603ull;
        for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
        return h;
    }
};

// `what` names the fault (its kind, numbers aside); `detail` says more
// about this instance of it.
[[noreturn]] inline void finding(const std::string& what, const std::string& detail = std::string())
{
    if (FindingLog::keep(what, detail)) throw FindingKept();
    std::fprintf(reportStream(), "\n==zt-fuzz== FINDING: %s%s%s\n", what.c_str(), detail.empty() ? "" : ": ",
                 detail.c_str());
    std::fflush(reportStream());
    std::abort();
}

// A fault that is already known: reported like any other unless the run
// skips known faults, in which case the caller drops the input.
[[noreturn]] inline void knownFault(const std::string& which, const std::string& detail)
{
    finding("known fault (" + which + ")", detail);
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
