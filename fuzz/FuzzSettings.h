// Switches of the fuzz targets, read once from the environment so that they
// reach the children of libFuzzer's fork mode too.
#pragma once

#include <cstdlib>
#include <cstring>

namespace zezirodatree {
namespace fuzz {

struct FuzzSettings {
    // ZT_FUZZ_SKIP_KNOWN=1: inputs that reach a fault already known (and
    // being mended) are skipped rather than reported, so that a run can go
    // on past them; off, every fault is reported.
    bool skipKnown = false;
    // ZT_FUZZ_NAN_CHECK=0: a successful sorvane call may return a tree with
    // NaN or infinite probabilities, risks or fits.
    bool nanCheck = true;
    // ZT_FUZZ_ROUNDTRIP=0: the sorvane target does not route the training
    // rows back through its tree with keldup.
    bool roundTrip = true;
    // ZT_FUZZ_REPEAT=0: the sorvane target does not grow a tree a second
    // time on one thread to compare (it does so only when no predictors
    // are sampled, as sampling moves the random stream on).
    bool repeat = true;
    // ZT_FUZZ_DESCRIBE=1: each input is described on stderr before it runs
    // (for reading a reproducer, not for fuzzing).
    bool describe = false;
    // ZT_FUZZ_THREADS: worker threads of the modules (default 2; results do
    // not depend on it, and the machine is shared).
    int threads = 2;

    static const FuzzSettings& get()
    {
        static const FuzzSettings s = read();
        return s;
    }

private:
    static bool flag(const char* name, bool fallback)
    {
        const char* v = std::getenv(name);
        if (v == nullptr || v[0] == '\0') return fallback;
        return std::strcmp(v, "0") != 0;
    }

    static FuzzSettings read()
    {
        FuzzSettings s;
        s.skipKnown = flag("ZT_FUZZ_SKIP_KNOWN", s.skipKnown);
        s.nanCheck = flag("ZT_FUZZ_NAN_CHECK", s.nanCheck);
        s.roundTrip = flag("ZT_FUZZ_ROUNDTRIP", s.roundTrip);
        s.repeat = flag("ZT_FUZZ_REPEAT", s.repeat);
        s.describe = flag("ZT_FUZZ_DESCRIBE", s.describe);
        const char* t = std::getenv("ZT_FUZZ_THREADS");
        if (t != nullptr && std::atoi(t) > 0) s.threads = std::atoi(t);
        return s;
    }
};

} // namespace fuzz
} // namespace zezirodatree
