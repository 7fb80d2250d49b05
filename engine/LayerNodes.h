// The working records of the nodes of one layer, addressed by their index in
// the whole tree. Only the layer being split is held as full node records:
// once its splits are final, its records go to the finished tree's compact
// store and are freed, before the next layer's records are made.
#pragma once

#include "engine/NodeRecords.h"
#include "engine/TreeNode.h"
#include "host/Assert.h"

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class LayerNodes {
public:
    using Node = TreeNode<X, Y, W>;

    // Index of the layer's first node, and the number of its nodes.
    std::size_t first() const { return first_; }
    std::size_t size() const { return nodes_.size(); }

    Node& operator[](std::size_t index)
    {
        ZT_ASSERT(index >= first_ && index - first_ < nodes_.size());
        return *nodes_[index - first_];
    }
    const Node& operator[](std::size_t index) const
    {
        ZT_ASSERT(index >= first_ && index - first_ < nodes_.size());
        return *nodes_[index - first_];
    }

    // The records of the layer, in index order, to `records` (which holds
    // every node before them); each is freed once stored. The next layer
    // starts after them.
    void finish(NodeRecords<X, Y, W>& records);

    // Makes `layer` the current layer; the one before must be finished.
    void start(std::vector<std::unique_ptr<Node>> layer);

    // Nodes are numbered from `first` on, none started yet: a subtree's
    // nodes follow those its store holds already.
    void numberFrom(std::size_t first)
    {
        ZT_ASSERT(nodes_.empty());
        first_ = first;
    }

private:
    std::size_t first_ = 0;
    std::vector<std::unique_ptr<Node>> nodes_;
};

template <class X, class Y, class W> void LayerNodes<X, Y, W>::finish(NodeRecords<X, Y, W>& records)
{
    ZT_ASSERT(records.size() == first_);
    for (std::unique_ptr<Node>& node : nodes_) {
        records.append(*node);
        node.reset();
    }
    first_ += nodes_.size();
    std::vector<std::unique_ptr<Node>>().swap(nodes_);
}

template <class X, class Y, class W> void LayerNodes<X, Y, W>::start(std::vector<std::unique_ptr<Node>> layer)
{
    ZT_ASSERT(nodes_.empty());
    nodes_ = std::move(layer);
}

// Compiled once, in LayerNodes.cpp, for every element-type combination.
extern template class LayerNodes<float, float, float>;
extern template class LayerNodes<float, float, double>;
extern template class LayerNodes<float, double, float>;
extern template class LayerNodes<float, double, double>;
extern template class LayerNodes<double, float, float>;
extern template class LayerNodes<double, float, double>;
extern template class LayerNodes<double, double, float>;
extern template class LayerNodes<double, double, double>;

} // namespace zezirodatree
