// Conversions between UTF-8, UTF-16 host characters and wide strings.
#pragma once

#include <string>

namespace calvora { namespace detail {

// Malformed UTF-8 becomes U+FFFD.
std::u16string utf8ToUtf16(const std::string& utf8);
std::wstring utf8ToWide(const std::string& utf8);
// Wide text whose values are code points or UTF-16 units (surrogate pairs are
// combined). A lone surrogate or a value beyond U+10FFFF becomes '?' with
// `replaceInvalid`, else raises "calvora:i18n:InvalidCharacter". With `ascii`
// every character beyond U+007F counts as invalid.
std::string wideToUtf8(const std::wstring& text, bool replaceInvalid, bool ascii = false);
std::string utf16ToUtf8(const std::u16string& text);

}} // namespace calvora::detail
