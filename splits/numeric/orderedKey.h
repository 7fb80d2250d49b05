// Unsigned keys that order like a predictor's values, for the sorts by
// value and the table of the values a coded predictor meets.
#pragma once

#include <cstdint>
#include <cstring>

namespace zezirodatree {

// Unsigned keys that order like the values: -0 and +0 get one key. Values
// are never NaN here (missing rows are set apart before sorting).
inline std::uint64_t orderedKey(double v)
{
    if (v == 0.0) v = 0.0;
    std::uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return (b >> 63) != 0 ? ~b : (b | 0x8000000000000000ULL);
}

inline std::uint32_t orderedKey(float v)
{
    if (v == 0.0f) v = 0.0f;
    std::uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return (b >> 31) != 0 ? ~b : (b | 0x80000000U);
}

} // namespace zezirodatree
