// Three-way comparison of floating-point sort keys that places NaN after
// every number, shared by the level-group comparators.
#pragma once

namespace zezirodatree {

// -1 when a stands first, +1 when b does, 0 when they tie (equal, -0 and +0
// included, or both NaN).
template <class T> int compareKeysAscending(T a, T b)
{
    if (a < b) return -1;
    if (b < a) return 1;
    const bool aNaN = a != a;
    const bool bNaN = b != b;
    return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
}

template <class T> int compareKeysDescending(T a, T b)
{
    if (a > b) return -1;
    if (b > a) return 1;
    const bool aNaN = a != a;
    const bool bNaN = b != b;
    return aNaN == bNaN ? 0 : (aNaN ? 1 : -1);
}

} // namespace zezirodatree
