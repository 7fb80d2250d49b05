#include "TextCodec.h"

#include "Raise.h"

#include <cstdint>
#include <cstdio>

namespace calvora { namespace detail {

namespace {

std::u32string decodeUtf8(const std::string& s)
{
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len = 0;
        char32_t cp = 0;
        char32_t least = 0;
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            len = 2, cp = c & 0x1F, least = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            len = 3, cp = c & 0x0F, least = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            len = 4, cp = c & 0x07, least = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        std::size_t k = 1;
        for (; k < len && i + k < s.size(); ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) break;
            cp = (cp << 6) | (t & 0x3F);
        }
        if (k < len || cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            i += k;
            continue;
        }
        out.push_back(cp);
        i += len;
    }
    return out;
}

void appendUtf8(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isHigh(std::uint32_t v) { return v >= 0xD800 && v <= 0xDBFF; }
bool isLow(std::uint32_t v) { return v >= 0xDC00 && v <= 0xDFFF; }

} // namespace

std::u16string utf8ToUtf16(const std::string& utf8)
{
    std::u16string out;
    for (char32_t cp : decodeUtf8(utf8)) {
        if (cp < 0x10000) {
            out.push_back(static_cast<char16_t>(cp));
        } else {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return out;
}

std::wstring utf8ToWide(const std::string& utf8)
{
    std::wstring out;
    for (char32_t cp : decodeUtf8(utf8)) out.push_back(static_cast<wchar_t>(cp));
    return out;
}

std::string wideToUtf8(const std::wstring& text, bool replaceInvalid, bool ascii)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        std::uint32_t v = static_cast<std::uint32_t>(text[i]);
        if (isHigh(v) && i + 1 < text.size() && isLow(static_cast<std::uint32_t>(text[i + 1]))) {
            v = 0x10000 + ((v - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        }
        const bool invalid = isHigh(v) || isLow(v) || v > 0x10FFFF || (ascii && v > 0x7F);
        if (invalid) {
            if (!replaceInvalid) {
                char code[16];
                std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(v));
                raise("calvora:i18n:InvalidCharacter", {std::string(code)});
            }
            out.push_back('?');
            continue;
        }
        appendUtf8(out, v);
    }
    return out;
}

std::string utf16ToUtf8(const std::u16string& text)
{
    std::wstring wide(text.begin(), text.end());
    return wideToUtf8(wide, true);
}

}} // namespace calvora::detail
