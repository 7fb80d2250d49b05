// Bit-for-bit comparison of host arrays (cells compared element by element),
// for tests that expect two calls to give identical results.
#pragma once

#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace zt_test {

// Describes an array for the failure message as its numeric class id and its dimensions joined by
// " x ", so a 2 by 3 array ends in "2 x 3".
inline std::string shapeText(const qzArray* a)
{
    std::ostringstream s;
    s << "class " << qzGetClassID(a) << ", ";
    const std::vector<std::size_t> dims = calvora::dimensionsOf(a);
    for (std::size_t k = 0; k < dims.size(); ++k) s << (k ? " x " : "") << dims[k];
    return s.str();
}

// Same class, same dimensions and the same bytes; `where` names the position
// in the failure message.
inline ::testing::AssertionResult sameArray(const qzArray* a, const qzArray* b, const std::string& where = "")
{
    // Past this check both pointers are null or neither is, so testing a alone is enough below.
    if ((a == nullptr) != (b == nullptr)) return ::testing::AssertionFailure() << where << ": one array is missing";
    if (a == nullptr) return ::testing::AssertionSuccess();
    // Must come before the byte comparison: the length computed from a is also used to read b.
    if (qzGetClassID(a) != qzGetClassID(b) || calvora::dimensionsOf(a) != calvora::dimensionsOf(b))
        return ::testing::AssertionFailure() << where << ": " << shapeText(a) << " vs " << shapeText(b);
    const std::size_t n = qzGetNumberOfElements(a);
    // Cells recurse element by element, and `where` grows with each level: element 1 of "output 2"
    // is reported as "output 2{1}".
    if (qzGetClassID(a) == qzCELL_CLASS) {
        for (std::size_t k = 0; k < n; ++k) {
            const ::testing::AssertionResult r =
                sameArray(qzGetCell(a, k), qzGetCell(b, k), where + "{" + std::to_string(k) + "}");
            if (!r) return r;
        }
        return ::testing::AssertionSuccess();
    }
    // An empty array may have no data pointer, and memcmp must not be given null even for zero
    // bytes.
    if (n == 0) return ::testing::AssertionSuccess();
    const std::size_t bytes = n * qzGetElementSize(a);
    // Comparing bytes rather than values lets NaNs with equal bits match, while 0.0 and -0.0
    // differ.
    if (std::memcmp(qzGetData(a), qzGetData(b), bytes) != 0) {
        ::testing::AssertionResult r = ::testing::AssertionFailure();
        r << where << ": contents differ";
        if (qzGetClassID(a) == qzDOUBLE_CLASS || qzGetClassID(a) == qzSINGLE_CLASS)
            r << ": " << ::testing::PrintToString(calvora::readDoubles(a)) << " vs "
              << ::testing::PrintToString(calvora::readDoubles(b));
        return r;
    }
    return ::testing::AssertionSuccess();
}

// Compares two output lists slot by slot and stops at the first difference, named by its 0-based
// position; slots that are null in both lists count as equal.
inline ::testing::AssertionResult sameOutputs(const std::vector<calvora::ArrayPtr>& a,
                                              const std::vector<calvora::ArrayPtr>& b)
{
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " outputs vs " << b.size();
    for (std::size_t k = 0; k < a.size(); ++k) {
        const ::testing::AssertionResult r = sameArray(a[k].get(), b[k].get(), "output " + std::to_string(k));
        if (!r) return r;
    }
    return ::testing::AssertionSuccess();
}

} // namespace zt_test
