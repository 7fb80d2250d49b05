// The midpoint rule: two values admit a cut between them when their midpoint
// differs from both.
#pragma once

namespace zezirodatree {

// Halves first, so that two huge finite values never give an infinite cut;
// otherwise bit-identical to (a + b) * 0.5.
template <class T> T midpoint(T a, T b) { return a * T(0.5) + b * T(0.5); }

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
