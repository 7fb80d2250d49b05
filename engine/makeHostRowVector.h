// A vector of values as a new host row array.
#pragma once

#include "host/HostTypes.h"

#include "calvora/qz.h"

#include <algorithm>
#include <cstddef>
#include <type_traits>
#include <vector>

namespace zezirodatree {

// 1 x c for c > 0 values, 0 x 0 when empty. Integers become doubles; float and
// double are block-copied in their own class.
template <class T> qzArray* makeHostRowVector(const T* v, std::size_t c)
{
    if constexpr (std::is_integral<T>::value) {
        qzArray* a = qzCreateNumericMatrix(c > 0 ? 1 : 0, c, qzDOUBLE_CLASS, qzREAL);
        double* out = qzGetDoubles(a);
        for (std::size_t j = 0; j < c; ++j) out[j] = static_cast<double>(v[j]);
        return a;
    } else {
        qzArray* a = qzCreateNumericMatrix(c > 0 ? 1 : 0, c, static_cast<qzClassID>(hostClassIdFor<T>()), qzREAL);
        if (c > 0) std::copy(v, v + c, static_cast<T*>(qzGetData(a)));
        return a;
    }
}

template <class T, class A> qzArray* makeHostRowVector(const std::vector<T, A>& v)
{
    return makeHostRowVector(v.data(), v.size());
}

} // namespace zezirodatree
