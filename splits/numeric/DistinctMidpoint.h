// The midpoint rule: two values admit a cut between them when their midpoint
// differs from both.
#pragma once

#include <cmath>

namespace zezirodatree {

// (a + b) * 0.5 whenever the sum is finite. Only an overflowing sum takes the
// halves first, so that two huge finite values never give an infinite cut;
// halving first in every case would drop the last bit of a denormal.
template <class T> T midpoint(T a, T b)
{
    const T s = a + b;
    if (std::isfinite(s)) return s * T(0.5);
    return a * T(0.5) + b * T(0.5);
}

// A NaN midpoint (between -inf and +inf) does not separate anything.
template <class T> bool isDistinctMidpoint(T a, T b)
{
    const T m = midpoint(a, b);
    return m == m && m != a && m != b;
}

template <class T> struct DistinctMidpoint {
    const T* x_;
    unsigned ref_;
    bool operator()(unsigned r) const { return isDistinctMidpoint(x_[r], x_[ref_]); }
};

} // namespace zezirodatree
