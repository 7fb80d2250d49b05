// Text output stream of the Calvora stand-in; writes to the same sink as
// kivPrintf.
#pragma once

#include "calvora/qz.h"

#include <string>

namespace services { namespace io {

class CALVORA_API uout {
public:
    uout();
    ~uout();
    uout(const uout&) = delete;
    uout& operator=(const uout&) = delete;

    uout& operator<<(const std::wstring& text);
    uout& operator<<(const std::string& text);
    uout& operator<<(const char* text);
};

}} // namespace services::io
