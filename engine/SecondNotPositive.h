#pragma once

namespace zezirodatree {

// Pairs whose second member is not above 0; a NaN counts as not positive.
struct SecondNotPositive {
    template <class P> bool operator()(const P& p) const { return !(p.second > 0); }
};

} // namespace zezirodatree
