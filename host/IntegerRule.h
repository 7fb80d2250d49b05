// Conversion of host numbers to counts, indices and options.
#pragma once

#include <cmath>
#include <cstdint>

namespace zezirodatree {

// Truncated toward zero to a signed 64-bit integer whose low 32 bits become
// the result: 2.9 -> 2, -0.5 -> 0, -1 -> 4294967295, 2^32 + 3 -> 3; NaN, the
// infinities and magnitudes of 2^63 or more give 0.
inline std::uint32_t toUnsigned32(double v)
{
    if (!(std::fabs(v) < 9223372036854775808.0)) return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(v)));
}

// The same truncation, keeping all 64 bits (0 for NaN, the infinities and
// magnitudes of 2^63 or more).
inline std::int64_t toInt64(double v)
{
    if (!(std::fabs(v) < 9223372036854775808.0)) return 0;
    return static_cast<std::int64_t>(v);
}

} // namespace zezirodatree
