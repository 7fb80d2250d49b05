// A sorvane call made in the test's own process, through the module's own
// reading of its inputs, with growth paths that the module always takes at
// their defaults.
#pragma once

#include "common/SorvaneRequest.h"

#include "engine/GrowthPaths.h"
#include "engine/growFromHostInputs.h"

#include "calvora/host_api.h"

#include <vector>

namespace zt_test {

inline std::vector<ArrayPtr> callInProcess(const SorvaneRequest& r, const zezirodatree::GrowthPaths& paths,
                                           int nlhs = 20)
{
    std::vector<ArrayPtr> storage;
    std::vector<const qzArray*> in = r.inputs(storage);
    std::vector<qzArray*> slots(static_cast<std::size_t>(nlhs), nullptr);
    zezirodatree::growFromHostInputs(nlhs, slots.data(), static_cast<int>(in.size()), in.data(), paths);
    std::vector<ArrayPtr> out;
    for (qzArray* a : slots) out.emplace_back(a);
    return out;
}

} // namespace zt_test
