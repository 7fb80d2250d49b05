// What the rows of one node weigh, value by value, for a predictor coded by
// the rank of its values or levels (PresortedRows): per value code, the
// number of rows, whether they all hold one response (and which), and what the task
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
#include "splits/numeric/ValueCodes.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zezirodatree {

template <class Y, class W> class ValueHistogram {
public:
    // Codes as ValueCodes has them; the missing rows' code is counted, but
    // the sums and lists pass over it.
    static constexpr unsigned kMostCodes = ValueCodes::kMostCodes;
    static constexpr unsigned char kMissing = ValueCodes::kMissingCode;

    // The rows rows[0 .. n - 1], whose responses and weights are y[rows[i]]
    // and w[rows[i]], or, when inOrder is set, y[i] and w[i]; codes below
    // nLevels, row r's at codes[r * codeStride]. Rows with the missing code
    // are passed over. A regression's sums are taken about `center`.
    template <class Task>
    void fill(const Task& task, const unsigned char* codes, std::size_t codeStride, const unsigned* rows, std::size_t n,
              const Y* y, const W* w, bool inOrder, unsigned nClasses, unsigned nLevels, W center)
    {
        start(stride(task, nClasses), 0, nLevels, n);
        pass(codes, codeStride, rows, n, y, w, inOrder, [&](Y yi, W wi) { return partOf(task, yi, wi, center); });
    }

    // The same pass for a categorical predictor's level grouping, which also
    // needs, per code, the number of rows of each class (classCounts), or
    // the plain sum of w y (sums' fourth entry) that a level's mean response
    // is formed from.
    template <class Task>
    void fillLevels(const Task& task, const unsigned char* codes, std::size_t codeStride, const unsigned* rows,
                    std::size_t n, const Y* y, const W* w, bool inOrder, unsigned nClasses, unsigned nLevels, W center)
    {
        start(levelStride(task, nClasses), countStride(task, nClasses), nLevels, n);
        pass(codes, codeStride, rows, n, y, w, inOrder, [&](Y yi, W wi) { return levelPartOf(task, yi, wi, center); });
    }

    // Several predictors' histograms of the same n rows at once, row by row:
    // for each predictor j of columns[0 .. nColumns - 1], histograms[j] of
    // the codes codes[i * rowStride + j * columnStride], below nLevels[j],
    // with y[i] and w[i]. Each sums its codes in row order, as fill does,
    // while the predictors' sums, apart in memory, are added side by side.
    template <class Task>
    static void fillSideBySide(const Task& task, ValueHistogram* histograms, const unsigned* columns,
                               std::size_t nColumns, const unsigned char* codes, std::size_t rowStride,
                               std::size_t columnStride, std::size_t n, const Y* y, const W* w, unsigned nClasses,
                               const unsigned* nLevels, W center)
    {
        for (std::size_t c = 0; c < nColumns; ++c)
            histograms[columns[c]].start(stride(task, nClasses), 0, nLevels[columns[c]], n);
        for (std::size_t i = 0; i < n; ++i) {
            const auto part = partOf(task, y[i], w[i], center);
            const unsigned char* row = codes + i * rowStride;
            for (std::size_t c = 0; c < nColumns; ++c) {
                const unsigned j = columns[c];
                histograms[j].add(row[j * columnStride], y[i], part);
            }
        }
        for (std::size_t c = 0; c < nColumns; ++c) {
            const unsigned char* column = codes + columns[c] * columnStride;
            histograms[columns[c]].finish([column, rowStride](std::size_t i) { return column[i * rowStride]; });
        }
    }

    // The codes that occur, ascending.
    const std::vector<unsigned char>& codes() const { return touched_; }
    unsigned count(unsigned char c) const { return count_[c]; }
    // Whether every row of the code holds the same response (a NaN response
    // holds none), and that response: the first row's.
    bool pure(unsigned char c) const { return mixed_[c] == 0; }
    Y response(unsigned char c) const { return first_[c]; }
    // The code's sums: its class weights, or w, w d and w d d (and, filled
    // for levels, w y).
    const W* sums(unsigned char c) const { return sums_.data() + static_cast<std::size_t>(c) * stride_; }
    // Filled for a classification's levels: the code's rows of each class.
    const unsigned* classCounts(unsigned char c) const
    {
        return classCounts_.data() + static_cast<std::size_t>(c) * countStride_;
    }
    unsigned stride() const { return stride_; }
    std::size_t presentRows() const { return present_; }

private:
    static unsigned stride(const ClassificationTask<Y, W>&, unsigned nClasses) { return nClasses; }
    static unsigned stride(const RegressionTask<Y, W>&, unsigned) { return 3; }
    static unsigned levelStride(const ClassificationTask<Y, W>&, unsigned nClasses) { return nClasses; }
    static unsigned levelStride(const RegressionTask<Y, W>&, unsigned) { return 4; }
    static unsigned countStride(const ClassificationTask<Y, W>&, unsigned nClasses) { return nClasses; }
    static unsigned countStride(const RegressionTask<Y, W>&, unsigned) { return 0; }

    // One pass over the rows: each row's code and what partOf(y, w) makes
    // of its response and weight to the code's sums.
    template <class PartOf>
    void pass(const unsigned char* codes, std::size_t codeStride, const unsigned* rows, std::size_t n, const Y* y,
              const W* w, bool inOrder, PartOf&& partOf)
    {
        // Far rows are asked for ahead; a small node's are at hand.
        const bool ahead = n > 4 * tuning::kPrefetchDistance;
        for (std::size_t i = 0; i < n; ++i) {
            if (ahead && i + tuning::kPrefetchDistance < n)
                __builtin_prefetch(codes + rows[i + tuning::kPrefetchDistance] * codeStride);
            const unsigned r = rows[i];
            const std::size_t at = inOrder ? i : r;
            add(codes[r * codeStride], y[at], partOf(y[at], w[at]));
        }
        finish([&](std::size_t i) { return codes[rows[i] * codeStride]; });
    }

    // Clears what the last pass left: the codes it met and the missing
    // rows' bucket (every code if the sums change their shape).
    void start(unsigned stride, unsigned countStride, unsigned nLevels, std::size_t n)
    {
        if (stride != stride_ || countStride != countStride_ || sums_.empty()) {
            sums_.assign(static_cast<std::size_t>(kSlots) * stride, W(0));
            classCounts_.assign(static_cast<std::size_t>(kSlots) * countStride, 0u);
            std::fill(count_, count_ + kSlots, 0u);
            std::fill(mixed_, mixed_ + kSlots, 0u);
            stride_ = stride;
            countStride_ = countStride;
        } else {
            for (const unsigned char c : touched_) clear(c);
            clear(kMissing);
        }
        touched_.clear();
        rows_ = n;
        nLevels_ = nLevels;
    }

    void clear(unsigned char c)
    {
        count_[c] = 0;
        mixed_[c] = 0;
        W* s = sums_.data() + static_cast<std::size_t>(c) * stride_;
        for (unsigned k = 0; k < stride_; ++k) s[k] = W(0);
        unsigned* n = classCounts_.data() + static_cast<std::size_t>(c) * countStride_;
        for (unsigned k = 0; k < countStride_; ++k) n[k] = 0;
    }

    // The codes met, ascending: with many rows for the codes, by a look at
    // every code; with few, codeAt(i) gives row i's code again, and the codes
    // met are marked as listed (the top bit of their count, cleared after)
    // and sorted.
    template <class CodeAt> void finish(CodeAt&& codeAt)
    {
        present_ = rows_ - count_[kMissing];
        if (nLevels_ <= 4 * rows_) {
            for (unsigned c = 0; c < nLevels_; ++c)
                if (count_[c] > 0) touched_.push_back(static_cast<unsigned char>(c));
            return;
        }
        constexpr unsigned listed = 1u << 31;
        for (std::size_t i = 0; i < rows_; ++i) {
            const unsigned char c = codeAt(i);
            if (c == kMissing || (count_[c] & listed) != 0) continue;
            count_[c] |= listed;
            touched_.push_back(c);
        }
        for (const unsigned char c : touched_) count_[c] &= ~listed;
        // By insertion: fewer codes than a quarter of the levels.
        for (std::size_t i = 1; i < touched_.size(); ++i) {
            const unsigned char c = touched_[i];
            std::size_t k = i;
            for (; k > 0 && touched_[k - 1] > c; --k) touched_[k] = touched_[k - 1];
            touched_[k] = c;
        }
    }

    // What a row adds to its code's sums: to its class's weight, or to w,
    // w d and w d d with d = y - center.
    struct ClassPart {
        unsigned k;
        W w;
    };
    struct CenteredPart {
        W w;
        W wd;
        W wdd;
    };
    // For levels, a row also counts with its class, or adds w y.
    struct CountedClassPart {
        unsigned k;
        W w;
    };
    struct LevelPart {
        W w;
        W wd;
        W wdd;
        W wy;
    };
    static ClassPart partOf(const ClassificationTask<Y, W>&, Y y, W w, W) { return ClassPart{classOf(y), w}; }
    static CenteredPart partOf(const RegressionTask<Y, W>&, Y y, W w, W center)
    {
        const W d = static_cast<W>(y) - center;
        const W wd = w * d;
        return CenteredPart{w, wd, wd * d};
    }
    static CountedClassPart levelPartOf(const ClassificationTask<Y, W>&, Y y, W w, W)
    {
        return CountedClassPart{classOf(y), w};
    }
    static LevelPart levelPartOf(const RegressionTask<Y, W>&, Y y, W w, W center)
    {
        const W d = static_cast<W>(y) - center;
        const W wd = w * d;
        return LevelPart{w, wd, wd * d, w * static_cast<W>(y)};
    }

    // A row of code c (the missing rows' bucket included) is counted and
    // its response compared with the code's first (as == has it: -0 and +0
    // are equal, a NaN is equal to none: a difference makes the code mixed);
    // the first row of a code gives the first response, which the others
    // write to a spare slot past the codes' instead. No branch: which rows
    // come first to their code is as good as random in a small node, and a
    // guess missed costs more than the add.
    W* touch(unsigned char c, Y y)
    {
        const unsigned k = count_[c];
        // The first row's slot, or the spare one, by a mask.
        const unsigned later = 0u - static_cast<unsigned>(k != 0);
        first_[(c & ~later) | (kSlots & later)] = y;
        mixed_[c] |= y == first_[c] ? 0u : 1u;
        count_[c] = k + 1;
        return sums_.data() + static_cast<std::size_t>(c) * stride_;
    }

    void add(unsigned char c, Y y, const ClassPart& part)
    {
        W* s = touch(c, y);
        ZT_ASSERT(part.k < stride_);
        s[part.k] += part.w;
    }

    void add(unsigned char c, Y y, const CenteredPart& part)
    {
        W* s = touch(c, y);
        s[0] += part.w;
        s[1] += part.wd;
        s[2] += part.wdd;
    }

    void add(unsigned char c, Y y, const CountedClassPart& part)
    {
        W* s = touch(c, y);
        ZT_ASSERT(part.k < stride_);
        s[part.k] += part.w;
        ++classCounts_[static_cast<std::size_t>(c) * countStride_ + part.k];
    }

    void add(unsigned char c, Y y, const LevelPart& part)
    {
        W* s = touch(c, y);
        s[0] += part.w;
        s[1] += part.wd;
        s[2] += part.wdd;
        s[3] += part.wy;
    }

    // Per code, the missing rows' bucket last.
    static constexpr unsigned kSlots = kMostCodes + 1;

    unsigned stride_ = 0;
    unsigned countStride_ = 0;
    unsigned nLevels_ = 0;
    std::size_t rows_ = 0;
    std::size_t present_ = 0;
    // Zero but for the codes of the last pass, in touched_, and the bucket.
    // None is a char type: a store into a char may alias any object, which
    // would have every add reload what it reads of the histogram.
    unsigned count_[kSlots] = {};
    unsigned mixed_[kSlots] = {};
    Y first_[kSlots + 1] = {};
    std::vector<W> sums_;
    std::vector<unsigned> classCounts_;
    std::vector<unsigned char> touched_;
};

} // namespace zezirodatree
