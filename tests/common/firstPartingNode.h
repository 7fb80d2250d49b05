// Where two trees grown from the same request part: the first node, in the
// arrays' order, whose split differs.
#pragma once

#include "common/HostArrayCompare.h"

#include "engine/SorvaneOutput.h"

#include "calvora/host_api.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zt_test {

// The first node whose cut variable or cut point differs (and, with
// levelLists, its level lists); -1 when none does.
inline long firstPartingNode(const std::vector<ArrayPtr>& a, const std::vector<ArrayPtr>& b, bool levelLists)
{
    namespace sv = zezirodatree::sorvane;
    const std::vector<double> va = calvora::readDoubles(a[sv::outCutVar].get());
    const std::vector<double> vb = calvora::readDoubles(b[sv::outCutVar].get());
    const std::vector<double> pa = calvora::readDoubles(a[sv::outCutPoint].get());
    const std::vector<double> pb = calvora::readDoubles(b[sv::outCutPoint].get());
    for (std::size_t n = 0; n < std::min(va.size(), vb.size()); ++n) {
        const bool samePoint = (std::isnan(pa[n]) && std::isnan(pb[n])) || pa[n] == pb[n];
        const bool sameLevels = !levelLists || sameArray(calvora::cellAt(a[sv::outCutCategories].get(), n),
                                                         calvora::cellAt(b[sv::outCutCategories].get(), n));
        if (va[n] != vb[n] || !samePoint || !sameLevels) return static_cast<long>(n);
    }
    return va.size() == vb.size() ? -1 : static_cast<long>(std::min(va.size(), vb.size()));
}

} // namespace zt_test
