// Weighted sum of squared deviations from a fixed mean, row by row.
#pragma once

namespace zezirodatree {

// The response is converted to the weights' type B first; each row adds
// (w x d) x d with d = y - mean.
template <class A, class B> struct IndexedWeightedSquaredDeviation {
    IndexedWeightedSquaredDeviation(const A* y, const B* w, B mean) : y_(y), w_(w), mean_(mean), sum_(B(0)) {}

    void operator()(unsigned row)
    {
        const B d = static_cast<B>(y_[row]) - mean_;
        sum_ += (w_[row] * d) * d;
    }

    const A* y_;
    const B* w_;
    B mean_;
    B sum_;
};

} // namespace zezirodatree
