#include "OutputSink.h"

#include "calvora/host_api.h"
#include "calvora/io.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <utility>
#include <vector>

#include "TextCodec.h"

namespace calvora { namespace detail {

namespace {

struct SinkState {
    std::mutex mutex;
    // Active captures, innermost last.
    std::vector<std::pair<const void*, std::string>> captures;
};

SinkState& state()
{
    // Never destroyed: text may still be printed while the process exits.
    static SinkState* s = new SinkState;
    return *s;
}

} // namespace

void OutputSink::write(const std::string& text)
{
    SinkState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.captures.empty()) {
        s.captures.back().second += text;
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void OutputSink::beginCapture(const void* owner)
{
    SinkState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.captures.emplace_back(owner, std::string());
}

void OutputSink::endCapture(const void* owner)
{
    SinkState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = std::find_if(s.captures.begin(), s.captures.end(), [owner](const auto& c) { return c.first == owner; });
    if (it != s.captures.end()) s.captures.erase(it);
}

std::string OutputSink::captured(const void* owner)
{
    SinkState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const auto& c : s.captures)
        if (c.first == owner) return c.second;
    return std::string();
}

}} // namespace calvora::detail

namespace calvora {

OutputCapture::OutputCapture() { detail::OutputSink::beginCapture(this); }
OutputCapture::~OutputCapture() { detail::OutputSink::endCapture(this); }
std::string OutputCapture::text() const { return detail::OutputSink::captured(this); }

} // namespace calvora

namespace services { namespace io {

uout::uout() = default;
uout::~uout() = default;

uout& uout::operator<<(const std::wstring& text)
{
    calvora::detail::OutputSink::write(calvora::detail::wideToUtf8(text, true));
    return *this;
}

uout& uout::operator<<(const std::string& text)
{
    calvora::detail::OutputSink::write(text);
    return *this;
}

uout& uout::operator<<(const char* text)
{
    if (text != nullptr) calvora::detail::OutputSink::write(text);
    return *this;
}

}} // namespace services::io
