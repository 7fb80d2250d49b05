// Tests two rows for an equal predictor value.
#pragma once

namespace zezirodatree {

// Ordinary floating-point equality: -0 equals +0 and NaN equals nothing.
template <class X> class IndexedEqualValue {
public:
    explicit IndexedEqualValue(const X* x) : x_(x) {}

    bool operator()(unsigned a, unsigned b) const { return x_[a] == x_[b]; }

private:
    const X* x_;
};

} // namespace zezirodatree
