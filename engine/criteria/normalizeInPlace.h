// Turns a vector into proportions of its total.
#pragma once

#include <cstddef>
#include <vector>

namespace zezirodatree {

// Divides every element by the sum of all elements and returns that sum. A
// sum of 0 is not tested: the quotients are whatever the division gives.
template <class T, class A> T normalizeInPlace(std::vector<T, A>& v)
{
    T s = T(0);
    for (std::size_t k = 0; k < v.size(); ++k) s = s + v[k];
    for (std::size_t k = 0; k < v.size(); ++k) v[k] = v[k] / s;
    return s;
}

} // namespace zezirodatree
