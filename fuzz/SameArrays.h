// Whether two host arrays hold the same thing, bit for bit (NaN equals NaN of
// the same pattern), cells compared element by element.
#pragma once

#include "calvora/host_api.h"

#include <cstring>
#include <string>
#include <vector>

namespace zezirodatree {
namespace fuzz {

// Empty when a and b are the same; else where they first differ.
inline std::string firstDifference(const qzArray* a, const qzArray* b, const std::string& where)
{
    if ((a == nullptr) != (b == nullptr)) return where + ": set in one call only";
    if (a == nullptr) return std::string();
    if (calvora::classOf(a) != calvora::classOf(b)) return where + ": classes differ";
    if (calvora::dimensionsOf(a) != calvora::dimensionsOf(b)) return where + ": sizes differ";
    const qzClassID c = calvora::classOf(a);
    const std::size_t n = qzGetNumberOfElements(a);
    if (c == qzCELL_CLASS) {
        for (std::size_t i = 0; i < n; ++i) {
            const std::string d =
                firstDifference(qzGetCell(a, i), qzGetCell(b, i), where + "{" + std::to_string(i) + "}");
            if (!d.empty()) return d;
        }
        return std::string();
    }
    if (n == 0) return std::string();
    if (c == qzDOUBLE_CLASS || c == qzSINGLE_CLASS || c == qzLOGICAL_CLASS || c == qzCHAR_CLASS) {
        const std::size_t bytes = n * qzGetElementSize(a);
        if (std::memcmp(qzGetData(a), qzGetData(b), bytes) != 0) {
            if (c == qzDOUBLE_CLASS || c == qzSINGLE_CLASS) {
                const std::vector<double> x = calvora::readDoubles(a), y = calvora::readDoubles(b);
                for (std::size_t i = 0; i < n; ++i)
                    if (std::memcmp(&x[i], &y[i], sizeof x[i]) != 0)
                        return where + "[" + std::to_string(i) + "]: " + std::to_string(x[i]) + " and " +
                               std::to_string(y[i]);
            }
            return where + ": elements differ";
        }
    }
    return std::string();
}

} // namespace fuzz
} // namespace zezirodatree
