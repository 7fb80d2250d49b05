// Where printed text goes: the innermost active capture, else stdout.
#pragma once

#include <string>

namespace calvora { namespace detail {

class OutputSink {
public:
    static void write(const std::string& text);
    static void beginCapture(const void* owner);
    static void endCapture(const void* owner);
    static std::string captured(const void* owner);
};

}} // namespace calvora::detail
