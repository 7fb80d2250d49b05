// How the fuzz targets report what they find. A fault the target detects
// itself (a wrong error, a bad tree, a leaked array) is a line naming it,
// then abort(), which libFuzzer records as a crash with the input; or, with
// ZT_FUZZ_FINDINGS_DIR set (scripts/fuzz.sh sets it), the first input of
// each kind of fault is kept in that directory with the line next to it and
// the run goes on, so that a fault met again and again costs no restarts.
// Crashes and sanitizer reports always end the process.
#pragma once

#include "FindingLog.h"
#include "ReportStream.h"

#include "calvora/errors.h"
#include "calvora/treeutils_ids.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zezirodatree {
namespace fuzz {

// `what` names the fault (its kind, numbers aside); `detail` says more
// about this instance of it.
[[noreturn]] inline void finding(const std::string& what, const std::string& detail = std::string())
{
    if (FindingLog::keep(what, detail)) throw FindingLog::Kept();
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
inline bool isTreeutilsError(const calvora::HostError& e)
{
    return startsWith(e.identifier(), CALVORA_TREEUTILS_PREFIX);
}

inline std::string describe(const calvora::HostError& e) { return e.identifier() + " (" + e.message() + ")"; }

} // namespace fuzz
} // namespace zezirodatree
