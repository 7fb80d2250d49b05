// Text of a host character array.
#pragma once

#include "calvora/errors.h"
#include "calvora/qz.h"

#include <string>

namespace zezirodatree {

inline std::string hostStringToStdString(const qzArray* a)
{
    fl::i18n::codecvt_ustring_to_string conv(std::string(), true);
    return matrix::get_string(a, static_cast<fl::i18n::converter<char, wchar_t>&>(conv));
}

} // namespace zezirodatree
