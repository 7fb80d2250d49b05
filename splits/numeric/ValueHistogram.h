// What the rows of one node weigh, value by value, for a predictor coded by
// the rank of its values (PresortedRows): per value code, the number of
// rows, whether they all hold one response (and which), and what the task
// sums (the class weights, or the sums of w, w d and w d d with d the
// response's deviation from the node's responseCenter). One pass over
// the rows in the order given, touching only the codes that occur; the
// codes that occur are then listed in ascending order.
#pragma once

#include "engine/criteria/ClassIndex.h"
#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/RegressionTask.h"
#include "host/Assert.h"
#include "host/Tuning.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace zezirodatree {

template <class Y, class W> class ValueHistogram {
public:
    // Codes 0 .. kMostCodes - 1 are values; kMostCodes itself marks a row
    // whose value is missing.
    static constexpr unsigned kMostCodes = 255;
    static constexpr unsigned char kMissing = 255;

    // The rows rows[0 .. n - 1], whose responses and weights are y[rows[i]]
    // and w[rows[i]], or, when inOrder is set, y[i] and w[i]; codes below
    // nLevels, row r's at codes[r * codeStride]. Rows with the missing code
    // are passed over. A regression's sums are taken about `center`.
    template <class Task>
    void fill(const Task& task, const unsigned char* codes, std::size_t codeStride, const unsigned* rows, std::size_t n,
              const Y* y, const W* w, bool inOrder, unsigned nClasses, unsigned nLevels, W center)
    {
        start(task, nClasses, nLevels, n, center);
        for (std::size_t i = 0; i < n; ++i) {
            if (i + tuning::kPrefetchDistance < n)
                __builtin_prefetch(codes + rows[i + tuning::kPrefetchDistance] * codeStride);
            const unsigned r = rows[i];
            const std::size_t at = inOrder ? i : r;
            add(task, codes[r * codeStride], y[at], w[at]);
        }
        finish();
    }

    // The same row by row, for a pass that fills several histograms at once:
    // start, then add for every row in order, then finish.
    template <class Task> void start(const Task& task, unsigned nClasses, unsigned nLevels, std::size_t n, W center)
    {
        begin(stride(task, nClasses));
        center_ = center;
        // Clearing every code costs as much as a few rows; a node with far
        // fewer rows than codes clears only those it meets.
        clearAll_ = nLevels <= 4 * n;
        nLevels_ = nLevels;
        if (clearAll_)
            for (unsigned c = 0; c < nLevels; ++c) clear(static_cast<unsigned char>(c));
    }

    template <class Task> void add(const Task& task, unsigned char c, Y y, W w)
    {
        if (c == kMissing) return;
        if (!clearAll_ && seen_[c] != pass_) {
            seen_[c] = pass_;
            clear(c);
            touched_.push_back(c);
        }
        addTo(task, c, y, w);
    }

    // With every code cleared, the codes met are those counted (ascending
    // already); else those touched, sorted.
    void finish()
    {
        if (clearAll_) {
            touched_.clear();
            for (unsigned c = 0; c < nLevels_; ++c)
                if (count_[c] > 0) touched_.push_back(static_cast<unsigned char>(c));
        } else {
            std::sort(touched_.begin(), touched_.end());
        }
    }

    // The codes that occur, ascending.
    const std::vector<unsigned char>& codes() const { return touched_; }
    unsigned count(unsigned char c) const { return count_[c]; }
    // Whether every row of the code holds the same response (a NaN response
    // holds none), and that response: the first row's.
    bool pure(unsigned char c) const { return mixed_[c] == 0; }
    Y response(unsigned char c) const { return first_[c]; }
    // The code's sums: its class weights, or w, w d and w d d.
    const W* sums(unsigned char c) const { return sums_.data() + static_cast<std::size_t>(c) * stride_; }
    unsigned stride() const { return stride_; }
    std::size_t presentRows() const { return present_; }

private:
    static unsigned stride(const ClassificationTask<Y, W>&, unsigned nClasses) { return nClasses; }
    static unsigned stride(const RegressionTask<Y, W>&, unsigned) { return 3; }

    void begin(unsigned stride)
    {
        stride_ = stride;
        if (sums_.size() < static_cast<std::size_t>(kMostCodes) * stride) sums_.resize(kMostCodes * stride);
        touched_.clear();
        present_ = 0;
        // A new pass: every code is untouched again.
        ++pass_;
        if (pass_ == 0) {
            std::fill(std::begin(seen_), std::end(seen_), 0u);
            pass_ = 1;
        }
    }

    void clear(unsigned char c)
    {
        count_[c] = 0;
        mixed_[c] = 0;
        std::fill(sums_.begin() + static_cast<std::ptrdiff_t>(c) * stride_,
                  sums_.begin() + static_cast<std::ptrdiff_t>(c + 1) * stride_, W(0));
    }

    // A response unequal to the code's first one (as == has it: -0 and +0
    // are equal, a NaN is equal to none) makes the code mixed.
    void count(unsigned char c, Y y)
    {
        const Y first = count_[c] == 0 ? y : first_[c];
        first_[c] = first;
        mixed_[c] |= y == first ? 0 : 1;
        ++count_[c];
        ++present_;
    }

    void addTo(const ClassificationTask<Y, W>&, unsigned char c, Y y, W w)
    {
        count(c, y);
        const unsigned k = classOf(y);
        ZT_ASSERT(k < stride_);
        sums_[static_cast<std::size_t>(c) * stride_ + k] += w;
    }

    void addTo(const RegressionTask<Y, W>&, unsigned char c, Y y, W w)
    {
        count(c, y);
        W* s = sums_.data() + static_cast<std::size_t>(c) * 3;
        const W d = static_cast<W>(y) - center_;
        const W wd = w * d;
        s[0] += w;
        s[1] += wd;
        s[2] += wd * d;
    }

    unsigned stride_ = 0;
    W center_ = W(0);
    bool clearAll_ = true;
    unsigned nLevels_ = 0;
    std::uint32_t pass_ = 0;
    std::size_t present_ = 0;
    std::uint32_t seen_[kMostCodes] = {};
    unsigned count_[kMostCodes] = {};
    Y first_[kMostCodes] = {};
    unsigned char mixed_[kMostCodes] = {};
    std::vector<W> sums_;
    std::vector<unsigned char> touched_;
};

} // namespace zezirodatree
