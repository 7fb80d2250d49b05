// A host array owned by the module.
#pragma once

#include "calvora/qz.h"

#include <memory>

namespace zezirodatree {

struct HostArrayDestroyer {
    void operator()(qzArray* a) const { qzDestroyArray(a); }
};

// Destroyed on every way out, exceptions included, unless release() hands it
// to the host (an output slot, a cell) first.
using HostArray = std::unique_ptr<qzArray, HostArrayDestroyer>;

} // namespace zezirodatree
