// Weighted sum of the response, row by row.
#pragma once

namespace zezirodatree {

// The response is converted to the weights' type B before the product.
template <class A, class B> struct IndexedWeightedSum {
    IndexedWeightedSum(const A* y, const B* w) : y_(y), w_(w), sum_(B(0)) {}

    void operator()(unsigned row) { sum_ += static_cast<B>(y_[row]) * w_[row]; }

    const A* y_;
    const B* w_;
    B sum_;
};

} // namespace zezirodatree
