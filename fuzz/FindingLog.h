// Findings a fuzz target detects itself, kept one input per kind (see
// FuzzReport.h) when ZT_FUZZ_FINDINGS_DIR names a directory.
#pragma once

#include "ReportStream.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>

namespace zezirodatree {
namespace fuzz {

class FindingLog {
public:
    // Thrown by finding() once the finding is kept; run() catches it (no std::exception, so that no handler of the
    // targets takes it for an error of the code under test).
    struct Kept {};

    // The input being run, kept with a finding.
    static void begin(const std::uint8_t* data, std::size_t size)
    {
        state().data = data;
        state().size = size;
    }

    // Runs one input of a target; a kept finding ends it as a normal run.
    static int run(const std::uint8_t* data, std::size_t size, int (*body)(const std::uint8_t*, std::size_t))
    {
        begin(data, size);
        try {
            return body(data, size);
        } catch (const Kept&) {
            return 0;
        }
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
        // One line per process that met the kind: scripts/fuzz.sh tells the
        // kinds of a run by these files' times.
        if (std::FILE* f = std::fopen((path + ".seen").c_str(), "a")) {
            std::fprintf(f, "%ld\n", static_cast<long>(getpid()));
            std::fclose(f);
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

} // namespace fuzz
} // namespace zezirodatree
