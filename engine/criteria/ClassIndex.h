// Class number of a response value.
#pragma once

#include "host/IntegerRule.h"

namespace zezirodatree {

// The response truncated toward zero to a signed 64-bit integer, of which the
// low 32 bits index the class vectors: 2.0 and 2.9 are class 2; NaN, the
// infinities and magnitudes of 2^63 or more give 0.
template <class T> inline unsigned classOf(T y) { return toUnsigned32(static_cast<double>(y)); }

} // namespace zezirodatree
