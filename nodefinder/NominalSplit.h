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

    bool right(T x) const override { return contains(nRightLevels_, rightLevels_, x); }
    bool left(T x) const override { return contains(nLeftLevels_, leftLevels_, x); }
    bool missing(T x) const override
    {
        if (hostIsNaN(static_cast<double>(x))) return true;
        if (right(x)) return false;
        if (left(x)) return false;
        return true;
    }
    void print() const override
    {
        kivPrintf("Left:");
        for (unsigned i = 0; i < nLeftLevels_; ++i) kivPrintf(" %g", static_cast<double>(leftLevels_[i]));
        kivPrintf("   Right:");
        for (unsigned i = 0; i < nRightLevels_; ++i) kivPrintf(" %g", static_cast<double>(rightLevels_[i]));
    }

private:
    // Lower-bound bisection, then exact equality (so -0 and +0 are one level
    // and NaN is never found).
    static bool contains(unsigned n, const T* levels, T x)
    {
        unsigned first = 0;
        unsigned count = n;
        while (count > 0) {
            const unsigned half = count / 2;
            if (levels[first + half] < x) {
                first += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        return first < n && levels[first] == x;
    }

    unsigned nLeftLevels_;
    const T* leftLevels_;
    unsigned nRightLevels_;
    const T* rightLevels_;
};

extern template class NominalSplit<float>;
extern template class NominalSplit<double>;

} // namespace zezirodatree
