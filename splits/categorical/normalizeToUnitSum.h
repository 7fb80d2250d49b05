// A vector divided by the sum of its elements.
#pragma once

#include <cstddef>
#include <vector>

namespace zezirodatree {

// The sum is taken in T from the first element on. A zero sum is not guarded
// against: zero elements become NaN and the others infinite, which the
// level-group comparators order after every number.
template <class T> std::vector<T> normalizeToUnitSum(const std::vector<T>& v)
{
    std::vector<T> result(v);
    T sum = T(0);
    for (std::size_t k = 0; k < v.size(); ++k) sum = sum + v[k];
    for (std::size_t k = 0; k < result.size(); ++k) result[k] = result[k] / sum;
    return result;
}

} // namespace zezirodatree
