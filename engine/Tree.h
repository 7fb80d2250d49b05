// The tree being grown for one call of sorvane: views of the caller's data,
// the growing options, the criterion pair, the number of classes and the
// node records; grown layer by layer and read out as the tree arrays.
#pragma once

#include "engine/SplitWorkspacePool.h"
#include "engine/TreeNode.h"
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/CriterionPair.h"
#include "engine/criteria/KidRows.h"
#include "engine/criteria/MatrixView.h"
#include "engine/criteria/RowList.h"
#include "engine/makeHostRowVector.h"
#include "host/HostArray.h"
#include "host/HostTypes.h"
#include "host/IntegerRule.h"
#include "host/throwError.h"
#include "splits/numeric/PresortedRows.h"

#include "calvora/kiv.h"
#include "calvora/qz.h"
#include "calvora/treeutils_ids.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class Tree {
public:
    using Criteria = CriterionPair<Y, W>;
    using Node = TreeNode<X, Y, W>;
    using Rows = PresortedRows<X>;
    using Pool = SplitWorkspacePool<X, Y, W>;

    Tree(const X* x, const Y* y, const W* w, unsigned nRows, unsigned nPredictors, const bool* isCategorical,
         const Criteria* criteria, unsigned minLeaf, unsigned minParent, unsigned maxSplits, unsigned nVarToSample,
         unsigned maxSurrogates, unsigned maxLevelsForExact, unsigned algCat, W regressionTolerance,
         const StreamHandle* stream, unsigned verbose);

    virtual ~Tree() = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // The number of classes: one more than the largest class number over all
    // rows, or 1 for regression.
    void init();

    void grow(const RowList& rows);

    // ---- Tree arrays of the nodes ----

    qzArray* children() const;
    qzArray* classCounts() const;
    qzArray* classProbabilities() const;
    qzArray* cutCategories() const;
    qzArray* cutPoint() const;
    qzArray* cutVar() const;
    qzArray* hasUnassignedMissing() const;
    qzArray* isBranch() const;
    qzArray* nodeFit() const;
    qzArray* nodeProbability() const;
    qzArray* nodeSize() const;
    qzArray* parent() const;
    qzArray* risk() const;
    qzArray* splitGain() const;

    // ---- Tree arrays of the surrogate splits ----

    qzArray* surrogateCutCategories() const;
    qzArray* surrogateCutFlip() const;
    qzArray* surrogateCutPoint() const;
    qzArray* surrogateCutVar() const;
    qzArray* surrogateGain() const;
    qzArray* surrogateVarAssociation() const;

    // Fields, in declared order.
    const X* x_;
    unsigned nRows_;
    unsigned nPredictors_;
    const Y* y_;
    const W* w_;
    const bool* isCategorical_;
    unsigned maxLevelsForExact_;
    unsigned algCat_;
    unsigned nClasses_ = 0;
    ClassificationSplitCriterion<Y, W>* classificationCriterion_;
    RegressionSplitCriterion<Y, W>* regressionCriterion_;
    unsigned minLeaf_;
    unsigned minParent_;
    unsigned maxSplits_;
    unsigned nVarToSample_;
    unsigned maxSurrogates_;
    W regressionTolerance_;
    const StreamHandle* stream_;
    unsigned verbose_;
    unsigned nNodes_ = 0;
    std::deque<Node> nodes_;

private:
    // An array under construction; freed if a later creation fails.
    using Owned = HostArray;

    // Greater gain first; equal gains by ordinal; a NaN gain last.
    struct GreaterGain {
        bool operator()(const std::pair<unsigned, W>& a, const std::pair<unsigned, W>& b) const
        {
            const bool aNaN = a.second != a.second;
            const bool bNaN = b.second != b.second;
            if (aNaN != bNaN) return bNaN;
            if (!aNaN && a.second != b.second) return a.second > b.second;
            return a.first < b.first;
        }
    };

    // The nodes of a layer that found a split, for the first `count` slots:
    // each one's record index, its children's rows and its (ordinal, gain)
    // entry in the ranking.
    struct Candidates {
        explicit Candidates(std::size_t allowance) : nodes(allowance), kids(allowance), ranking(allowance) {}
        std::vector<unsigned> nodes;
        std::vector<KidRows> kids;
        std::vector<std::pair<unsigned, W>> ranking;
        std::size_t count = 0;
    };

    Criteria criteria() const { return Criteria(classificationCriterion_, regressionCriterion_); }

    // The steps of grow. A regression tree's tolerance is a share of the
    // root's criterion. The records are pre-sized from the root's rows (the
    // finished tree does not depend on it); more than 2 x maxSplits + 1 are
    // never needed. Each layer splits its nodes, keeps the best splits the
    // budget allows and adds their children, in node order, as the next
    // layer.
    void scaleRegressionTolerance(const RowList& rows);
    std::uint64_t initialRecordCount(std::uint64_t n) const;
    Candidates splitLayer(std::deque<RowList>& queue, std::size_t first, std::size_t allowance, Rows& sorted,
                          Pool& pool);
    void addCandidate(Candidates& candidates, std::size_t node, KidRows& kids) const;
    void keepWithinBudget(Candidates& candidates, std::uint64_t remaining);
    void addChildren(Candidates& candidates, std::deque<RowList>& queue, const Node& root);
    // The kept splits' children become the next layer of the presorted rows.
    void handDownRows(const Candidates& candidates, const std::deque<RowList>& queue, std::size_t first,
                      Rows& sorted) const;
    void traceLayer(unsigned layer, std::size_t allowance) const;

    // The nodes of a layer are independent: each split reads the shared data
    // and writes only its own record. Without a trace to keep in order and
    // with a criterion that may run on worker threads, they are split
    // together, which gives exactly the records and children of the one-by-one
    // loop. The random draws stay on the calling thread, in node order.
    bool splitsNodesTogether(std::size_t allowance) const;
    // Rows times selected predictors of one batch of nodes split together.
    static constexpr std::uint64_t kBatchWork = 4096;
    static constexpr std::size_t kCopyBytes = std::size_t(128) << 20;

    void splitLayerTogether(std::deque<RowList>& queue, std::size_t first, std::size_t allowance,
                            std::vector<KidRows>& results, Rows& sorted, Pool& pool);

    // One tree array: a value per class and node, per node, or a cell per
    // node (an empty cell without surrogates).
    template <class T> qzArray* perClassArray(ScalableVector<T> Node::*field) const;
    template <class T, class F> qzArray* perNodeArray(F value) const;
    template <class F> qzArray* perNodeLogical(F value) const;
    template <class F> qzArray* perNodeSurrogates(F element) const;
};

template <class X, class Y, class W>
Tree<X, Y, W>::Tree(const X* x, const Y* y, const W* w, unsigned nRows, unsigned nPredictors, const bool* isCategorical,
                    const Criteria* criteria, unsigned minLeaf, unsigned minParent, unsigned maxSplits,
                    unsigned nVarToSample, unsigned maxSurrogates, unsigned maxLevelsForExact, unsigned algCat,
                    W regressionTolerance, const StreamHandle* stream, unsigned verbose)
    : x_(x), nRows_(nRows), nPredictors_(nPredictors), y_(y), w_(w), isCategorical_(isCategorical),
      maxLevelsForExact_(maxLevelsForExact), algCat_(algCat), classificationCriterion_(criteria->first),
      regressionCriterion_(criteria->second), minLeaf_(minLeaf), minParent_(minParent), maxSplits_(maxSplits),
      nVarToSample_(nVarToSample), maxSurrogates_(maxSurrogates), regressionTolerance_(regressionTolerance),
      stream_(stream), verbose_(verbose)
{
    init();
}

template <class X, class Y, class W> void Tree<X, Y, W>::init()
{
    namespace ids = pontix::zeziroda::learning::treeutils;
    if (!hasCriterion(criteria())) throwError(ids::Tree::init::BadCrit());
    if (isClassification(criteria())) {
        if (nRows_ == 0) throwError(ids::sorvane::NoObservations());
        // NaN labels (which count as class 0) take no part in the maximum.
        bool any = false;
        Y largest = Y(0);
        for (unsigned r = 0; r < nRows_; ++r) {
            const Y v = y_[r];
            if (v != v) continue;
            if (!any || v > largest) {
                largest = v;
                any = true;
            }
        }
        if (!any) {
            nClasses_ = 1;
            return;
        }
        // K must fit the 32-bit class counts and indices.
        if (!(static_cast<double>(largest) < 4294967295.0))
            throwError(ids::sorvane::TooLarge("The largest class number", 4294967294LL));
        const std::int64_t top = toInt64(static_cast<double>(largest));
        nClasses_ = top < 0 ? 1u : static_cast<unsigned>(top + 1);
    } else {
        nClasses_ = 1;
    }
}

template <class X, class Y, class W> void Tree<X, Y, W>::grow(const RowList& rows)
{
    scaleRegressionTolerance(rows);
    std::deque<RowList> queue;
    queue.push_back(rows);
    // Every record starts as a copy of the unsplit root.
    const MatrixView<X> view{x_, nRows_, nPredictors_};
    const Node root(view, y_, w_, isCategorical_, maxLevelsForExact_, algCat_, nClasses_, criteria(), rows, 0, -1,
                    nVarToSample_, maxSurrogates_, regressionTolerance_, stream_, verbose_);
    nodes_.assign(static_cast<std::size_t>(initialRecordCount(rows.size())), root);
    nNodes_ = 1;
    // Each predictor's rows sorted once, for the whole growth (none when no
    // split is allowed).
    const RowList none;
    Rows sorted(view, maxSplits_ > 0 ? rows : none, minLeaf_, verbose_ > 1);
    // The largest columns may copy their values within as much memory again
    // as one of the sorted lists takes, and at most kCopyBytes.
    Pool pool(
        std::min<std::size_t>(static_cast<std::size_t>(nPredictors_) * rows.size() * sizeof(unsigned), kCopyBytes));

    std::uint64_t splits = 0;
    std::size_t allowance = 1;
    std::size_t first = 0;
    for (unsigned layer = 0; splits < maxSplits_; ++layer) {
        traceLayer(layer, allowance);
        Candidates candidates = splitLayer(queue, first, allowance, sorted, pool);
        keepWithinBudget(candidates, maxSplits_ - splits);
        addChildren(candidates, queue, root);
        splits += candidates.count;
        if (candidates.count > 0 && splits < maxSplits_) handDownRows(candidates, queue, first, sorted);
        first += allowance;
        allowance = 2 * candidates.count;
        if (allowance == 0) break;
    }
    nodes_.erase(nodes_.begin() + nNodes_, nodes_.end());
    nodes_.shrink_to_fit();
}

template <class X, class Y, class W> void Tree<X, Y, W>::scaleRegressionTolerance(const RowList& rows)
{
    if (isClassification(criteria())) return;
    const W c = regressionOf(criteria())->parent(y_, w_, rows);
    regressionTolerance_ = c * regressionTolerance_;
}

template <class X, class Y, class W> std::uint64_t Tree<X, Y, W>::initialRecordCount(std::uint64_t n) const
{
    std::uint64_t P = 1;
    if (n > minParent_) {
        P = (2 * (n - minParent_) / 3) / minLeaf_;
        if (P == 0) P = 1;
    }
    return std::min<std::uint64_t>(P, 2 * static_cast<std::uint64_t>(maxSplits_) + 1);
}

template <class X, class Y, class W>
auto Tree<X, Y, W>::splitLayer(std::deque<RowList>& queue, std::size_t first, std::size_t allowance, Rows& sorted,
                               Pool& pool) -> Candidates
{
    Candidates candidates(allowance);
    if (splitsNodesTogether(allowance)) {
        splitLayerTogether(queue, first, allowance, candidates.kids, sorted, pool);
        for (std::size_t i = first; i < first + allowance; ++i) addCandidate(candidates, i, candidates.kids[i - first]);
        for (std::size_t i = candidates.count; i < allowance; ++i) KidRows().swap(candidates.kids[i]);
    } else {
        for (std::size_t i = first; i < first + allowance; ++i) {
            if (verbose_ > 0) kivPrintf("    Splitting node %i...\n", static_cast<int>(i));
            KidRows kids = nodes_[i].split(queue.front(), minLeaf_, minParent_, sorted, i - first, pool);
            queue.pop_front();
            addCandidate(candidates, i, kids);
        }
    }
    if (verbose_ > 0) kivPrintf("    Found %i split candidates.\n", static_cast<int>(candidates.count));
    return candidates;
}

template <class X, class Y, class W>
void Tree<X, Y, W>::addCandidate(Candidates& candidates, std::size_t node, KidRows& kids) const
{
    if (kids.first.empty() || kids.second.empty()) return;
    const std::size_t c = candidates.count;
    candidates.nodes[c] = static_cast<unsigned>(node);
    // The kids may already be in their place (a layer split together).
    if (&candidates.kids[c] != &kids) candidates.kids[c] = std::move(kids);
    candidates.ranking[c] = std::make_pair(static_cast<unsigned>(c), nodes_[node].gain_);
    ++candidates.count;
}

template <class X, class Y, class W>
void Tree<X, Y, W>::keepWithinBudget(Candidates& candidates, std::uint64_t remaining)
{
    if (candidates.count <= remaining) return;
    if (verbose_ > 0) kivPrintf("    Will keep only %i splits.\n", static_cast<int>(remaining));
    const auto keep = candidates.ranking.begin() + static_cast<std::ptrdiff_t>(remaining);
    const auto end = candidates.ranking.begin() + static_cast<std::ptrdiff_t>(candidates.count);
    std::nth_element(candidates.ranking.begin(), keep, end, GreaterGain());
    for (auto it = keep; it != end; ++it) {
        const unsigned idx = candidates.nodes[it->first];
        if (verbose_ > 1) kivPrintf("Unsplitting node %i.\n", static_cast<int>(idx));
        nodes_[idx].unsplit();
    }
    // The kept splits add their children in node order.
    std::sort(candidates.ranking.begin(), keep,
              [](const std::pair<unsigned, W>& a, const std::pair<unsigned, W>& b) { return a.first < b.first; });
    candidates.count = static_cast<std::size_t>(remaining);
}

template <class X, class Y, class W>
void Tree<X, Y, W>::addChildren(Candidates& candidates, std::deque<RowList>& queue, const Node& root)
{
    // Records never move in a deque, so growing by what is needed costs no
    // copy of the others: a fully grown tree of millions of nodes holds no
    // spare records and no second buffer.
    const std::size_t firstKid = nNodes_;
    const std::size_t nKids = 2 * candidates.count;
    if (nodes_.size() < firstKid + nKids) nodes_.insert(nodes_.end(), firstKid + nKids - nodes_.size(), root);
    const std::size_t firstRows = queue.size();
    for (std::size_t q = 0; q < candidates.count; ++q) {
        const unsigned ordinal = candidates.ranking[q].first;
        const unsigned idx = candidates.nodes[ordinal];
        KidRows& kids = candidates.kids[ordinal];
        queue.push_back(std::move(kids.first));
        queue.push_back(std::move(kids.second));
        const unsigned m = nNodes_;
        nodes_[idx].left_ = m;
        nodes_[idx].right_ = m + 1;
        nodes_[m].id_ = static_cast<int>(m);
        nodes_[m].parent_ = static_cast<int>(idx);
        nodes_[m + 1].id_ = static_cast<int>(m + 1);
        nodes_[m + 1].parent_ = static_cast<int>(idx);
        nNodes_ += 2;
    }
    // Each kid's statistics read the shared data and write its own record:
    // in parallel, unless a trace must keep its lines in order or the
    // criterion must stay on this thread.
    auto statistics = [&](std::size_t k) { nodes_[firstKid + k].computeProbabilities(queue[firstRows + k]); };
    if (verbose_ == 0 && nKids > 2 && allowsParallelSearch(criteria())) {
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nKids, 8), [&](const tbb::blocked_range<std::size_t>& r) {
            for (std::size_t k = r.begin(); k != r.end(); ++k) statistics(k);
        });
    } else {
        for (std::size_t k = 0; k < nKids; ++k) statistics(k);
    }
}

template <class X, class Y, class W>
void Tree<X, Y, W>::handDownRows(const Candidates& candidates, const std::deque<RowList>& queue, std::size_t first,
                                 Rows& sorted) const
{
    // addChildren put the kept splits' children at the front of the queue,
    // in the order of the ranking's first `count` entries.
    std::vector<typename Rows::Split> splits(candidates.count);
    for (std::size_t q = 0; q < candidates.count; ++q) {
        const unsigned idx = candidates.nodes[candidates.ranking[q].first];
        const Node& parent = nodes_[idx];
        // A kid that will not be split needs no rows.
        splits[q] = typename Rows::Split{idx - first, queue[2 * q].size(), queue[2 * q + 1].size(),
                                         nodes_[parent.left_].maySplit(minParent_),
                                         nodes_[parent.right_].maySplit(minParent_)};
    }
    sorted.nextLayer(splits);
}

template <class X, class Y, class W> void Tree<X, Y, W>::traceLayer(unsigned layer, std::size_t allowance) const
{
    if (verbose_ == 0) return;
    kivPrintf("\nProcessing layer %i with maximal number of splits %i...\n", static_cast<int>(layer),
              static_cast<int>(allowance));
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::children() const
{
    Owned a(qzCreateNumericMatrix(2, nNodes_, qzDOUBLE_CLASS, qzREAL));
    double* out = qzGetDoubles(a.get());
    for (unsigned n = 0; n < nNodes_; ++n) {
        const Node& node = nodes_[n];
        out[2 * static_cast<std::size_t>(n)] = node.left_ == 0 ? 0.0 : static_cast<double>(node.left_) + 1.0;
        out[2 * static_cast<std::size_t>(n) + 1] = node.right_ == 0 ? 0.0 : static_cast<double>(node.right_) + 1.0;
    }
    return a.release();
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::classCounts() const
{
    return perClassArray<Y>(&Node::classCounts_);
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::classProbabilities() const
{
    return perClassArray<W>(&Node::classProb_);
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::cutCategories() const
{
    Owned cell(qzCreateCellMatrix(nNodes_, 2));
    for (unsigned n = 0; n < nNodes_; ++n) {
        qzSetCell(cell.get(), n, makeHostRowVector(nodes_[n].leftCategories_));
        qzSetCell(cell.get(), static_cast<std::size_t>(nNodes_) + n, makeHostRowVector(nodes_[n].rightCategories_));
    }
    return cell.release();
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::cutPoint() const
{
    return perNodeArray<X>([](const Node& node) { return node.cutPoint_; });
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::cutVar() const
{
    return perNodeArray<double>([](const Node& node) { return static_cast<double>(node.cutVar_) + 1.0; });
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::hasUnassignedMissing() const
{
    return perNodeLogical([](const Node& node) { return node.hasUnassignedMissing_; });
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::isBranch() const
{
    return perNodeLogical([](const Node& node) { return node.left_ != 0 || node.right_ != 0; });
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::nodeFit() const
{
    return perNodeArray<W>([](const Node& node) { return node.nodeFit_; });
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::nodeProbability() const
{
    return perNodeArray<W>([](const Node& node) { return node.nodeProb_; });
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::nodeSize() const
{
    return perNodeArray<double>([](const Node& node) { return static_cast<double>(node.nObs_); });
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::parent() const
{
    return perNodeArray<double>([](const Node& node) { return static_cast<double>(node.parent_) + 1.0; });
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::risk() const
{
    return perNodeArray<W>([](const Node& node) { return node.risk_; });
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::splitGain() const
{
    return perNodeArray<W>([](const Node& node) { return node.gain_; });
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::surrogateCutCategories() const
{
    if (maxSurrogates_ == 0) return qzCreateCellMatrix(0, 0);
    Owned outer(qzCreateCellMatrix(nNodes_, 1));
    for (unsigned n = 0; n < nNodes_; ++n) {
        const auto& sets = nodes_[n].surrogates_.levelSets_;
        const std::size_t s = sets.size();
        Owned nodeCell(qzCreateCellMatrix(s > 0 ? 1 : 0, s));
        for (std::size_t j = 0; j < s; ++j) {
            if (sets[j].first.empty() || sets[j].second.empty()) {
                qzSetCell(nodeCell.get(), j, qzCreateCharArray(0, nullptr));
            } else {
                Owned pair(qzCreateCellMatrix(1, 2));
                qzSetCell(pair.get(), 0, makeHostRowVector(sets[j].first));
                qzSetCell(pair.get(), 1, makeHostRowVector(sets[j].second));
                qzSetCell(nodeCell.get(), j, pair.release());
            }
        }
        qzSetCell(outer.get(), n, nodeCell.release());
    }
    return outer.release();
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::surrogateCutFlip() const
{
    return perNodeSurrogates([](const Node& node) { return makeHostRowVector(node.surrogates_.directions_); });
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::surrogateCutPoint() const
{
    return perNodeSurrogates([](const Node& node) { return makeHostRowVector(node.surrogates_.cutPoints_); });
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::surrogateCutVar() const
{
    return perNodeSurrogates([](const Node& node) {
        std::vector<unsigned> numbers(node.surrogates_.predictors_);
        for (unsigned& p : numbers) p += 1;
        return makeHostRowVector(numbers);
    });
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::surrogateGain() const
{
    return perNodeSurrogates([](const Node& node) { return makeHostRowVector(node.surrogates_.gains_); });
}

template <class X, class Y, class W> qzArray* Tree<X, Y, W>::surrogateVarAssociation() const
{
    return perNodeSurrogates([](const Node& node) { return makeHostRowVector(node.surrogates_.associations_); });
}

template <class X, class Y, class W> bool Tree<X, Y, W>::splitsNodesTogether(std::size_t allowance) const
{
    if (verbose_ != 0 || allowance < 2) return false;
    return allowsParallelSearch(criteria());
}

template <class X, class Y, class W>
void Tree<X, Y, W>::splitLayerTogether(std::deque<RowList>& queue, std::size_t first, std::size_t allowance,
                                       std::vector<KidRows>& results, Rows& sorted, Pool& pool)
{
    const bool sampling = nVarToSample_ != nPredictors_;
    std::vector<unsigned char> go(allowance, 0);
    std::vector<unsigned char> parallelSearch(allowance, 1);
    std::vector<std::vector<unsigned>> selections(sampling ? allowance : 1);
    for (std::size_t i = 0; i < allowance; ++i) {
        bool ps = true;
        std::vector<unsigned>& sel = selections[sampling ? i : 0];
        go[i] = nodes_[first + i].selectPredictors(minParent_, sel, ps) ? 1 : 0;
        parallelSearch[i] = ps ? 1 : 0;
    }
    // Tiny nodes go in batches, so that a task carries more work than its
    // scheduling costs: batch b holds nodes batchStart[b] to batchStart[b + 1].
    std::vector<std::size_t> batchStart(1, 0);
    std::uint64_t work = 0;
    for (std::size_t i = 0; i < allowance; ++i) {
        if (go[i]) work += static_cast<std::uint64_t>(queue[i].size()) * selections[sampling ? i : 0].size();
        if (work >= kBatchWork || i + 1 == allowance) {
            batchStart.push_back(i + 1);
            work = 0;
        }
    }
    tbb::task_group_context context(tbb::task_group_context::bound);
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, batchStart.size() - 1, 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t b = range.begin(); b != range.end(); ++b)
                for (std::size_t i = batchStart[b]; i < batchStart[b + 1]; ++i) {
                    if (!go[i]) continue;
                    const std::vector<unsigned>& sel = selections[sampling ? i : 0];
                    results[i] =
                        nodes_[first + i].splitOn(queue[i], minLeaf_, sel, parallelSearch[i] != 0, sorted, i, pool);
                }
        },
        context);
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(allowance));
}

template <class X, class Y, class W>
template <class T>
qzArray* Tree<X, Y, W>::perClassArray(ScalableVector<T> Node::*field) const
{
    Owned a(qzCreateNumericMatrix(nClasses_, nNodes_, static_cast<qzClassID>(hostClassIdFor<T>()), qzREAL));
    T* out = static_cast<T*>(qzGetData(a.get()));
    for (unsigned n = 0; n < nNodes_; ++n)
        std::copy((nodes_[n].*field).begin(), (nodes_[n].*field).end(), out + static_cast<std::size_t>(nClasses_) * n);
    return a.release();
}

template <class X, class Y, class W> template <class T, class F> qzArray* Tree<X, Y, W>::perNodeArray(F value) const
{
    Owned a(qzCreateNumericMatrix(nNodes_, 1, static_cast<qzClassID>(hostClassIdFor<T>()), qzREAL));
    T* out = static_cast<T*>(qzGetData(a.get()));
    for (unsigned n = 0; n < nNodes_; ++n) out[n] = value(nodes_[n]);
    return a.release();
}

template <class X, class Y, class W> template <class F> qzArray* Tree<X, Y, W>::perNodeLogical(F value) const
{
    Owned a(qzCreateLogicalMatrix(nNodes_, 1));
    qzLogical* out = qzGetLogicals(a.get());
    for (unsigned n = 0; n < nNodes_; ++n) out[n] = value(nodes_[n]);
    return a.release();
}

template <class X, class Y, class W> template <class F> qzArray* Tree<X, Y, W>::perNodeSurrogates(F element) const
{
    if (maxSurrogates_ == 0) return qzCreateCellMatrix(0, 0);
    Owned cell(qzCreateCellMatrix(nNodes_, 1));
    for (unsigned n = 0; n < nNodes_; ++n) qzSetCell(cell.get(), n, element(nodes_[n]));
    return cell.release();
}

// Compiled once, in Tree.cpp, for every element-type combination.
extern template class Tree<float, float, float>;
extern template class Tree<float, float, double>;
extern template class Tree<float, double, float>;
extern template class Tree<float, double, double>;
extern template class Tree<double, float, float>;
extern template class Tree<double, float, double>;
extern template class Tree<double, double, float>;
extern template class Tree<double, double, double>;

} // namespace zezirodatree
