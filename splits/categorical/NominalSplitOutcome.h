// The verdict on one nominal split search.
#pragma once

#include <limits>

namespace zezirodatree {

template <class W> struct NominalSplitOutcome {
    bool found_ = false;
    W criterion_ = std::numeric_limits<W>::max(); // a cost: smaller is better
};

} // namespace zezirodatree
