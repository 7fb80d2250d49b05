// Host arrays built from plain values in any class, for inputs of the right
// class and of wrong ones alike.
#pragma once

#include "calvora/host_api.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zezirodatree {
namespace fuzz {

// An m x n array of `cls` holding `values` (column-major, m * n of them).
// Numeric classes get the values converted; logical, char and cell arrays
// only get the shape.
inline calvora::ArrayPtr makeArray(qzClassID cls, std::size_t m, std::size_t n, const std::vector<double>& values)
{
    switch (cls) {
    case qzDOUBLE_CLASS: return calvora::makeDoubleMatrix(m, n, values);
    case qzSINGLE_CLASS: return calvora::makeSingleMatrix(m, n, std::vector<float>(values.begin(), values.end()));
    case qzLOGICAL_CLASS: {
        std::vector<bool> b;
        for (double v : values) b.push_back(v != 0);
        return calvora::makeLogicalMatrix(m, n, b);
    }
    case qzCHAR_CLASS: return calvora::makeString(std::string(m * n, 'a'));
    case qzCELL_CLASS: return calvora::makeCell(m, n, std::vector<calvora::ArrayPtr>(m * n));
    default: {
        calvora::ArrayPtr a(qzCreateNumericMatrix(m, n, cls, qzREAL));
        return a;
    }
    }
}

inline const char* className(qzClassID c)
{
    switch (c) {
    case qzDOUBLE_CLASS: return "double";
    case qzSINGLE_CLASS: return "single";
    case qzLOGICAL_CLASS: return "logical";
    case qzCHAR_CLASS: return "char";
    case qzCELL_CLASS: return "cell";
    case qzINT32_CLASS: return "int32";
    default: return "other";
    }
}

// Mostly double, often single, sometimes a class no data array may have.
template <class Reader> qzClassID dataClass(Reader& r)
{
    const unsigned b = r.byte();
    if (b < 128) return qzDOUBLE_CLASS;
    if (b < 248) return qzSINGLE_CLASS;
    static const qzClassID odd[] = {qzLOGICAL_CLASS, qzINT32_CLASS, qzCHAR_CLASS, qzCELL_CLASS};
    return odd[b % 4];
}

} // namespace fuzz
} // namespace zezirodatree
