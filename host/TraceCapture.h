// Trace lines of the split search go through tracef: printed through the host
// at once, or, while a TraceCapture lives on the calling thread, kept in the
// capture's text, so that a node's search can print its columns' lines in
// the order of its passes whatever order the columns were searched in.
#pragma once

#include "calvora/kiv.h"

#include <pthread.h>

#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace zezirodatree {

namespace detail {

// The calling thread's capture, under a POSIX key rather than in a
// thread_local: this code runs in modules the host loads at run time, where
// thread_local storage is dynamic TLS, which leak checkers cannot always walk.
inline pthread_key_t traceKey()
{
    static const pthread_key_t key = [] {
        pthread_key_t k;
        if (pthread_key_create(&k, nullptr) != 0) throw std::runtime_error("no thread key left for trace capture");
        return k;
    }();
    return key;
}

inline std::string* traceTarget() { return static_cast<std::string*>(pthread_getspecific(traceKey())); }

inline void setTraceTarget(std::string* target) { pthread_setspecific(traceKey(), target); }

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
    explicit TraceCapture(std::string* text) : previous_(detail::traceTarget()) { detail::setTraceTarget(text); }
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;
    ~TraceCapture() { detail::setTraceTarget(previous_); }

private:
    std::string* previous_;
};

} // namespace zezirodatree
