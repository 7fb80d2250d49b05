#pragma once

namespace zezirodatree {

// Ascending order of pairs by their second member.
struct SecondLess {
    template <class P> bool operator()(const P& a, const P& b) const { return a.second < b.second; }
};

} // namespace zezirodatree
