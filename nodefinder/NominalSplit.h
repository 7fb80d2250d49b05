// A split of a categorical predictor by two lists of level values.
#pragma once

#include "host/HostServices.h"
#include "nodefinder/Split.h"

namespace zezirodatree {

// The level lists are ascending and belong to the caller's host arrays; they
// are neither copied nor owned. NaN and a level found in neither list cannot
// be routed by this split.
template <class T> class NominalSplit : public Split<T> {
public:
    NominalSplit(unsigned nLeft, const T* left, unsigned nRight, const T* right)
        : nLeftLevels_(nLeft), leftLevels_(left), nRightLevels_(nRight), rightLevels_(right)
    {
    }

    bool right(T x) const override { return side(x) == SplitSide::right; }
    bool left(T x) const override { return side(x) == SplitSide::left; }
    bool missing(T x) const override { return side(x) == SplitSide::none; }
    SplitSide side(T x) const override { return levelSide(x, leftLevels_, nLeftLevels_, rightLevels_, nRightLevels_); }
    void print() const override
    {
        kivPrintf("Left:");
        for (unsigned i = 0; i < nLeftLevels_; ++i) kivPrintf(" %g", static_cast<double>(leftLevels_[i]));
        kivPrintf("   Right:");
        for (unsigned i = 0; i < nRightLevels_; ++i) kivPrintf(" %g", static_cast<double>(rightLevels_[i]));
    }

private:
    unsigned nLeftLevels_;
    const T* leftLevels_;
    unsigned nRightLevels_;
    const T* rightLevels_;
};

extern template class NominalSplit<float>;
extern template class NominalSplit<double>;

} // namespace zezirodatree
