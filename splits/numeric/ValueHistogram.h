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

#include <cstddef>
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
        start(stride(task, nClasses), nLevels, n, center);
        // Far rows are asked for ahead; a small node's are at hand.
        const bool ahead = n > 4 * tuning::kPrefetchDistance;
        for (std::size_t i = 0; i < n; ++i) {
            if (ahead && i + tuning::kPrefetchDistance < n)
                __builtin_prefetch(codes + rows[i + tuning::kPrefetchDistance] * codeStride);
            const unsigned r = rows[i];
            const std::size_t at = inOrder ? i : r;
            add(task, codes[r * codeStride], y[at], w[at]);
        }
        finish();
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

    void start(unsigned stride, unsigned nLevels, std::size_t n, W center)
    {
        // Only the codes the last pass met hold counts: those are cleared.
        for (const unsigned char c : touched_) count_[c] = 0;
        touched_.clear();
        stride_ = stride;
        if (sums_.size() < static_cast<std::size_t>(kMostCodes) * stride) sums_.resize(kMostCodes * stride);
        center_ = center;
        present_ = 0;
        // With many rows for the codes, the codes met are listed in order by
        // a look at every code; with few, those met are sorted.
        scanAll_ = nLevels <= 4 * n;
        nLevels_ = nLevels;
    }

    void finish()
    {
        if (scanAll_) {
            touched_.clear();
            for (unsigned c = 0; c < nLevels_; ++c)
                if (count_[c] > 0) touched_.push_back(static_cast<unsigned char>(c));
            return;
        }
        // By insertion: fewer codes than a quarter of the levels.
        for (std::size_t i = 1; i < touched_.size(); ++i) {
            const unsigned char c = touched_[i];
            std::size_t k = i;
            for (; k > 0 && touched_[k - 1] > c; --k) touched_[k] = touched_[k - 1];
            touched_[k] = c;
        }
    }

    // A code's first row starts its sums from 0 and takes its response as
    // the code's first; a response unequal to the first (as == has it: -0
    // and +0 are equal, a NaN is equal to none) makes the code mixed.
    template <class Task> void add(const Task& task, unsigned char c, Y y, W w)
    {
        if (c == kMissing) return;
        W* s = sums_.data() + static_cast<std::size_t>(c) * stride_;
        if (count_[c] == 0) {
            touched_.push_back(c);
            for (unsigned k = 0; k < stride_; ++k) s[k] = W(0);
            first_[c] = y;
            mixed_[c] = 0;
        }
        mixed_[c] |= y == first_[c] ? 0 : 1;
        ++count_[c];
        ++present_;
        addTo(task, s, y, w);
    }

    // A row's part of its code's sums s.
    void addTo(const ClassificationTask<Y, W>&, W* s, Y y, W w) const
    {
        const unsigned k = classOf(y);
        ZT_ASSERT(k < stride_);
        s[k] += w;
    }

    void addTo(const RegressionTask<Y, W>&, W* s, Y y, W w) const
    {
        const W d = static_cast<W>(y) - center_;
        const W wd = w * d;
        s[0] += w;
        s[1] += wd;
        s[2] += wd * d;
    }

    unsigned stride_ = 0;
    W center_ = W(0);
    bool scanAll_ = true;
    unsigned nLevels_ = 0;
    std::size_t present_ = 0;
    // Zero but for the codes of the last pass, in touched_.
    unsigned count_[kMostCodes] = {};
    Y first_[kMostCodes] = {};
    unsigned char mixed_[kMostCodes] = {};
    std::vector<W> sums_;
    std::vector<unsigned char> touched_;
};

} // namespace zezirodatree
