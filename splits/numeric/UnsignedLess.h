/*
 * Strict ascending order of unsigned numbers as a stateless function object; equal values compare
 * false both ways.
 */
#pragma once

namespace zezirodatree {

struct UnsignedLess {
    bool operator()(unsigned a, unsigned b) const { return a < b; }
};

} // namespace zezirodatree
