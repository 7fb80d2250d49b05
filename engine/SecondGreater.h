#pragma once

namespace zezirodatree {

// Descending order of pairs by their second member.
struct SecondGreater {
    template <class P> bool operator()(const P& a, const P& b) const { return a.second > b.second; }
};

} // namespace zezirodatree
