#pragma once

#include "host/HostServices.h"

namespace zezirodatree {

// True for a row whose value is present.
template <class T> struct IndexedIsNotNaN {
    const T* x_;
    bool operator()(unsigned r) const { return !hostIsNaN(static_cast<double>(x_[r])); }
};

} // namespace zezirodatree
