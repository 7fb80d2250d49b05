// A host array owned by the module.
#pragma once

#include "calvora/qz.h"

#include <memory>

namespace zezirodatree {

// Runs in destructors and in unique_ptr::reset, which may not throw. The
// module destroys each array it owns once; should the host refuse (an array
// it no longer knows), there is nothing left to free.
struct HostArrayDestroyer {
    void operator()(qzArray* a) const noexcept
    {
        try {
            qzDestroyArray(a);
        } catch (...) {
        }
    }
};

// Destroyed on every way out, exceptions included, unless release() hands it
// to the host (an output slot, a cell) first.
using HostArray = std::unique_ptr<qzArray, HostArrayDestroyer>;

} // namespace zezirodatree
