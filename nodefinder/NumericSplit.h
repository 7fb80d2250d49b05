// A cut on a numeric predictor, optionally reversed.
#pragma once

#include "host/HostServices.h"
#include "nodefinder/Split.h"

namespace zezirodatree {

// With flip +1 values below the cut go left and values above go right; with
// flip -1 the other way round. A value equal to the cut is neither left nor
// right, so the router sends it right. Only NaN is missing.
template <class T> class NumericSplit : public Split<T> {
public:
    NumericSplit(T cutPoint, double flip) : cutPoint_(cutPoint), flip_(flip) {}

    bool right(T x) const override { return static_cast<double>(x) * flip_ > static_cast<double>(cutPoint_) * flip_; }
    bool left(T x) const override { return side(x) == SplitSide::left; }
    bool missing(T x) const override { return side(x) == SplitSide::none; }
    SplitSide side(T x) const override { return numericSide(x, cutPoint_, flip_); }
    void print() const override { kivPrintf("CutPoint=%g   Flip=%g", static_cast<double>(cutPoint_), flip_); }

private:
    T cutPoint_;
    double flip_;
};

extern template class NumericSplit<float>;
extern template class NumericSplit<double>;

} // namespace zezirodatree
