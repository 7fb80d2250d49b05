// The finished nodes of a tree, by index: only what the tree arrays report,
// one column per field. Category lists and surrogate splits are kept only for
// the nodes that have them, so a node without either costs a few scalars and,
// in classification, its K class counts and probabilities (a regression
// node's are its row count and 1, which need no record).
#pragma once

#include "engine/NodeColumn.h"
#include "engine/TreeNode.h"
#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/SplitTask.h"
#include "host/Assert.h"

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class NodeRecords {
public:
    using Node = TreeNode<X, Y, W>;
    using Range = std::pair<std::uint64_t, std::uint64_t>;

    NodeRecords();

    // What a node without level lists or surrogate splits reports: its
    // scalars and, in classification, its K class counts and probabilities.
    struct PlainNode {
        unsigned left;
        int parent;
        int cutVar;
        unsigned nObs;
        X cutPoint;
        W nodeFit;
        W nodeProb;
        W risk;
        W gain;
        bool hasUnassignedMissing;
        const Y* classCounts;
        const W* classProb;
    };

    // Appends the node whose index is size(); its split is final.
    void append(const Node& node);
    void append(const PlainNode& node, const SplitTask<Y, W>& task, unsigned nClasses);

    // Number of nodes appended.
    unsigned size() const { return size_; }

    // Per node. The right child, when there is one, is left + 1.
    const NodeColumn<unsigned>& left() const { return left_; }
    const NodeColumn<int>& parent() const { return parent_; }
    const NodeColumn<int>& cutVar() const { return cutVar_; }
    const NodeColumn<unsigned>& nObs() const { return nObs_; }
    const NodeColumn<X>& cutPoint() const { return cutPoint_; }
    const NodeColumn<W>& nodeFit() const { return nodeFit_; }
    const NodeColumn<W>& nodeProb() const { return nodeProb_; }
    const NodeColumn<W>& risk() const { return risk_; }
    const NodeColumn<W>& gain() const { return gain_; }
    const NodeColumn<unsigned char>& hasUnassignedMissing() const { return hasUnassignedMissing_; }
    // K values per node, node after node; empty in regression.
    const NodeColumn<Y>& classCounts() const { return classCounts_; }
    const NodeColumn<W>& classProb() const { return classProb_; }

    // The nodes split on a categorical predictor, in index order: the i-th
    // one's index and its two level lists; the i of a node, or -1 for a
    // node with no level lists.
    std::size_t categoricalCount() const { return static_cast<std::size_t>(categoricalNodes_.size()); }
    unsigned categoricalNode(std::size_t i) const { return categoricalNodes_[i]; }
    void categories(std::size_t i, std::vector<X>& left, std::vector<X>& right) const;
    std::int64_t categoricalOf(unsigned node) const { return find(categoricalNodes_, node); }

    // The nodes that keep surrogate splits, in index order: the i-th one's
    // index and the range of its entries in the per-surrogate columns, in
    // rank order.
    std::size_t surrogateNodeCount() const { return static_cast<std::size_t>(surrogateNodes_.size()); }
    unsigned surrogateNode(std::size_t i) const { return surrogateNodes_[i]; }
    Range surrogateEntries(std::size_t i) const { return Range(surrogateStarts_[i], surrogateStarts_[i + 1]); }
    // The i of a node, or -1 for a node without surrogates.
    std::int64_t surrogatesOf(unsigned node) const { return find(surrogateNodes_, node); }
    const NodeColumn<unsigned>& surrogatePredictors() const { return surrogatePredictors_; }
    const NodeColumn<X>& surrogateCutPoints() const { return surrogateCutPoints_; }
    const NodeColumn<int>& surrogateDirections() const { return surrogateDirections_; }
    const NodeColumn<W>& surrogateGains() const { return surrogateGains_; }
    const NodeColumn<W>& surrogateAssociations() const { return surrogateAssociations_; }
    // The level lists of one surrogate entry (both empty for a numeric one).
    void surrogateLevels(std::uint64_t entry, std::vector<X>& left, std::vector<X>& right) const;

    // Heap bytes held by all columns.
    std::uint64_t bytes() const;

private:
    unsigned size_ = 0;
    NodeColumn<unsigned> left_;
    NodeColumn<int> parent_;
    NodeColumn<int> cutVar_;
    NodeColumn<unsigned> nObs_;
    NodeColumn<X> cutPoint_;
    NodeColumn<W> nodeFit_;
    NodeColumn<W> nodeProb_;
    NodeColumn<W> risk_;
    NodeColumn<W> gain_;
    NodeColumn<unsigned char> hasUnassignedMissing_;
    NodeColumn<Y> classCounts_;
    NodeColumn<W> classProb_;

    // Node i's left list is levels [starts[2i], starts[2i+1]), its right
    // list [starts[2i+1], starts[2i+2]).
    NodeColumn<unsigned> categoricalNodes_;
    NodeColumn<std::uint64_t> categoryStarts_;
    NodeColumn<X> categoryLevels_;

    // Node i's entries are [starts[i], starts[i+1]); entry e's level lists
    // are laid out as the category lists above, by entry.
    NodeColumn<unsigned> surrogateNodes_;
    NodeColumn<std::uint64_t> surrogateStarts_;
    NodeColumn<unsigned> surrogatePredictors_;
    NodeColumn<X> surrogateCutPoints_;
    NodeColumn<int> surrogateDirections_;
    NodeColumn<W> surrogateGains_;
    NodeColumn<W> surrogateAssociations_;
    NodeColumn<std::uint64_t> surrogateLevelStarts_;
    NodeColumn<X> surrogateLevels_;

    template <class V> static void appendAll(NodeColumn<typename V::value_type>& column, const V& values);
    // The position of `node` in an ascending column of node indices, or -1.
    static std::int64_t find(const NodeColumn<unsigned>& nodes, unsigned node)
    {
        std::uint64_t lo = 0;
        std::uint64_t hi = nodes.size();
        while (lo < hi) {
            const std::uint64_t mid = lo + (hi - lo) / 2;
            if (nodes[mid] < node)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo < nodes.size() && nodes[lo] == node ? static_cast<std::int64_t>(lo) : -1;
    }
    void appendPerClass(const ClassificationTask<Y, W>&, const PlainNode& node, unsigned nClasses)
    {
        for (unsigned k = 0; k < nClasses; ++k) classCounts_.push_back(node.classCounts[k]);
        for (unsigned k = 0; k < nClasses; ++k) classProb_.push_back(node.classProb[k]);
    }
    void appendPerClass(const RegressionTask<Y, W>&, const PlainNode&, unsigned) {}
    static void appendLevels(NodeColumn<std::uint64_t>& starts, NodeColumn<X>& levels, const std::vector<X>& left,
                             const std::vector<X>& right);
    static void readLevels(const NodeColumn<std::uint64_t>& starts, const NodeColumn<X>& levels, std::uint64_t i,
                           std::vector<X>& left, std::vector<X>& right);
};

template <class X, class Y, class W> NodeRecords<X, Y, W>::NodeRecords()
{
    categoryStarts_.push_back(0);
    surrogateStarts_.push_back(0);
    surrogateLevelStarts_.push_back(0);
}

template <class X, class Y, class W> void NodeRecords<X, Y, W>::append(const Node& node)
{
    ZT_ASSERT(node.id_ == static_cast<int>(size_));
    ZT_ASSERT(node.right_ == (node.left_ == 0 ? 0u : node.left_ + 1));
    if (node.splitsByLevels()) {
        categoricalNodes_.push_back(size_);
        appendLevels(categoryStarts_, categoryLevels_, node.leftCategories_, node.rightCategories_);
    }

    const SurrogateSplits<X, Y, W>& s = node.surrogates_;
    if (!s.predictors_.empty()) {
        ZT_ASSERT(s.cutPoints_.size() == s.predictors_.size() && s.levelSets_.size() == s.predictors_.size() &&
                  s.directions_.size() == s.predictors_.size() && s.gains_.size() == s.predictors_.size() &&
                  s.associations_.size() == s.predictors_.size());
        surrogateNodes_.push_back(size_);
        appendAll(surrogatePredictors_, s.predictors_);
        appendAll(surrogateCutPoints_, s.cutPoints_);
        appendAll(surrogateDirections_, s.directions_);
        appendAll(surrogateGains_, s.gains_);
        appendAll(surrogateAssociations_, s.associations_);
        for (const auto& sets : s.levelSets_)
            appendLevels(surrogateLevelStarts_, surrogateLevels_, sets.first, sets.second);
        surrogateStarts_.push_back(surrogatePredictors_.size());
    }

    ZT_ASSERT(node.classCounts_.size() == node.classProb_.size());
    const PlainNode plain{node.left_,
                          node.parent_,
                          node.cutVar_,
                          node.nObs_,
                          node.cutPoint_,
                          node.nodeFit_,
                          node.nodeProb_,
                          node.risk_,
                          node.gain_,
                          node.hasUnassignedMissing_,
                          node.classCounts_.data(),
                          node.classProb_.data()};
    append(plain, *node.task_, static_cast<unsigned>(node.classProb_.size()));
}

template <class X, class Y, class W>
void NodeRecords<X, Y, W>::append(const PlainNode& node, const SplitTask<Y, W>& task, unsigned nClasses)
{
    left_.push_back(node.left);
    parent_.push_back(node.parent);
    cutVar_.push_back(node.cutVar);
    nObs_.push_back(node.nObs);
    cutPoint_.push_back(node.cutPoint);
    nodeFit_.push_back(node.nodeFit);
    nodeProb_.push_back(node.nodeProb);
    risk_.push_back(node.risk);
    gain_.push_back(node.gain);
    hasUnassignedMissing_.push_back(node.hasUnassignedMissing ? 1 : 0);
    withTask(task, [&](const auto& t) { appendPerClass(t, node, nClasses); });
    ++size_;
}

template <class X, class Y, class W>
void NodeRecords<X, Y, W>::categories(std::size_t i, std::vector<X>& left, std::vector<X>& right) const
{
    readLevels(categoryStarts_, categoryLevels_, 2 * static_cast<std::uint64_t>(i), left, right);
}

template <class X, class Y, class W>
void NodeRecords<X, Y, W>::surrogateLevels(std::uint64_t entry, std::vector<X>& left, std::vector<X>& right) const
{
    readLevels(surrogateLevelStarts_, surrogateLevels_, 2 * entry, left, right);
}

template <class X, class Y, class W> std::uint64_t NodeRecords<X, Y, W>::bytes() const
{
    return left_.bytes() + parent_.bytes() + cutVar_.bytes() + nObs_.bytes() + cutPoint_.bytes() + nodeFit_.bytes() +
           nodeProb_.bytes() + risk_.bytes() + gain_.bytes() + hasUnassignedMissing_.bytes() + classCounts_.bytes() +
           classProb_.bytes() + categoricalNodes_.bytes() + categoryStarts_.bytes() + categoryLevels_.bytes() +
           surrogateNodes_.bytes() + surrogateStarts_.bytes() + surrogatePredictors_.bytes() +
           surrogateCutPoints_.bytes() + surrogateDirections_.bytes() + surrogateGains_.bytes() +
           surrogateAssociations_.bytes() + surrogateLevelStarts_.bytes() + surrogateLevels_.bytes();
}

template <class X, class Y, class W>
template <class V>
void NodeRecords<X, Y, W>::appendAll(NodeColumn<typename V::value_type>& column, const V& values)
{
    for (const auto& v : values) column.push_back(v);
}

template <class X, class Y, class W>
void NodeRecords<X, Y, W>::appendLevels(NodeColumn<std::uint64_t>& starts, NodeColumn<X>& levels,
                                        const std::vector<X>& left, const std::vector<X>& right)
{
    appendAll(levels, left);
    starts.push_back(levels.size());
    appendAll(levels, right);
    starts.push_back(levels.size());
}

template <class X, class Y, class W>
void NodeRecords<X, Y, W>::readLevels(const NodeColumn<std::uint64_t>& starts, const NodeColumn<X>& levels,
                                      std::uint64_t i, std::vector<X>& left, std::vector<X>& right)
{
    levels.copyRange(starts[i], starts[i + 1], left);
    levels.copyRange(starts[i + 1], starts[i + 2], right);
}

// Compiled once, in NodeRecords.cpp, for every element-type combination.
extern template class NodeRecords<float, float, float>;
extern template class NodeRecords<float, float, double>;
extern template class NodeRecords<float, double, float>;
extern template class NodeRecords<float, double, double>;
extern template class NodeRecords<double, float, float>;
extern template class NodeRecords<double, float, double>;
extern template class NodeRecords<double, double, float>;
extern template class NodeRecords<double, double, double>;

} // namespace zezirodatree
