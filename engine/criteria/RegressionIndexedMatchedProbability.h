// Matched probability of a regression: the total weight.
#pragma once

#include "engine/criteria/IndexedMatchedProbability.h"
#include "engine/criteria/IndexedWeightSum.h"
#include "engine/criteria/RowRange.h"

#include <memory>

namespace zezirodatree {

// w is borrowed. With nObs not 0 a byte mask over the nObs rows marks the
// reference rows.
template <class T> class RegressionIndexedMatchedProbability : public IndexedMatchedProbability {
public:
    RegressionIndexedMatchedProbability(const T* w, unsigned nObs, RowRange rows) : weightSum_(w), nObs_(nObs)
    {
        if (nObs_ == 0) return;
        mask_ = std::make_unique<unsigned char[]>(nObs_);
        // A reference row outside the mask could never be added; it is not
        // written beyond the mask's end.
        for (const unsigned r : rows)
            if (r < nObs_) mask_[r] = 1;
    }

    void addObservations(const unsigned* first, const unsigned* last) override
    {
        const T* w = weightSum_.w_;
        T s = weightSum_.sum_;
        if (!mask_) {
            for (; first != last; ++first) s += w[*first];
        } else {
            const unsigned char* mask = mask_.get();
            for (; first != last; ++first) {
                const unsigned r = *first;
                if (r < nObs_ && mask[r] != 0) s += w[r];
            }
        }
        weightSum_.sum_ = s;
    }

    void reset() override { weightSum_.sum_ = T(0); }

    void probability(void* out) const override { *static_cast<T*>(out) = weightSum_.sum_; }

private:
    IndexedWeightSum<T> weightSum_;
    unsigned nObs_;
    std::unique_ptr<unsigned char[]> mask_;
};

} // namespace zezirodatree
