// A small node's subtree grown in one task, depth first, for a tree whose
// predictors are all coded (few distinct values) and that keeps no surrogate
// splits. The codes, responses and weights of the node's rows are copied
// once into one block, column by column in node order; each pending node is
// a stretch of it, partitioned in place, stably, when the node is cut, and a
// compact record. A node's best split is found as a coded column's search
// finds it (ValueScan over a ValueHistogram), its statistics as a node
// record's (NodeStatistics), and a kid's class weights are its side's sums
// in that partition, all added in node order: the subtree's nodes are those
// of layer-by-layer growth, bit for bit. They are numbered as they are made,
// each node's kids side by side, and stored once the subtree is done; the
// tree's numbering (NodeOrder) follows their children.
#pragma once

#include "engine/NodeRecords.h"
#include "engine/NodeStatistics.h"
#include "engine/criteria/BestCandidate.h"
#include "engine/criteria/ClassIndex.h"
#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/SplitTask.h"
#include "engine/criteria/responseCenter.h"
#include "host/HostServices.h"
#include "host/Tuning.h"
#include "splits/numeric/DistinctMidpoint.h"
#include "splits/numeric/PresortedRows.h"
#include "splits/numeric/ValueHistogram.h"
#include "splits/numeric/ValueScan.h"
#include "splits/numeric/ValueWalk.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <type_traits>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class CompactSubtree {
public:
    using Rows = PresortedRows<X>;
    using Records = NodeRecords<X, Y, W>;
    using Task = SplitTask<Y, W>;

    // What every subtree of one tree shares; the presorted rows give the
    // codes of every row and the values by code.
    struct Settings {
        const Task* task;
        const Y* y;
        const W* w;
        const Rows* sorted;
        unsigned nPredictors;
        unsigned nClasses;
        unsigned minLeaf;
        unsigned minParent;
        W regressionTolerance; // the tree's, scaled to its root
    };

    // Whether the subtrees of a tree may be grown this way: some predictor,
    // every one numeric and coded, and no surrogate split kept (a
    // surrogate's search reads its column's rows by side, which the block
    // does not keep). Without predictors there is no block to copy.
    static bool serves(const Rows& sorted, unsigned nPredictors, const bool* isCategorical, unsigned maxSurrogates)
    {
        if (maxSurrogates != 0 || nPredictors == 0) return false;
        for (unsigned j = 0; j < nPredictors; ++j)
            if (isCategorical[j] || !sorted.isCoded(j)) return false;
        return true;
    }

    // Grows the subtree of the node whose rows, in node order, are `rows`;
    // its nodes are appended to `store`, root first. The node's parent is
    // not recorded (-1): the tree's numbering gives it.
    void grow(const Settings& settings, const RowList& rows, Records& store);

private:
    // A node: its stretch of the block, its statistics and, once cut, its
    // split and its kids' number (the right kid's is the next one).
    struct Node {
        unsigned begin;
        unsigned size;
        int parent;
        // The predictors that may still cut it: live_[liveAt ..
        // liveAt + nLive). One that holds a single value at a node (or none)
        // holds one at every node below it.
        unsigned liveAt;
        unsigned nLive;
        NodeStatistics<W> stats;
        unsigned left = 0;
        int cutVar = -1;
        X cutPoint = X(0);
        W gain = W(0);
        bool hasUnassignedMissing = false;
    };

    // The best split of a node's columns so far: the first of the largest
    // gains, as the node records choose it.
    struct Choice {
        bool found = false;
        unsigned predictor = 0;
        W gain = std::numeric_limits<W>::lowest();
        int position = -1;
        unsigned char lastCode = 0;
        unsigned char nextCode = 0;
        bool missing = false;
    };

    void copyBlock(const RowList& rows);
    // A node over the stretch [begin, begin + size), its statistics from
    // the class weights and counts of side `side` of the last cut
    // (classification; -1: from its rows) or from its rows (regression).
    unsigned addNode(unsigned begin, unsigned size, int parent, unsigned liveAt, unsigned nLive, int side);
    void statistics(const ClassificationTask<Y, W>& task, Node& node, int side);
    void statistics(const RegressionTask<Y, W>& task, Node& node, int side);
    bool maySplit(unsigned id) const;
    // The centre of a node's columns' sums: a regression node's
    // responseCenter (a classification sums none).
    static W centerOf(const ClassificationTask<Y, W>&, const NodeStatistics<W>&) { return W(0); }
    static W centerOf(const RegressionTask<Y, W>&, const NodeStatistics<W>& s)
    {
        return responseCenter(s.nodeFit, s.risk, s.nodeProb);
    }
    // The best split of the node's live predictors; then those of them that
    // hold more than one value at the node, for its kids, follow in live_
    // from kidsLive.
    Choice bestSplit(unsigned id, unsigned& kidsLive);
    template <class T> void searchColumn(const T& task, unsigned j, const Node& node, Choice& choice);
    // Cuts the node by the choice, when its cut can be placed and each kid
    // carries weight; true when the node is split.
    bool cut(unsigned id, const Choice& choice, unsigned kidsLive);
    // The side of each row of the node (0 left, 1 right, 2 missing the
    // split's value), the sides' sizes and sums.
    template <class T> void markSides(const T& task, const Node& node, const Choice& choice);
    W sideProbability(const ClassificationTask<Y, W>& task, int side);
    W sideProbability(const RegressionTask<Y, W>& task, int side);
    // Moves the node's rows into its kids' stretches, left then right, each
    // in node order; rows missing the split's value belong to neither kid
    // (no surrogate routes them), and what the stretch holds past the kids'
    // is not read again.
    void partition(const Node& node);
    // Rows of `width` values each.
    template <class T> void partitionOne(T* data, std::size_t n, T* scratch, std::size_t width) const;
    unsigned char* codes() { return reinterpret_cast<unsigned char*>(codeWords_.data()); }
    static constexpr std::size_t kWord = sizeof(std::uint64_t);
    void store(Records& records) const;

    const Settings* s_ = nullptr;
    unsigned K_ = 1;
    // The block, in node order: row i's codes at codes_[i * P_ + j] (P_ the
    // predictors rounded up to whole words, so that a row moves as words),
    // then the responses and weights.
    std::size_t N_ = 0;
    std::size_t P_ = 0;
    // Held as words: a row's codes move as words, and stores of words do
    // not alias every object as stores of bytes would.
    std::vector<std::uint64_t> codeWords_;
    std::vector<Y> y_;
    std::vector<W> w_;
    // Scratch of the cuts: each row's side, and room for the right side's
    // values while the left side's move up.
    std::vector<unsigned char> side_;
    std::vector<std::uint64_t> scratchWords_;
    std::vector<Y> scratchY_;
    std::vector<W> scratchW_;
    // Per side, K class weights and counts (regression: the weight).
    std::vector<W> sideWeights_;
    std::vector<std::uint64_t> sideCounts_;
    unsigned sideRows_[2] = {0, 0};
    // Scratch of the searches and statistics.
    // Per predictor: its number of values, its histogram at the node.
    std::vector<unsigned> nLevels_;
    std::vector<ValueHistogram<Y, W>> histograms_;
    std::vector<typename ValueWalk<X, Y, W>::Group> groups_;
    std::vector<W> totals_;
    std::vector<W> corrected_;
    typename ValueScan<X, Y, W>::KeptEvaluator evaluator_;
    std::vector<W> classProb_;
    RowList stretch_;
    // The nodes, by number, with K class counts and probabilities each in
    // classification; the nodes still to be split.
    std::vector<Node> nodes_;
    std::vector<Y> nodeCounts_;
    std::vector<W> nodeProbs_;
    std::vector<unsigned> pending_;
    std::vector<unsigned> live_;
};

template <class X, class Y, class W>
void CompactSubtree<X, Y, W>::grow(const Settings& settings, const RowList& rows, Records& records)
{
    s_ = &settings;
    K_ = settings.nClasses;
    copyBlock(rows);
    // A subtree of n rows has at most 2 n - 1 nodes: room for them once,
    // not copies of the records as they grow.
    nodes_.clear();
    nodes_.reserve(2 * N_);
    nodeCounts_.clear();
    nodeProbs_.clear();
    pending_.clear();
    live_.resize(s_->nPredictors);
    std::iota(live_.begin(), live_.end(), 0u);
    pending_.push_back(addNode(0, static_cast<unsigned>(N_), -1, 0, s_->nPredictors, -1));
    while (!pending_.empty()) {
        pollInterrupt();
        const unsigned id = pending_.back();
        pending_.pop_back();
        // Every list past the node's own is of a subtree grown already (or
        // of a cut not made): the lists stay as long as the path to the node.
        live_.resize(nodes_[id].liveAt + nodes_[id].nLive);
        if (!maySplit(id)) continue;
        unsigned kidsLive = 0;
        const Choice choice = bestSplit(id, kidsLive);
        if (!choice.found || !cut(id, choice, kidsLive)) continue;
        // The left kid first: the order changes nothing.
        pending_.push_back(nodes_[id].left + 1);
        pending_.push_back(nodes_[id].left);
    }
    store(records);
}

template <class X, class Y, class W> void CompactSubtree<X, Y, W>::copyBlock(const RowList& rows)
{
    const std::size_t n = rows.size();
    const std::size_t D = s_->nPredictors;
    N_ = n;
    P_ = (D + kWord - 1) / kWord * kWord;
    codeWords_.assign(P_ / kWord * n, 0);
    y_.resize(n);
    w_.resize(n);
    side_.resize(n);
    scratchWords_.resize(P_ / kWord * n);
    scratchY_.resize(n);
    scratchW_.resize(n);
    sideWeights_.resize(2 * static_cast<std::size_t>(K_));
    sideCounts_.resize(2 * static_cast<std::size_t>(K_));
    histograms_.resize(D);
    nLevels_.resize(D);
    for (std::size_t j = 0; j < D; ++j)
        nLevels_[j] = static_cast<unsigned>(s_->sorted->levels(static_cast<unsigned>(j)).size());
    // Row by row: each row's codes lie together in the presorted rows too.
    // The rows are scattered over the data: they are asked for ahead.
    const Rows& sorted = *s_->sorted;
    const unsigned char* first = sorted.codes(0);
    const std::size_t stride = sorted.codeStride();
    std::vector<std::size_t> slots(D);
    for (std::size_t j = 0; j < D; ++j)
        slots[j] = static_cast<std::size_t>(sorted.codes(static_cast<unsigned>(j)) - first);
    for (std::size_t i = 0; i < n; ++i) {
        if (i + tuning::kPrefetchDistance < n) {
            const unsigned ahead = rows[i + tuning::kPrefetchDistance];
            __builtin_prefetch(first + ahead * stride);
            __builtin_prefetch(s_->y + ahead);
            __builtin_prefetch(s_->w + ahead);
        }
        const unsigned r = rows[i];
        y_[i] = s_->y[r];
        w_[i] = s_->w[r];
        const unsigned char* from = first + r * stride;
        unsigned char* to = codes() + i * P_;
        for (std::size_t j = 0; j < D; ++j) to[j] = from[slots[j]];
    }
}

template <class X, class Y, class W>
unsigned CompactSubtree<X, Y, W>::addNode(unsigned begin, unsigned size, int parent, unsigned liveAt, unsigned nLive,
                                          int side)
{
    Node node{begin, size, parent, liveAt, nLive, NodeStatistics<W>()};
    node.cutPoint = hostNaN<X>();
    withTask(*s_->task, [&](const auto& t) { statistics(t, node, side); });
    nodes_.push_back(node);
    return static_cast<unsigned>(nodes_.size() - 1);
}

template <class X, class Y, class W>
void CompactSubtree<X, Y, W>::statistics(const ClassificationTask<Y, W>& task, Node& node, int side)
{
    const std::size_t K = K_;
    if (side < 0) {
        // The root's class weights and counts, as one side holding every row.
        std::fill(sideWeights_.begin(), sideWeights_.begin() + static_cast<std::ptrdiff_t>(K), W(0));
        std::fill(sideCounts_.begin(), sideCounts_.begin() + static_cast<std::ptrdiff_t>(K), std::uint64_t(0));
        for (std::size_t i = node.begin; i < node.begin + node.size; ++i) {
            const unsigned k = classOf(y_[i]);
            ZT_ASSERT(k < K);
            sideWeights_[k] += w_[i];
            ++sideCounts_[k];
        }
        side = 0;
    }
    const std::size_t at = static_cast<std::size_t>(side) * K;
    classProb_.assign(sideWeights_.begin() + static_cast<std::ptrdiff_t>(at),
                      sideWeights_.begin() + static_cast<std::ptrdiff_t>(at + K));
    node.stats = classificationStatistics(task, classProb_, corrected_);
    for (std::size_t k = 0; k < K; ++k) nodeCounts_.push_back(static_cast<Y>(sideCounts_[at + k]));
    nodeProbs_.insert(nodeProbs_.end(), classProb_.begin(), classProb_.end());
}

template <class X, class Y, class W>
void CompactSubtree<X, Y, W>::statistics(const RegressionTask<Y, W>& task, Node& node, int)
{
    // The stretch's rows 0 .. size - 1: only the part past the last node's
    // is numbered anew.
    const std::size_t had = stretch_.size();
    stretch_.resize(node.size);
    if (node.size > had)
        std::iota(stretch_.begin() + static_cast<std::ptrdiff_t>(had), stretch_.end(), static_cast<unsigned>(had));
    node.stats = regressionStatistics(task, y_.data() + node.begin, w_.data() + node.begin, stretch_);
}

template <class X, class Y, class W> bool CompactSubtree<X, Y, W>::maySplit(unsigned id) const
{
    const Node& node = nodes_[id];
    const Y* counts = nodeCounts_.empty() ? nullptr : nodeCounts_.data() + static_cast<std::size_t>(id) * K_;
    bool may = false;
    withTask(*s_->task, [&](const auto& t) {
        may = maySplitNode(t, node.stats, counts, K_, node.size, s_->minParent, s_->regressionTolerance);
    });
    return may;
}

// Every live predictor's histogram in one pass over the node's rows, then
// each one's search in turn.
template <class X, class Y, class W> auto CompactSubtree<X, Y, W>::bestSplit(unsigned id, unsigned& kidsLive) -> Choice
{
    Choice choice;
    const Node node = nodes_[id];
    withTask(*s_->task, [&](const auto& t) {
        const W center = centerOf(t, node.stats);
        ValueHistogram<Y, W>::fillSideBySide(t, histograms_.data(), live_.data() + node.liveAt, node.nLive,
                                             codes() + node.begin * P_, P_, 1, node.size, y_.data() + node.begin,
                                             w_.data() + node.begin, K_, nLevels_.data(), center);
        for (unsigned i = 0; i < node.nLive; ++i) searchColumn(t, live_[node.liveAt + i], node, choice);
    });
    kidsLive = static_cast<unsigned>(live_.size());
    for (unsigned i = 0; i < node.nLive; ++i) {
        const unsigned j = live_[node.liveAt + i];
        if (histograms_[j].codes().size() > 1) live_.push_back(j);
    }
    return choice;
}

// As a coded column's search: the share of the present rows, the size and
// weight they need, the walk of the values and the gain over the node's
// criterion scaled to the present rows. A larger gain than the choice's
// replaces it.
template <class X, class Y, class W>
template <class T>
void CompactSubtree<X, Y, W>::searchColumn(const T& task, unsigned j, const Node& node, Choice& choice)
{
    using Scan = ValueScan<X, Y, W>;
    const ValueHistogram<Y, W>& h = histograms_[j];
    // A single value (or none) divides nothing.
    if (h.codes().size() <= 1) return;
    const std::size_t present = h.presentRows();
    const W total = Scan::presentTotals(task, h, K_, totals_);
    const bool missing = present < node.size;
    W pNotnan = node.stats.correctedNodeProb;
    W critParent = node.stats.risk;
    if (missing) {
        pNotnan = task.totalProbabilityOf(totals_, corrected_);
        critParent = (pNotnan / node.stats.correctedNodeProb) * critParent;
    }
    if (!(pNotnan > 0) || present < 2 * static_cast<std::size_t>(s_->minLeaf) || !(total > 0)) return;

    typename Scan::Walk walk(h, s_->sorted->levels(j).data(), s_->minLeaf, groups_);
    BestCandidate<W, typename Scan::Division> best;
    std::size_t found = 0;
    auto step = [&](auto& ev, const typename Scan::Division& d) {
        ++found;
        return scoreAgainstBest(ev, best, d, [](W) {});
    };
    Scan::run(task, h, walk, totals_, evaluator_, step);
    if (found == 0) return;
    const W gain = critParent - best.criterion;
    if (!(gain > choice.gain)) return;
    Choice mine;
    if (best.found) {
        mine.position = static_cast<int>(best.where.position);
        mine.lastCode = best.where.lastCode;
        mine.nextCode = best.where.nextCode;
    }
    mine.found = true;
    mine.predictor = j;
    mine.gain = gain;
    mine.missing = missing;
    choice = mine;
}

template <class X, class Y, class W>
bool CompactSubtree<X, Y, W>::cut(unsigned id, const Choice& choice, unsigned kidsLive)
{
    if (choice.position < 0) return false;
    withTask(*s_->task, [&](const auto& t) { markSides(t, nodes_[id], choice); });
    if (sideRows_[0] == 0 || sideRows_[1] == 0) return false;
    // No separating midpoint: routing by a NaN cut would differ from the
    // division.
    const std::vector<X>& levels = s_->sorted->levels(choice.predictor);
    const X cutPoint = midpoint(levels[choice.lastCode], levels[choice.nextCode]);
    if (hostIsNaN(static_cast<double>(cutPoint))) return false;
    // A kid without weight has no class probabilities.
    W pL = W(0);
    W pR = W(0);
    withTask(*s_->task, [&](const auto& t) {
        pL = sideProbability(t, 0);
        pR = sideProbability(t, 1);
    });
    const W minP = (pL <= pR ? pL : pR) / nodes_[id].stats.correctedNodeProb;
    if (minP <= 0) return false;

    partition(nodes_[id]);
    const unsigned begin = nodes_[id].begin;
    const unsigned nLeft = sideRows_[0];
    const unsigned nRight = sideRows_[1];
    const unsigned nLive = static_cast<unsigned>(live_.size()) - kidsLive;
    const unsigned left = addNode(begin, nLeft, static_cast<int>(id), kidsLive, nLive, 0);
    addNode(begin + nLeft, nRight, static_cast<int>(id), kidsLive, nLive, 1);
    Node& node = nodes_[id];
    node.left = left;
    node.cutVar = static_cast<int>(choice.predictor);
    node.cutPoint = cutPoint;
    node.gain = choice.gain;
    node.hasUnassignedMissing = choice.missing;
    return true;
}

template <class X, class Y, class W>
template <class T>
void CompactSubtree<X, Y, W>::markSides(const T&, const Node& node, const Choice& choice)
{
    constexpr bool classes = std::is_same<T, ClassificationTask<Y, W>>::value;
    // Locals throughout: the stores of the sides are of bytes, which may
    // alias any member.
    const unsigned char* codes = this->codes() + node.begin * P_ + choice.predictor;
    const std::size_t P = P_;
    const unsigned K = K_;
    const unsigned char last = choice.lastCode;
    const Y* y = y_.data() + node.begin;
    const W* w = w_.data() + node.begin;
    W* weights = sideWeights_.data();
    std::uint64_t* counts = sideCounts_.data();
    unsigned char* sides = side_.data();
    std::fill(sideWeights_.begin(), sideWeights_.end(), W(0));
    std::fill(sideCounts_.begin(), sideCounts_.end(), std::uint64_t(0));
    unsigned n[3] = {0, 0, 0};
    for (std::size_t i = 0; i < node.size; ++i) {
        const unsigned char c = codes[i * P];
        const unsigned side = c == ValueHistogram<Y, W>::kMissing ? 2u : c <= last ? 0u : 1u;
        sides[i] = static_cast<unsigned char>(side);
        ++n[side];
        if (side == 2) continue;
        if constexpr (classes) {
            const unsigned k = classOf(y[i]);
            ZT_ASSERT(k < K);
            weights[side * K + k] += w[i];
            ++counts[side * K + k];
        } else {
            weights[side] += w[i];
        }
    }
    sideRows_[0] = n[0];
    sideRows_[1] = n[1];
}

template <class X, class Y, class W>
W CompactSubtree<X, Y, W>::sideProbability(const ClassificationTask<Y, W>& task, int side)
{
    const std::size_t at = static_cast<std::size_t>(side) * K_;
    totals_.assign(sideWeights_.begin() + static_cast<std::ptrdiff_t>(at),
                   sideWeights_.begin() + static_cast<std::ptrdiff_t>(at + K_));
    return task.totalProbabilityOf(totals_, corrected_);
}

template <class X, class Y, class W> W CompactSubtree<X, Y, W>::sideProbability(const RegressionTask<Y, W>&, int side)
{
    return sideWeights_[static_cast<std::size_t>(side)];
}

template <class X, class Y, class W> void CompactSubtree<X, Y, W>::partition(const Node& node)
{
    const std::size_t words = P_ / kWord;
    partitionOne(codeWords_.data() + node.begin * words, node.size, scratchWords_.data(), words);
    partitionOne(y_.data() + node.begin, node.size, scratchY_.data(), 1);
    partitionOne(w_.data() + node.begin, node.size, scratchW_.data(), 1);
}

// Every value is written to both places and the side's count moves on (a
// side s of 0, 1 or 2 moves the left count by 1 >> s, the right one by
// s & 1): no branch on the side. A left value's place is at most its own,
// whose value was read already.
template <class X, class Y, class W>
template <class T>
void CompactSubtree<X, Y, W>::partitionOne(T* data, std::size_t n, T* scratch, std::size_t width) const
{
    const unsigned char* side = side_.data();
    std::size_t l = 0;
    std::size_t r = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const T* from = data + i * width;
        T* left = data + l * width;
        T* right = scratch + r * width;
        for (std::size_t k = 0; k < width; ++k) {
            const T v = from[k];
            left[k] = v;
            right[k] = v;
        }
        const unsigned s = side[i];
        l += 1u >> s;
        r += s & 1u;
    }
    std::copy(scratch, scratch + r * width, data + l * width);
}

template <class X, class Y, class W> void CompactSubtree<X, Y, W>::store(Records& records) const
{
    const unsigned base = records.size();
    const bool classes = !nodeCounts_.empty();
    for (std::size_t id = 0; id < nodes_.size(); ++id) {
        const Node& n = nodes_[id];
        const std::size_t at = id * K_;
        const typename Records::PlainNode plain{n.left == 0 ? 0u : base + n.left,
                                                n.parent < 0 ? -1 : static_cast<int>(base) + n.parent,
                                                n.cutVar,
                                                n.size,
                                                n.cutPoint,
                                                n.stats.nodeFit,
                                                n.stats.nodeProb,
                                                n.stats.risk,
                                                n.gain,
                                                n.hasUnassignedMissing,
                                                classes ? nodeCounts_.data() + at : nullptr,
                                                classes ? nodeProbs_.data() + at : nullptr};
        records.append(plain, *s_->task, K_);
    }
}

} // namespace zezirodatree
