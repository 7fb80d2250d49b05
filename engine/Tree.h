// The tree being grown for one call of sorvane: views of the caller's data,
// the growing options, the criterion pair, the number of classes and the
// node records. Large nodes are split layer by layer, each layer's nodes side
// by side; once the split budget cannot bind, a node of few rows has its
// subtree grown whole instead, apart from the layers, and those subtrees grow
// side by side once the layers are done. The finished nodes are then read in
// the numbering of layer-by-layer growth (NodeOrder).
#pragma once

#include "engine/CompactSubtree.h"
#include "engine/GrowthPaths.h"
#include "engine/GrowthSettings.h"
#include "engine/LayerNodes.h"
#include "engine/NodeColumn.h"
#include "engine/NodeOrder.h"
#include "engine/NodeRecords.h"
#include "engine/SplitWorkspacePool.h"
#include "engine/TreeNode.h"
#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/CriterionPair.h"
#include "engine/criteria/KidRows.h"
#include "engine/criteria/MatrixView.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/SplitTask.h"
#include "engine/makeHostRowVector.h"
#include "host/Assert.h"
#include "host/HostArray.h"
#include "host/HostTypes.h"
#include "host/IntegerRule.h"
#include "host/throwError.h"
#include "splits/numeric/PresortedRows.h"

#include "calvora/kiv.h"
#include "calvora/qz.h"
#include "calvora/treeutils_ids.h"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
#include <tbb/scalable_allocator.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class Tree {
public:
    using Criteria = CriterionPair<Y, W>;
    using Task = SplitTask<Y, W>;
    using Node = TreeNode<X, Y, W>;
    using Rows = PresortedRows<X>;
    using Pool = SplitWorkspacePool<X, Y, W>;

    // The settings are copied.
    Tree(const X* x, const Y* y, const W* w, unsigned nRows, unsigned nPredictors, const bool* isCategorical,
         const Criteria* criteria, const GrowthSettings& settings, const StreamHandle* stream,
         GrowthPaths paths = GrowthPaths());

    virtual ~Tree() = default;
    Tree(const Tree&) = delete;
    Tree& operator=(const Tree&) = delete;

    // The task of the criteria, and the number of classes: one more than the
    // largest class number over all rows, or 1 for regression.
    void init();

    void grow(const RowList& rows);

    const Task& task() const { return *task_; }

    // After grow: every finished node, in the numbering of the tree arrays.
    const NodeOrder<X, Y, W>& order() const { return *order_; }
    // Heap bytes held by the finished nodes' stores.
    std::uint64_t recordBytes() const;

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
    GrowthPaths paths_;
    unsigned nNodes_ = 0;
    // The records of the layer being split, by node index; the nodes before
    // it are final and kept in records_ (those of the layers; a node whose
    // subtree is grown whole is a leaf there).
    LayerNodes<X, Y, W> nodes_;
    NodeRecords<X, Y, W> records_;

private:
    using Records = NodeRecords<X, Y, W>;

    // A layer's node whose subtree is grown whole once the layers are done:
    // its rows and, unless it grows on a block of its own (compact_), its
    // stretches of the presorted rows; then where its nodes went.
    struct WholeSubtree {
        unsigned layerNode;
        RowList rows;
        std::unique_ptr<Rows> sorted;
        const Records* store = nullptr;
        unsigned root = 0;
    };

    // The tree of a subtree grown whole: the settings, the task and the
    // classes of `parent`, its finished nodes appended to `store`.
    struct SubtreeOf {
        const Tree* parent;
        Records* store;
    };
    explicit Tree(SubtreeOf subtree);

    // What the nodes are made with; their regression tolerance is
    // regressionTolerance_, scaled to the root.
    GrowthSettings settings_;
    std::unique_ptr<Task> ownTask_;
    const Task* task_ = nullptr;
    // Where finished nodes go: records_, or a subtree's store.
    Records* store_ = &records_;
    // A subtree grown whole runs on one thread: the subtrees themselves run
    // side by side.
    bool subtree_ = false;
    std::vector<WholeSubtree> whole_;
    // Whether the subtrees grown whole grow on blocks of their own, and the
    // most rows of a node whose subtree is taken whole (0: none).
    bool compact_ = false;
    std::size_t wholeRows_ = 0;
    tbb::enumerable_thread_specific<CompactSubtree<X, Y, W>> compactGrowers_;
    // The stores of the subtrees grown whole, one per thread: a subtree's
    // nodes follow one another in the store of the thread that grew it.
    tbb::enumerable_thread_specific<Records> wholeStores_;
    std::unique_ptr<NodeOrder<X, Y, W>> order_;

    // Children below which a layer's records are made on the calling thread,
    // unless they hold many rows: each child's statistics are a pass over its
    // own rows.
    static constexpr std::size_t kParallelChildren = 64;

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

    void countClasses(const ClassificationTask<Y, W>& task);
    void countClasses(const RegressionTask<Y, W>& task);

    // The steps of grow. A regression tree's tolerance is a share of the
    // root's criterion. Each layer splits its nodes, keeps the best splits
    // the budget allows and adds their children, in node order, as the next
    // layer.
    void scaleTolerance(const ClassificationTask<Y, W>& task, const RowList& rows);
    void scaleTolerance(const RegressionTask<Y, W>& task, const RowList& rows);
    Candidates splitLayer(std::deque<RowList>& queue, std::size_t first, std::size_t allowance, Rows& sorted,
                          Pool& pool, const std::vector<unsigned char>& taken);
    void addCandidate(Candidates& candidates, std::size_t node, KidRows& kids) const;
    void keepWithinBudget(Candidates& candidates, std::uint64_t remaining);
    void addChildren(Candidates& candidates, std::deque<RowList>& queue);
    // The kept splits' children become the next layer of the presorted rows.
    void handDownRows(const Candidates& candidates, const std::deque<RowList>& queue, std::size_t first,
                      Rows& sorted) const;
    void traceLayer(unsigned layer, std::size_t allowance) const;
    // The layers, from the nodes in the queue on, within the split budget.
    void growLayers(std::deque<RowList>& queue, Rows& sorted, Pool& pool);
    // Takes the nodes of the layer whose subtree may be grown whole out of
    // it (their flags set in `taken`): every node of at most
    // wholeRows_ rows that may be split, when the layer is
    // split without a trace, without drawing predictors and with a criterion
    // that may run on any thread, and when the budget left covers every
    // split the layer's nodes could still make (so that the ranking of a
    // layer could never drop one).
    void takeWhole(std::deque<RowList>& queue, std::size_t first, std::size_t allowance, std::uint64_t splits,
                   const Rows& sorted, std::vector<unsigned char>& taken);
    bool mayTakeWhole(const std::deque<RowList>& queue, std::size_t allowance, std::uint64_t splits) const;
    // The most rows of a node taken whole by default, for a tree of n rows:
    // tuning::kWholeSubtreeRows node by node; on blocks, as many as leave
    // kCompactSubtreesPerThread subtrees to each thread, within
    // kWholeSubtreeRows and kCompactSubtreeRows.
    std::size_t wholeRowsByRule(std::size_t n) const;
    // The subtrees taken whole, side by side. Each grows on one thread,
    // isolated: while it waits for its own parallel passes, its thread takes
    // up no other subtree, whose nodes would join the same store.
    void growWholeSubtrees(const Rows& sorted, Pool& pool);
    void growWhole(WholeSubtree& subtree, const typename CompactSubtree<X, Y, W>::Settings& compact, Pool& pool);
    // A subtree's growth from its root's rows and stretches.
    void growFrom(RowList rows, Rows& sorted, Pool& pool);
    // The most rows of a node in the queue (the next layer's).
    static std::size_t largestNode(const std::deque<RowList>& queue);
    // Hands back to the system what the scalable allocator keeps cached.
    // Each layer's nodes, columns and copies are freed on the threads that
    // made them and cached there, where the next layer's allocations on
    // other threads cannot reuse them: at 15 threads that added some 50 MB
    // to the peak of a fully grown tree of a million rows.
    static void releaseCachedMemory() { scalable_allocation_command(TBBMALLOC_CLEAN_ALL_BUFFERS, nullptr); }

    // A node record with the statistics of its rows.
    std::unique_ptr<Node> makeNode(const RowList& rows, int id, int parent) const;
    // The records of the children of the kept splits, numbered from nNodes_
    // in node order, left then right; `kidRows` holds their row lists in that
    // order. Each child's statistics depend only on its own rows, so they
    // are computed side by side when no trace is printed and the criterion
    // may run on worker threads.
    std::vector<std::unique_ptr<Node>> makeChildren(const Candidates& candidates,
                                                    const std::vector<const RowList*>& kidRows) const;

    // The nodes of a layer are independent: each split reads the shared data
    // and writes only its own record. The random draws are made first, on
    // the calling thread, in node order; then the nodes split in batches,
    // side by side unless a trace must keep its lines in node order or the
    // criterion must stay on the calling thread, which gives the same
    // records and children.
    bool splitsSideBySide(std::size_t allowance) const;
    // Rows times selected predictors of one batch of nodes: enough work that
    // a task carries more than its scheduling costs.
    static constexpr std::uint64_t kBatchWork = 4096;
    // The most that the largest columns may take at once for copies of their
    // values: beyond it a search reads the data in place, slower but with no
    // more memory.
    static constexpr std::size_t kCopyBytes = std::size_t(128) << 20;

    void splitNodes(std::deque<RowList>& queue, std::size_t first, std::size_t allowance, std::vector<KidRows>& results,
                    Rows& sorted, Pool& pool, const std::vector<unsigned char>& taken);
};

template <class X, class Y, class W>
Tree<X, Y, W>::Tree(const X* x, const Y* y, const W* w, unsigned nRows, unsigned nPredictors, const bool* isCategorical,
                    const Criteria* criteria, const GrowthSettings& settings, const StreamHandle* stream,
                    GrowthPaths paths)
    : x_(x), nRows_(nRows), nPredictors_(nPredictors), y_(y), w_(w), isCategorical_(isCategorical),
      maxLevelsForExact_(settings.maxLevelsForExact), algCat_(settings.algCat),
      classificationCriterion_(criteria->first), regressionCriterion_(criteria->second), minLeaf_(settings.minLeaf),
      minParent_(settings.minParent), maxSplits_(settings.maxSplits), nVarToSample_(settings.nVarToSample),
      maxSurrogates_(settings.maxSurrogates), regressionTolerance_(static_cast<W>(settings.regressionTolerance)),
      stream_(stream), verbose_(settings.verbose), paths_(paths), settings_(settings)
{
    init();
}

template <class X, class Y, class W>
Tree<X, Y, W>::Tree(SubtreeOf subtree)
    : x_(subtree.parent->x_), nRows_(subtree.parent->nRows_), nPredictors_(subtree.parent->nPredictors_),
      y_(subtree.parent->y_), w_(subtree.parent->w_), isCategorical_(subtree.parent->isCategorical_),
      maxLevelsForExact_(subtree.parent->maxLevelsForExact_), algCat_(subtree.parent->algCat_),
      nClasses_(subtree.parent->nClasses_), classificationCriterion_(subtree.parent->classificationCriterion_),
      regressionCriterion_(subtree.parent->regressionCriterion_), minLeaf_(subtree.parent->minLeaf_),
      minParent_(subtree.parent->minParent_), maxSplits_(subtree.parent->maxSplits_),
      nVarToSample_(subtree.parent->nVarToSample_), maxSurrogates_(subtree.parent->maxSurrogates_),
      regressionTolerance_(subtree.parent->regressionTolerance_), stream_(subtree.parent->stream_),
      verbose_(subtree.parent->verbose_), paths_(subtree.parent->paths_), settings_(subtree.parent->settings_),
      task_(subtree.parent->task_), store_(subtree.store), subtree_(true)
{
    paths_.wholeSubtreeRows = 0;
}

template <class X, class Y, class W> void Tree<X, Y, W>::init()
{
    namespace ids = pontix::zeziroda::learning::treeutils;
    if (!hasCriterion(criteria())) throwError(ids::Tree::init::BadCrit());
    ownTask_ = makeSplitTask(criteria());
    task_ = ownTask_.get();
    withTask(*task_, [&](const auto& t) { countClasses(t); });
}

template <class X, class Y, class W> void Tree<X, Y, W>::countClasses(const ClassificationTask<Y, W>&)
{
    namespace ids = pontix::zeziroda::learning::treeutils;
    {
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
    }
}

template <class X, class Y, class W> void Tree<X, Y, W>::countClasses(const RegressionTask<Y, W>&) { nClasses_ = 1; }

template <class X, class Y, class W> void Tree<X, Y, W>::grow(const RowList& rows)
{
    withTask(*task_, [&](const auto& t) { scaleTolerance(t, rows); });
    std::deque<RowList> queue;
    queue.push_back(rows);
    std::vector<std::unique_ptr<Node>> rootLayer;
    rootLayer.push_back(makeNode(rows, 0, -1));
    nodes_.start(std::move(rootLayer));
    nNodes_ = 1;
    // Each predictor's rows sorted once, for the whole growth (none when no
    // split is allowed).
    const MatrixView<X> view{x_, nRows_, nPredictors_};
    const RowList none;
    Rows sorted(view, maxSplits_ > 0 ? rows : none, minLeaf_, typename Rows::CodingRule{paths_.coding, isCategorical_});
    // The largest columns may copy their values within as much memory again
    // as one of the sorted lists takes, and at most kCopyBytes.
    Pool pool(
        std::min<std::size_t>(static_cast<std::size_t>(nPredictors_) * rows.size() * sizeof(unsigned), kCopyBytes));
    compact_ = paths_.compactSubtrees &&
               CompactSubtree<X, Y, W>::serves(sorted, nPredictors_, isCategorical_, maxSurrogates_);
    wholeRows_ = paths_.wholeSubtreeRows == GrowthPaths::kByRule ? wholeRowsByRule(rows.size())
                                                                 : paths_.wholeSubtreeRows;
    growLayers(queue, sorted, pool);
    nodes_.finish(records_);
    growWholeSubtrees(sorted, pool);
    std::vector<typename NodeOrder<X, Y, W>::Subtree> subtrees;
    subtrees.reserve(whole_.size());
    for (const WholeSubtree& s : whole_) subtrees.push_back({s.layerNode, s.store, s.root});
    order_ = std::make_unique<NodeOrder<X, Y, W>>(records_, subtrees);
    if (paths_.grownWhole != nullptr) *paths_.grownWhole = whole_.size();
    if (paths_.grownCompact != nullptr) *paths_.grownCompact = compact_ ? whole_.size() : 0;
}

template <class X, class Y, class W>
void Tree<X, Y, W>::growLayers(std::deque<RowList>& queue, Rows& sorted, Pool& pool)
{
    std::uint64_t splits = 0;
    std::size_t allowance = 1;
    std::size_t first = nodes_.first();
    std::vector<unsigned char> taken;
    for (unsigned layer = 0; splits < maxSplits_; ++layer) {
        traceLayer(layer, allowance);
        takeWhole(queue, first, allowance, splits, sorted, taken);
        Candidates candidates = splitLayer(queue, first, allowance, sorted, pool, taken);
        keepWithinBudget(candidates, maxSplits_ - splits);
        addChildren(candidates, queue);
        if (!subtree_) {
            pool.trimCopies(largestNode(queue));
            releaseCachedMemory();
        }
        splits += candidates.count;
        if (candidates.count > 0 && splits < maxSplits_) handDownRows(candidates, queue, first, sorted);
        first += allowance;
        allowance = 2 * candidates.count;
        if (allowance == 0) break;
    }
}

template <class X, class Y, class W>
bool Tree<X, Y, W>::mayTakeWhole(const std::deque<RowList>& queue, std::size_t allowance, std::uint64_t splits) const
{
    if (wholeRows_ == 0 || verbose_ != 0 || nVarToSample_ != nPredictors_) return false;
    if (!task_->allowsParallelSearch()) return false;
    // A node of n rows makes at most n / minLeaf - 1 splits below it (each
    // kid holds a row at least, whatever minLeaf).
    const std::uint64_t leaf = std::max(1u, minLeaf_);
    std::uint64_t most = 0;
    for (std::size_t i = 0; i < allowance; ++i) {
        const std::uint64_t n = queue[i].size() / leaf;
        most += n > 0 ? n - 1 : 0;
    }
    return most <= static_cast<std::uint64_t>(maxSplits_) - splits;
}

template <class X, class Y, class W> std::size_t Tree<X, Y, W>::wholeRowsByRule(std::size_t n) const
{
    if (!compact_) return tuning::kWholeSubtreeRows;
    // One thread has no subtrees to share out: it may take the root whole.
    const std::size_t threads = static_cast<std::size_t>(std::max(1, tbb::this_task_arena::max_concurrency()));
    const std::size_t even = threads == 1 ? n : n / (tuning::kCompactSubtreesPerThread * threads);
    return std::min(std::max(even, tuning::kWholeSubtreeRows), tuning::kCompactSubtreeRows);
}

template <class X, class Y, class W>
void Tree<X, Y, W>::takeWhole(std::deque<RowList>& queue, std::size_t first, std::size_t allowance,
                              std::uint64_t splits, const Rows& sorted, std::vector<unsigned char>& taken)
{
    taken.assign(allowance, 0);
    if (!mayTakeWhole(queue, allowance, splits)) return;
    for (std::size_t i = 0; i < allowance; ++i) {
        if (queue[i].size() > wholeRows_ || !nodes_[first + i].maySplit(minParent_)) continue;
        whole_.push_back(WholeSubtree{static_cast<unsigned>(first + i), std::move(queue[i]),
                                      compact_ ? nullptr : std::make_unique<Rows>(sorted, i)});
        taken[i] = 1;
    }
}

template <class X, class Y, class W> void Tree<X, Y, W>::growWholeSubtrees(const Rows& sorted, Pool& pool)
{
    if (whole_.empty()) return;
    const typename CompactSubtree<X, Y, W>::Settings compact{task_,    y_,           w_,
                                                             &sorted,  nPredictors_, nClasses_,
                                                             minLeaf_, minParent_,   regressionTolerance_};
    // A subtree that fails ends no other one: the first failure is kept, no
    // subtree starts after it, and it reaches the caller once the running
    // ones end. (Failing inside the loop would cancel the others' own
    // parallel passes half done, as if they had ended.)
    std::mutex failed;
    std::exception_ptr failure;
    std::atomic<bool> stop(false);
    auto one = [&](std::size_t k) {
        if (stop.load(std::memory_order_relaxed)) return;
        try {
            tbb::this_task_arena::isolate([&] { growWhole(whole_[k], compact, pool); });
        } catch (...) {
            const std::lock_guard<std::mutex> lock(failed);
            if (!failure) failure = std::current_exception();
            stop.store(true, std::memory_order_relaxed);
        }
    };
    tbb::task_group_context context(tbb::task_group_context::bound);
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, whole_.size(), 1),
        [&](const tbb::blocked_range<std::size_t>& range) {
            for (std::size_t k = range.begin(); k != range.end(); ++k) one(k);
        },
        context);
    // The blocks go as soon as the subtrees are grown.
    compactGrowers_.clear();
    if (failure) std::rethrow_exception(failure);
}

template <class X, class Y, class W>
void Tree<X, Y, W>::growWhole(WholeSubtree& subtree, const typename CompactSubtree<X, Y, W>::Settings& compact,
                              Pool& pool)
{
    Records& store = wholeStores_.local();
    subtree.store = &store;
    subtree.root = store.size();
    if (subtree.sorted == nullptr) {
        compactGrowers_.local().grow(compact, subtree.rows, store);
        RowList().swap(subtree.rows);
        return;
    }
    Tree grower(SubtreeOf{this, &store});
    grower.growFrom(std::move(subtree.rows), *subtree.sorted, pool);
    subtree.sorted.reset();
}

template <class X, class Y, class W> void Tree<X, Y, W>::growFrom(RowList rows, Rows& sorted, Pool& pool)
{
    const unsigned root = store_->size();
    nodes_.numberFrom(root);
    std::deque<RowList> queue;
    queue.push_back(std::move(rows));
    std::vector<std::unique_ptr<Node>> rootLayer;
    rootLayer.push_back(makeNode(queue.front(), static_cast<int>(root), -1));
    nodes_.start(std::move(rootLayer));
    nNodes_ = root + 1;
    growLayers(queue, sorted, pool);
    nodes_.finish(*store_);
}

template <class X, class Y, class W> std::uint64_t Tree<X, Y, W>::recordBytes() const
{
    std::uint64_t bytes = records_.bytes();
    for (const Records& r : wholeStores_) bytes += r.bytes();
    return bytes;
}

template <class X, class Y, class W> void Tree<X, Y, W>::scaleTolerance(const ClassificationTask<Y, W>&, const RowList&)
{
}

template <class X, class Y, class W>
void Tree<X, Y, W>::scaleTolerance(const RegressionTask<Y, W>& task, const RowList& rows)
{
    const W c = task.criterion()->parent(y_, w_, rows);
    regressionTolerance_ = c * regressionTolerance_;
}

template <class X, class Y, class W>
auto Tree<X, Y, W>::splitLayer(std::deque<RowList>& queue, std::size_t first, std::size_t allowance, Rows& sorted,
                               Pool& pool, const std::vector<unsigned char>& taken) -> Candidates
{
    Candidates candidates(allowance);
    splitNodes(queue, first, allowance, candidates.kids, sorted, pool, taken);
    for (std::size_t i = first; i < first + allowance; ++i) addCandidate(candidates, i, candidates.kids[i - first]);
    for (std::size_t i = candidates.count; i < allowance; ++i) KidRows().swap(candidates.kids[i]);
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
    // The kept splits add their children in node order: their ordinals,
    // ascending, in one pass over a flag per candidate.
    std::vector<unsigned char> kept(candidates.count, 0);
    for (auto it = candidates.ranking.begin(); it != keep; ++it) kept[it->first] = 1;
    std::size_t q = 0;
    for (std::size_t c = 0; c < candidates.count; ++c)
        if (kept[c])
            candidates.ranking[q++] = std::make_pair(static_cast<unsigned>(c), nodes_[candidates.nodes[c]].gain_);
    candidates.count = static_cast<std::size_t>(remaining);
}

template <class X, class Y, class W> void Tree<X, Y, W>::addChildren(Candidates& candidates, std::deque<RowList>& queue)
{
    // The children of the kept splits, in node order, take the next free
    // numbers, left then right.
    std::vector<const RowList*> kidRows(2 * candidates.count);
    for (std::size_t q = 0; q < candidates.count; ++q) {
        const unsigned ordinal = candidates.ranking[q].first;
        const unsigned idx = candidates.nodes[ordinal];
        KidRows& kids = candidates.kids[ordinal];
        // A deque keeps its elements in place as it grows.
        queue.push_back(std::move(kids.first));
        kidRows[2 * q] = &queue.back();
        queue.push_back(std::move(kids.second));
        kidRows[2 * q + 1] = &queue.back();
        const unsigned m = nNodes_ + 2 * static_cast<unsigned>(q);
        nodes_[idx].left_ = m;
        nodes_[idx].right_ = m + 1;
    }
    // The layer is final: its records are stored and freed before the next
    // layer's are made.
    nodes_.finish(*store_);
    std::vector<std::unique_ptr<Node>> next = makeChildren(candidates, kidRows);
    nNodes_ += static_cast<unsigned>(next.size());
    nodes_.start(std::move(next));
}

template <class X, class Y, class W>
auto Tree<X, Y, W>::makeNode(const RowList& rows, int id, int parent) const -> std::unique_ptr<Node>
{
    const MatrixView<X> view{x_, nRows_, nPredictors_};
    return std::make_unique<Node>(view, y_, w_, isCategorical_, nClasses_, criteria(), task_, rows, id, parent,
                                  settings_, regressionTolerance_, stream_);
}

template <class X, class Y, class W>
auto Tree<X, Y, W>::makeChildren(const Candidates& candidates, const std::vector<const RowList*>& kidRows) const
    -> std::vector<std::unique_ptr<Node>>
{
    const std::size_t count = kidRows.size();
    std::vector<std::unique_ptr<Node>> kids(count);
    auto make = [&](std::size_t j) {
        const int parent = static_cast<int>(candidates.nodes[candidates.ranking[j / 2].first]);
        kids[j] = makeNode(*kidRows[j], static_cast<int>(nNodes_ + j), parent);
    };
    std::size_t rows = 0;
    for (const RowList* k : kidRows) rows += k->size();
    const bool many = count >= kParallelChildren || rows >= tuning::kParallelWork;
    if (!subtree_ && verbose_ == 0 && count > 1 && many && task_->allowsParallelSearch()) {
        tbb::task_group_context context(tbb::task_group_context::bound);
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, count, count >= kParallelChildren ? 16 : 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t j = range.begin(); j != range.end(); ++j) make(j);
            },
            context);
    } else {
        for (std::size_t j = 0; j < count; ++j) make(j);
    }
    return kids;
}

template <class X, class Y, class W>
void Tree<X, Y, W>::handDownRows(const Candidates& candidates, const std::deque<RowList>& queue, std::size_t first,
                                 Rows& sorted) const
{
    // addChildren put the kept splits' children at the front of the queue,
    // in the order of the ranking's first `count` entries, and numbered them
    // the same way from firstKid on; the parents' records are already stored.
    const std::size_t firstKid = nNodes_ - 2 * candidates.count;
    std::vector<typename Rows::Split> splits(candidates.count);
    for (std::size_t q = 0; q < candidates.count; ++q) {
        const unsigned idx = candidates.nodes[candidates.ranking[q].first];
        // A kid that will not be split needs no rows.
        splits[q] = typename Rows::Split{idx - first, queue[2 * q].size(), queue[2 * q + 1].size(),
                                         nodes_[firstKid + 2 * q].maySplit(minParent_),
                                         nodes_[firstKid + 2 * q + 1].maySplit(minParent_)};
    }
    sorted.nextLayer(splits);
}

template <class X, class Y, class W> std::size_t Tree<X, Y, W>::largestNode(const std::deque<RowList>& queue)
{
    std::size_t most = 0;
    for (const RowList& rows : queue) most = std::max(most, rows.size());
    return most;
}

template <class X, class Y, class W> void Tree<X, Y, W>::traceLayer(unsigned layer, std::size_t allowance) const
{
    if (verbose_ == 0) return;
    kivPrintf("\nProcessing layer %i with maximal number of splits %i...\n", static_cast<int>(layer),
              static_cast<int>(allowance));
}

template <class X, class Y, class W> bool Tree<X, Y, W>::splitsSideBySide(std::size_t allowance) const
{
    if (subtree_ || verbose_ != 0 || allowance < 2) return false;
    return task_->allowsParallelSearch();
}

template <class X, class Y, class W>
void Tree<X, Y, W>::splitNodes(std::deque<RowList>& queue, std::size_t first, std::size_t allowance,
                               std::vector<KidRows>& results, Rows& sorted, Pool& pool,
                               const std::vector<unsigned char>& taken)
{
    const bool sampling = nVarToSample_ != nPredictors_;
    std::vector<unsigned char> go(allowance, 0);
    std::vector<unsigned char> parallelSearch(allowance, 1);
    std::vector<std::vector<unsigned>> selections(sampling ? allowance : 1);
    for (std::size_t i = 0; i < allowance; ++i) {
        bool ps = true;
        std::vector<unsigned>& sel = selections[sampling ? i : 0];
        go[i] = !taken[i] && nodes_[first + i].selectPredictors(minParent_, sel, ps) ? 1 : 0;
        parallelSearch[i] = ps && !subtree_ ? 1 : 0;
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
    auto splitBatch = [&](std::size_t b) {
        for (std::size_t i = batchStart[b]; i < batchStart[b + 1]; ++i) {
            if (verbose_ > 0) kivPrintf("    Splitting node %i...\n", static_cast<int>(first + i));
            if (!go[i]) continue;
            const std::vector<unsigned>& sel = selections[sampling ? i : 0];
            results[i] = nodes_[first + i].splitOn(queue[i], minLeaf_, sel, parallelSearch[i] != 0, sorted, i, pool);
        }
    };
    const std::size_t nBatches = batchStart.size() - 1;
    if (splitsSideBySide(allowance)) {
        tbb::task_group_context context(tbb::task_group_context::bound);
        tbb::parallel_for(
            tbb::blocked_range<std::size_t>(0, nBatches, 1),
            [&](const tbb::blocked_range<std::size_t>& range) {
                for (std::size_t b = range.begin(); b != range.end(); ++b) splitBatch(b);
            },
            context);
    } else {
        for (std::size_t b = 0; b < nBatches; ++b) splitBatch(b);
    }
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(allowance));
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
