// Every predictor's rows for the nodes of the layer being split, sorted once
// at the root and then handed down: each node owns one stretch of every
// predictor's list, its present rows ascending by value (equal values in
// root order) followed by its missing rows. When a layer is done, one stable
// pass per predictor and split node moves the node's rows into its
// children's stretches, by the kid each row went to, in place: the left
// kid's rows move towards the stretch's start, the right kid's go through a
// buffer one row longer than that kid. One list per predictor, not two.
//
// A numeric predictor with few distinct values among the root rows is coded
// instead: each row gets the rank of its value (one byte), and the node's
// own rows serve its searches; it has no lists to hand down.
//
// One node's stretches can also be handed to a subtree of its own (the
// constructor from a layer's node), which goes on from them layer by layer
// while the tree it came from goes on with its other nodes: the subtree
// borrows the lists, codes and marks of the tree it came from, and writes
// only within the node's stretches and into the marks of the node's rows,
// which no other node of either touches.
#pragma once

#include "engine/criteria/KidMarks.h"
#include "engine/criteria/MatrixView.h"
#include "engine/criteria/RowList.h"
#include "host/Assert.h"
#include "host/HostServices.h"
#include "host/Tuning.h"
#include "host/forEachBlock.h"
#include "splits/numeric/ValueCodes.h"
#include "splits/numeric/orderedKey.h"
#include "splits/numeric/radixSortKeyedRows.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <vector>

namespace zezirodatree {

template <class X> class PresortedRows {
public:
    // What a node knows of one predictor, inherited by its descendants.
    // Inert: no present rows or fewer than 2 x minLeaf; the predictor can
    // neither split the node nor stand in for its split, and the same holds
    // in every descendant. A single value among the present rows makes it
    // inert too, as inert() tells.
    static constexpr unsigned char kInert = 1;

    // Whether predictors are coded: when enabled, those with at most
    // kMostCodes distinct values among the root rows. Their search value by
    // value is faster than the row walk's from the smallest data on
    // (measured down to 5,000 rows and up to 250 values). A categorical one
    // (by the flags) whose root rows hold both -0 and +0 is not coded: its
    // lists name each level by the value its node's rows hold, which a code
    // of one value per level cannot tell apart.
    struct CodingRule {
        bool enabled = false;
        const bool* isCategorical = nullptr;
    };
    static constexpr unsigned kMostCodes = ValueCodes::kMostCodes;
    static constexpr unsigned char kMissingCode = ValueCodes::kMissingCode;

    // One split node of the layer and the sizes of its kids, whose rows the
    // node has marked (mark) with this layer's marks. A kid that is not kept
    // keeps its place but gets no rows: it will not be split.
    struct Split {
        std::size_t node;
        std::size_t leftSize;
        std::size_t rightSize;
        bool keepLeft = true;
        bool keepRight = true;
    };

    // The root holds rootRows. Inert predictors are not handed down.
    PresortedRows(const MatrixView<X>& view, const RowList& rootRows, unsigned minLeaf,
                  CodingRule coding = CodingRule());

    // The subtree of node `node` of `layer`'s current layer: its root holds
    // the node's stretches, flags and present counts. `layer` must outlive
    // it, and must not hand that node down.
    // Its layers go on in the parity of the layer's marks, so that the marks
    // its rows hold from the layer before never pass for its own; their rows
    // are handed down on the calling thread (subtrees grow side by side).
    PresortedRows(const PresortedRows& layer, std::size_t node);

    PresortedRows(const PresortedRows&) = delete;
    PresortedRows& operator=(const PresortedRows&) = delete;

    const MatrixView<X>& view() const { return view_; }
    unsigned minLeaf() const { return minLeaf_; }
    // Whether predictor j has a missing value in any root row.
    bool hasMissing(unsigned j) const { return hasMissing_[j] != 0; }

    // Whether predictor j is coded; its code of every row (kMissingCode for
    // a missing value and for rows outside the root), row r's at codes(j)[r
    // x codeStride()], and its values by code, ascending (for -0 and +0 the
    // one met first among the root rows). The codes of one row lie side by
    // side, so that a node's pass over its rows reads each row's codes in
    // one cache line, whatever the number of coded predictors.
    bool isCoded(unsigned j) const { return codedSlot_[j] != kNone; }
    const unsigned char* codes(unsigned j) const { return rowCodes_ + codedSlot_[j]; }
    std::size_t codeStride() const { return nCoded_; }
    const std::vector<X>& levels(unsigned j) const { return (*levels_)[j]; }

    // A coded predictor found with a single value at the node: inert in
    // its descendants. Tasks of one node may mark their own predictors at
    // the same time.
    void markConstant(std::size_t node, unsigned j) { flags_[node * view_.ncols + j] |= kConstant; }

    // Whether predictor j is inert at the node: too few present rows to be
    // split on, or a single value among them (-0 and +0 alike). A handed-down
    // list is checked for a single value when this is first asked, as its
    // node is about to be searched and its first and last values read; the
    // answer is kept, so that a constant list is not handed down further.
    bool inert(std::size_t node, unsigned j);
    // Asks for the values inert() reads, so that a node's predictors can have
    // their reads overlap.
    void prefetchEnds(std::size_t node, unsigned j) const;

    std::size_t nodeCount() const { return offsets_.size(); }
    std::size_t nodeSize(std::size_t node) const { return sizes_[node]; }
    unsigned char flags(std::size_t node, unsigned j) const { return flags_[node * view_.ncols + j]; }

    // The node's stretch of predictor j's list, nodeSize(node) rows.
    // (Not for a coded predictor.)
    unsigned* rows(unsigned j, std::size_t node) { return current_[j] + offsets_[node]; }
    // The number of present rows in the node's stretch of predictor j (not
    // known for a predictor inert at the node, nor for a kid that was not
    // kept).
    std::size_t presentCount(unsigned j, std::size_t node) const
    {
        const unsigned k = missingIndex_[j];
        return k == kNone ? sizes_[node] : present_[node * nWithMissing_ + k];
    }

    // The marks of this layer's kids.
    KidMarks marks() const;
    void mark(const unsigned* first, const unsigned* last, bool left);

    // The next layer: the kids of the given nodes, in that order, left kid
    // first. Every node not listed drops its rows.
    void nextLayer(const std::vector<Split>& splits);

private:
    using Key = typename std::conditional<sizeof(X) == 8, std::uint64_t, std::uint32_t>::type;

    // The least memory the root sort's keys may take at once, whatever the
    // size of the lists: enough for several predictors of a million rows to
    // be sorted side by side.
    static constexpr std::size_t kKeyBytes = std::size_t(64) << 20;
    // The most rows of a right kid whose buffer is on the stack.
    static constexpr std::size_t kSmallKid = 256;
    // A predictor found constant at the node: by a coded predictor's
    // search, or by inert() for a handed-down list.
    static constexpr unsigned char kConstant = 2;
    // No marks of layer 0 (whose marks are 0 and 1), and no mark at all.
    static constexpr unsigned char kUnmarked = 2;
    static constexpr unsigned char kNoKid = 255;
    static constexpr unsigned kNone = ~0u;

    void sortRoot(const RowList& rootRows, std::vector<unsigned>& present, CodingRule coding);
    // Codes predictor j, when it has at most kMostCodes distinct values
    // among the root rows (present: the rows holding a value); false, with
    // nothing kept, when it has more.
    bool codeFewValues(unsigned j, const RowList& rootRows, unsigned& present, bool categorical);
    // Moves the coded predictors' codes into rows.
    void layCodesByRow();
    // Sorts predictor j's list; severalThreads: the sort itself may use
    // other threads (keys, keyBuffer and rowBuffer: nRoot_ entries each for
    // the sort's passes).
    void sortPredictor(unsigned j, const RowList& rootRows, Key* keys, Key* keyBuffer, unsigned* rowBuffer,
                       unsigned& present, bool severalThreads);
    // Whether predictor j is known to be inert at the node: by its count, or
    // found constant.
    bool knownInert(std::size_t node, unsigned j) const { return (flags(node, j) & (kInert | kConstant)) != 0; }
    // Whether predictor j's list is handed down from the node to its kids.
    bool handsDown(std::size_t node, unsigned j) const { return !knownInert(node, j) && !isCoded(j); }
    // Hands predictor j's rows down and writes the kids' flags and present
    // counts.
    void partition(unsigned j, const Split& split, unsigned char* flags, unsigned* present);
    void partitionNode(const Split& split, unsigned char* flags, unsigned* present);
    // The flags of `present` rows in value order whose first and last
    // values are given: a single value when they are equal.
    unsigned char flagsOf(std::size_t present, X first, X last) const;

    MatrixView<X> view_;
    unsigned minLeaf_;
    std::size_t nRoot_;
    unsigned layer_ = 0;
    // Per predictor, its list (nRoot_ rows) and where it starts (a subtree
    // owns no lists: its root's stretches lie in the lists of the tree it
    // came from).
    std::vector<RowList> lists_;
    std::vector<unsigned*> current_;
    std::vector<unsigned char> hasMissing_;
    // The codes of the coded predictors, column by column while the root is
    // sorted, then row by row (rowCodes_, the predictor's slot in each row).
    std::vector<ScalableVector<unsigned char>> codes_;
    std::vector<std::vector<X>> ownLevels_;
    const std::vector<std::vector<X>>* levels_ = &ownLevels_;
    ScalableVector<unsigned char> ownCodes_;
    const unsigned char* rowCodes_ = nullptr;
    std::vector<unsigned> codedSlot_;
    std::size_t nCoded_ = 0;
    // The layer's nodes: stretch offset and size, D flags per node, and the
    // present counts of the predictors with missing values (the k-th of them
    // at missingIndex_ k; kNone for the others).
    std::vector<std::size_t> offsets_;
    std::vector<std::size_t> sizes_;
    std::vector<unsigned char> flags_;
    std::vector<unsigned> missingIndex_;
    unsigned nWithMissing_ = 0;
    std::vector<unsigned> present_;
    // A mark per row of the view, shared with the subtrees.
    ScalableVector<unsigned char> ownSide_;
    unsigned char* side_ = nullptr;
    bool serial_ = false;
};

template <class X>
PresortedRows<X>::PresortedRows(const MatrixView<X>& view, const RowList& rootRows, unsigned minLeaf, CodingRule coding)
    : view_(view), minLeaf_(minLeaf), nRoot_(rootRows.size()), current_(view.ncols, nullptr),
      hasMissing_(view.ncols, 0), codes_(view.ncols), ownLevels_(view.ncols), codedSlot_(view.ncols, kNone),
      offsets_(1, 0), sizes_(1, rootRows.size()), flags_(view.ncols, 0), missingIndex_(view.ncols, kNone),
      ownSide_(view.nrows, kUnmarked)
{
    side_ = ownSide_.data();
    std::vector<unsigned> present(view.ncols, 0);
    sortRoot(rootRows, present, coding);
    layCodesByRow();
    for (unsigned j = 0; j < view.ncols; ++j)
        if (hasMissing_[j] != 0) {
            missingIndex_[j] = nWithMissing_++;
            present_.push_back(present[j]);
        }
}

template <class X>
PresortedRows<X>::PresortedRows(const PresortedRows& layer, std::size_t node)
    : view_(layer.view_), minLeaf_(layer.minLeaf_), nRoot_(layer.sizes_[node]), layer_(layer.layer_),
      current_(layer.view_.ncols, nullptr), hasMissing_(layer.hasMissing_), levels_(layer.levels_),
      rowCodes_(layer.rowCodes_), codedSlot_(layer.codedSlot_), nCoded_(layer.nCoded_), offsets_(1, 0),
      sizes_(1, layer.sizes_[node]),
      flags_(layer.flags_.begin() + static_cast<std::ptrdiff_t>(node * layer.view_.ncols),
             layer.flags_.begin() + static_cast<std::ptrdiff_t>((node + 1) * layer.view_.ncols)),
      missingIndex_(layer.missingIndex_), nWithMissing_(layer.nWithMissing_),
      present_(layer.present_.begin() + static_cast<std::ptrdiff_t>(node * layer.nWithMissing_),
               layer.present_.begin() + static_cast<std::ptrdiff_t>((node + 1) * layer.nWithMissing_)),
      side_(layer.side_), serial_(true)
{
    for (unsigned j = 0; j < view_.ncols; ++j)
        if (layer.current_[j] != nullptr) current_[j] = layer.current_[j] + layer.offsets_[node];
}

template <class X>
void PresortedRows<X>::sortRoot(const RowList& rootRows, std::vector<unsigned>& present, CodingRule coding)
{
    auto categorical = [&](unsigned j) { return coding.isCategorical != nullptr && coding.isCategorical[j]; };
    const unsigned D = view_.ncols;
    lists_.resize(D);
    // A predictor with few distinct values is coded from its values alone,
    // without a sort; the others are sorted.
    std::vector<unsigned char> coded(D, 0);
    auto tryCode = [&](unsigned j) {
        coded[j] = coding.enabled && codeFewValues(j, rootRows, present[j], categorical(j)) ? 1 : 0;
    };
    if (static_cast<std::size_t>(D) * nRoot_ < tuning::kParallelWork) {
        for (unsigned j = 0; j < D; ++j) tryCode(j);
    } else {
        tbb::parallel_for(tbb::blocked_range<unsigned>(0, D, 1), [&](const tbb::blocked_range<unsigned>& r) {
            for (unsigned j = r.begin(); j != r.end(); ++j) tryCode(j);
        });
    }
    std::vector<unsigned> toSort;
    for (unsigned j = 0; j < D; ++j) {
        if (coded[j] != 0) continue;
        lists_[j].resize(nRoot_);
        current_[j] = lists_[j].data();
        toSort.push_back(j);
    }
    const unsigned S = static_cast<unsigned>(toSort.size());
    if (nRoot_ < tuning::kParallelRows) {
        // Short lists: the predictors side by side, each sorted by one thread.
        auto one = [&](unsigned j) {
            ScalableVector<Key> keys(nRoot_);
            ScalableVector<Key> buffer(nRoot_);
            RowList rowBuffer(nRoot_);
            sortPredictor(j, rootRows, keys.data(), buffer.data(), rowBuffer.data(), present[j], false);
        };
        if (static_cast<std::size_t>(S) * nRoot_ < tuning::kParallelWork) {
            for (unsigned s = 0; s < S; ++s) one(toSort[s]);
        } else {
            tbb::parallel_for(tbb::blocked_range<unsigned>(0, S, 1), [&](const tbb::blocked_range<unsigned>& r) {
                for (unsigned s = r.begin(); s != r.end(); ++s) one(toSort[s]);
            });
        }
        return;
    }
    // Long lists: a few predictors at a time, so that the keys take no more
    // memory than one list of rows (or kKeyBytes); each sorted by several
    // threads when there are fewer at a time than threads.
    if (S == 0) return;
    const std::size_t perPredictor = (2 * sizeof(Key) + sizeof(unsigned)) * nRoot_;
    const std::size_t budget = std::max(static_cast<std::size_t>(S) * nRoot_ * sizeof(unsigned), kKeyBytes);
    const std::size_t together = std::max<std::size_t>(1, std::min<std::size_t>(S, budget / perPredictor));
    const bool severalThreads = together < static_cast<std::size_t>(tbb::this_task_arena::max_concurrency());
    std::vector<ScalableVector<Key>> keys(together);
    std::vector<ScalableVector<Key>> buffers(together);
    std::vector<RowList> rowBuffers(together);
    for (std::size_t k = 0; k < together; ++k) {
        keys[k].resize(nRoot_);
        buffers[k].resize(nRoot_);
        rowBuffers[k].resize(nRoot_);
    }
    for (unsigned s0 = 0; s0 < S; s0 += static_cast<unsigned>(together)) {
        const unsigned s1 = std::min<unsigned>(S, s0 + static_cast<unsigned>(together));
        tbb::parallel_for(tbb::blocked_range<unsigned>(s0, s1, 1), [&](const tbb::blocked_range<unsigned>& r) {
            for (unsigned s = r.begin(); s != r.end(); ++s) {
                const unsigned j = toSort[s];
                sortPredictor(j, rootRows, keys[s - s0].data(), buffers[s - s0].data(), rowBuffers[s - s0].data(),
                              present[j], severalThreads);
            }
        });
    }
}

template <class X>
void PresortedRows<X>::sortPredictor(unsigned j, const RowList& rootRows, Key* keys, Key* keyBuffer,
                                     unsigned* rowBuffer, unsigned& present, bool severalThreads)
{
    pollInterrupt();
    const X* x = view_.column(j);
    const std::size_t n = nRoot_;
    unsigned* out = current_[j];
    const std::size_t nBlocks =
        !severalThreads || n < tuning::kParallelRows ? 1 : (n + tuning::kBlock - 1) / tuning::kBlock;
    auto forEachBlock = [&](auto body) {
        if (nBlocks == 1) {
            body(std::size_t(0), std::size_t(0), n);
            return;
        }
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nBlocks, 1),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t b = r.begin(); b != r.end(); ++b)
                                  body(b, b * tuning::kBlock, std::min(n, (b + 1) * tuning::kBlock));
                          });
    };

    // Present rows (with their keys) first, then the missing rows, each in
    // root order.
    std::vector<std::size_t> presentBefore(nBlocks + 1, 0);
    forEachBlock([&](std::size_t b, std::size_t from, std::size_t to) {
        std::size_t c = 0;
        for (std::size_t i = from; i < to; ++i) c += hostIsNaN(static_cast<double>(x[rootRows[i]])) ? 0 : 1;
        presentBefore[b + 1] = c;
    });
    for (std::size_t b = 0; b < nBlocks; ++b) presentBefore[b + 1] += presentBefore[b];
    const std::size_t np = presentBefore[nBlocks];
    forEachBlock([&](std::size_t b, std::size_t from, std::size_t to) {
        std::size_t p = presentBefore[b];
        std::size_t m = np + (from - presentBefore[b]);
        for (std::size_t i = from; i < to; ++i) {
            const unsigned r = rootRows[i];
            const X v = x[r];
            if (hostIsNaN(static_cast<double>(v))) {
                out[m++] = r;
            } else {
                keys[p] = orderedKey(v);
                out[p++] = r;
            }
        }
    });
    hasMissing_[j] = np < n ? 1 : 0;
    present = static_cast<unsigned>(np);
    // Missing rows ascend, and every pass keeps their order: the surrogate
    // search wants them so.
    if (np < n) std::sort(out + np, out + n);

    // Equal values keep root order, which is the root's node order.
    const bool inBuffers = radixSortKeyedRows(keys, out, keyBuffer, rowBuffer, np, severalThreads);
    if (inBuffers) std::memcpy(out, rowBuffer, np * sizeof(unsigned));

    flags_[j] = np == 0 ? flagsOf(0, X(0), X(0)) : flagsOf(np, x[out[0]], x[out[np - 1]]);
}

template <class X>
bool PresortedRows<X>::codeFewValues(unsigned j, const RowList& rootRows, unsigned& present, bool categorical)
{
    pollInterrupt();
    const X* x = view_.column(j);
    // The distinct values met so far, by the key they sort by (-0 and +0
    // share one), in a table twice as large as the codes: each row's code is
    // at first the order in which its value was met, then its rank.
    constexpr unsigned kSlots = 512;
    Key slotKey[kSlots];
    unsigned char slotUsed[kSlots] = {};
    unsigned char slotCode[kSlots];
    std::vector<Key> keys;
    std::vector<X> firstValues;
    ScalableVector<unsigned char>& codes = codes_[j];
    codes.assign(view_.nrows, kMissingCode);
    std::size_t np = 0;
    for (const unsigned r : rootRows) {
        const X v = x[r];
        if (hostIsNaN(static_cast<double>(v))) continue;
        const Key k = orderedKey(v);
        unsigned h = static_cast<unsigned>((static_cast<std::uint64_t>(k) * 0x9E3779B97F4A7C15ull) >> 55);
        while (slotUsed[h] != 0 && slotKey[h] != k) h = (h + 1) & (kSlots - 1);
        if (slotUsed[h] == 0) {
            if (keys.size() == kMostCodes) {
                ScalableVector<unsigned char>().swap(codes);
                return false;
            }
            slotUsed[h] = 1;
            slotKey[h] = k;
            slotCode[h] = static_cast<unsigned char>(keys.size());
            keys.push_back(k);
            firstValues.push_back(v);
        }
        if (categorical && v == X(0) && std::signbit(v) != std::signbit(firstValues[slotCode[h]])) {
            ScalableVector<unsigned char>().swap(codes);
            return false;
        }
        codes[r] = slotCode[h];
        ++np;
    }
    // Ranks by key; the level of a code is its value met first.
    std::vector<unsigned> order(keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<unsigned>(i);
    std::sort(order.begin(), order.end(), [&keys](unsigned a, unsigned b) { return keys[a] < keys[b]; });
    unsigned char rank[kMostCodes];
    std::vector<X>& levels = ownLevels_[j];
    levels.clear();
    for (std::size_t i = 0; i < order.size(); ++i) {
        rank[order[i]] = static_cast<unsigned char>(i);
        levels.push_back(firstValues[order[i]]);
    }
    for (unsigned char& c : codes)
        if (c != kMissingCode) c = rank[c];
    hasMissing_[j] = np < nRoot_ ? 1 : 0;
    present = static_cast<unsigned>(np);
    flags_[j] = np == 0 ? flagsOf(0, X(0), X(0)) : flagsOf(np, levels.front(), levels.back());
    return true;
}

template <class X> void PresortedRows<X>::layCodesByRow()
{
    const unsigned D = view_.ncols;
    nCoded_ = 0;
    for (unsigned j = 0; j < D; ++j)
        if (!codes_[j].empty()) codedSlot_[j] = static_cast<unsigned>(nCoded_++);
    if (nCoded_ == 0) return;
    const std::size_t n = view_.nrows;
    ownCodes_.resize(n * nCoded_);
    unsigned char* out = ownCodes_.data();
    rowCodes_ = out;
    for (unsigned j = 0; j < D; ++j) {
        if (codes_[j].empty()) continue;
        const unsigned char* in = codes_[j].data();
        unsigned char* at = out + codedSlot_[j];
        for (std::size_t r = 0; r < n; ++r) at[r * nCoded_] = in[r];
        ScalableVector<unsigned char>().swap(codes_[j]);
    }
}

template <class X> unsigned char PresortedRows<X>::flagsOf(std::size_t present, X first, X last) const
{
    // -0 and +0 compare equal, as they sort.
    const bool inert = present < 2 * static_cast<std::size_t>(minLeaf_) || first == last;
    return inert ? kInert : 0;
}

template <class X> bool PresortedRows<X>::inert(std::size_t node, unsigned j)
{
    if (knownInert(node, j)) return true;
    if (isCoded(j)) return false;
    // Not inert by its count: some present rows, and at least 2 minLeaf.
    const std::size_t np = presentCount(j, node);
    ZT_ASSERT(np > 0);
    const unsigned* rows = current_[j] + offsets_[node];
    const X* x = view_.column(j);
    if (!(x[rows[0]] == x[rows[np - 1]])) return false;
    markConstant(node, j);
    return true;
}

template <class X> void PresortedRows<X>::prefetchEnds(std::size_t node, unsigned j) const
{
    if (!handsDown(node, j)) return;
    const unsigned* rows = current_[j] + offsets_[node];
    const X* x = view_.column(j);
    __builtin_prefetch(x + rows[0]);
    __builtin_prefetch(x + rows[presentCount(j, node) - 1]);
}

template <class X> KidMarks PresortedRows<X>::marks() const
{
    const unsigned char left = static_cast<unsigned char>((layer_ & 1u) << 1);
    return KidMarks{side_, left, static_cast<unsigned char>(left | 1u)};
}

template <class X> void PresortedRows<X>::mark(const unsigned* first, const unsigned* last, bool left)
{
    const KidMarks m = marks();
    const unsigned char value = left ? m.left : m.right;
    unsigned char* side = side_;
    forEachBlock(static_cast<std::size_t>(last - first), [&](std::size_t, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) side[first[i]] = value;
    });
}

template <class X> void PresortedRows<X>::nextLayer(const std::vector<Split>& splits)
{
    const unsigned D = view_.ncols;
    const std::size_t nKids = 2 * splits.size();
    std::vector<std::size_t> offsets(nKids);
    std::vector<std::size_t> sizes(nKids);
    std::vector<unsigned char> flags(nKids * D, 0);
    std::vector<unsigned> present(nKids * nWithMissing_, 0);
    std::size_t work = 0;
    for (std::size_t s = 0; s < splits.size(); ++s) {
        const Split& split = splits[s];
        ZT_ASSERT(split.leftSize + split.rightSize <= sizes_[split.node]);
        offsets[2 * s] = offsets_[split.node];
        sizes[2 * s] = split.leftSize;
        offsets[2 * s + 1] = offsets_[split.node] + split.leftSize;
        sizes[2 * s + 1] = split.rightSize;
        work += sizes_[split.node];
    }
    auto one = [&](std::size_t s) {
        partitionNode(splits[s], flags.data() + 2 * s * D, present.data() + 2 * s * nWithMissing_);
    };
    if (serial_ || work * D < tuning::kParallelWork) {
        for (std::size_t s = 0; s < splits.size(); ++s) one(s);
    } else {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, splits.size()),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t s = r.begin(); s != r.end(); ++s) one(s);
                          });
    }
    offsets_.swap(offsets);
    sizes_.swap(sizes);
    flags_.swap(flags);
    present_.swap(present);
    ++layer_;
}

// flags: D entries for the left kid, then D for the right; present likewise,
// nWithMissing_ entries each.
template <class X> void PresortedRows<X>::partitionNode(const Split& split, unsigned char* flags, unsigned* present)
{
    const unsigned D = view_.ncols;
    const std::size_t least = 2 * static_cast<std::size_t>(minLeaf_);
    auto one = [&](unsigned j) {
        if (handsDown(split.node, j)) {
            partition(j, split, flags, present);
            return;
        }
        // Inert here, inert below. A coded predictor has nothing to hand
        // down: the kids' own rows serve, and a kid too small to be split on
        // it is inert.
        const bool inert = knownInert(split.node, j);
        flags[j] = inert || split.leftSize < least ? kInert : 0;
        flags[D + j] = inert || split.rightSize < least ? kInert : 0;
    };
    if (serial_ || static_cast<std::size_t>(D) * sizes_[split.node] < tuning::kParallelWork) {
        for (unsigned j = 0; j < D; ++j) one(j);
    } else {
        tbb::parallel_for(tbb::blocked_range<unsigned>(0, D, 1), [&](const tbb::blocked_range<unsigned>& r) {
            for (unsigned j = r.begin(); j != r.end(); ++j) one(j);
        });
    }
}

template <class X>
void PresortedRows<X>::partition(unsigned j, const Split& split, unsigned char* flags, unsigned* present)
{
    const unsigned D = view_.ncols;
    const std::size_t o = offsets_[split.node];
    const std::size_t n = sizes_[split.node];
    const std::size_t np = presentCount(j, split.node);
    unsigned* left = current_[j] + o;
    const unsigned char* side = side_;
    // A kid not kept matches no mark.
    KidMarks m = marks();
    if (!split.keepLeft) m.left = kNoKid;
    if (!split.keepRight) m.right = kNoKid;

    // The right kid's rows wait in a buffer (on the stack for a small kid);
    // the left kid's are written in place, never ahead of the row being read.
    // Present rows first, then missing ones, each in their order. Every row
    // is written to both sides and kept by the one it belongs to: the sides
    // of rows in another predictor's order follow no pattern a branch could
    // learn. Hence one slot more than the kid on the right.
    unsigned small[kSmallKid + 1];
    RowList large;
    unsigned* right = small;
    if (split.rightSize > kSmallKid) {
        large.resize(split.rightSize + 1);
        right = large.data();
    }
    std::size_t nLeft = 0;
    std::size_t nRight = 0;
    auto pass = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const unsigned r = left[i];
            const unsigned char s = side[r];
            left[nLeft] = r;
            right[nRight] = r;
            nLeft += s == m.left ? 1 : 0;
            nRight += s == m.right ? 1 : 0;
        }
    };
    pass(0, np);
    const std::size_t nLeftPresent = nLeft;
    const std::size_t nRightPresent = nRight;
    pass(np, n);
    ZT_ASSERT((nLeft == split.leftSize || !split.keepLeft) && (nRight == split.rightSize || !split.keepRight));
    std::copy(right, right + nRight, left + split.leftSize);
    // Whether a kid's list holds a single value is left to inert(): reading
    // its first and last values here would miss the cache for every list of
    // every kid, searched or not.
    auto kidFlags = [this](std::size_t present) {
        return present == 0 || present < 2 * static_cast<std::size_t>(minLeaf_) ? kInert : 0;
    };
    flags[j] = kidFlags(nLeftPresent);
    flags[D + j] = kidFlags(nRightPresent);
    const unsigned k = missingIndex_[j];
    if (k != kNone) {
        present[k] = static_cast<unsigned>(nLeftPresent);
        present[nWithMissing_ + k] = static_cast<unsigned>(nRightPresent);
    }
}

// Compiled once, in instantiations.cpp.
extern template class PresortedRows<float>;
extern template class PresortedRows<double>;

} // namespace zezirodatree
