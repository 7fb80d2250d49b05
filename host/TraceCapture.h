// Trace lines of the split search go through tracef: printed through the host
// at once, or, while a TraceCapture lives on the calling thread, kept in the
// capture's text, so that a node's search can print its columns' lines in
// the order of its passes whatever order the columns were searched in.
#pragma once

#include "calvora/kiv.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace zezirodatree {

namespace detail {

inline std::string*& traceTarget()
{
    thread_local std::string* target = nullptr;
    return target;
}

} // namespace detail

// printf formatting appended to `text`.
inline void vappendf(std::string& text, const char* format, va_list args)
{
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    if (n <= 0) return;
    const std::size_t at = text.size();
    text.resize(at + static_cast<std::size_t>(n) + 1);
    std::vsnprintf(&text[at], static_cast<std::size_t>(n) + 1, format, args);
    text.resize(at + static_cast<std::size_t>(n));
}

inline void appendf(std::string& text, const char* format, ...) __attribute__((format(printf, 2, 3)));
inline void appendf(std::string& text, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vappendf(text, format, args);
    va_end(args);
}

inline void tracef(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline void tracef(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string* target = detail::traceTarget();
    if (target != nullptr) {
        vappendf(*target, format, args);
    } else {
        std::string line;
        vappendf(line, format, args);
        kivPrintf("%s", line.c_str());
    }
    va_end(args);
}

// While alive, the calling thread's tracef lines go to `text` (null: to the
// host again); the capture before it is restored at the end.
class TraceCapture {
public:
    explicit TraceCapture(std::string* text) : previous_(detail::traceTarget()) { detail::traceTarget() = text; }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    ~TraceCapture() { detail::traceTarget() = previous_; }

private:
    std::string* previous_;
};

} // namespace zezirodatree
