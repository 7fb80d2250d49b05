// The finished nodes of a tree in the order of the tree arrays. Growth keeps
// them in several stores: the nodes split layer by layer in one, each
// subtree grown whole in a store of the thread that grew it. The arrays
// number the nodes as layer-by-layer growth does, breadth first from the
// root, each node's children left then right: that numbering is made here,
// once growth is done, and every node is read through it.
#pragma once

#include "engine/NodeRecords.h"
#include "host/Assert.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class NodeOrder {
public:
    using Records = NodeRecords<X, Y, W>;

    // A node: its store and its index there.
    struct Ref {
        unsigned store;
        unsigned index;
    };

    // A subtree grown whole: the layer node it stands in for (a leaf in the
    // layer store) and where its nodes lie, root first.
    struct Subtree {
        unsigned layerNode;
        const Records* store;
        unsigned root;
    };

    // layer: the layer store, whose node 0 is the root.
    NodeOrder(const Records& layer, const std::vector<Subtree>& subtrees);

    std::size_t size() const { return order_.size(); }
    // The store and index of the node numbered n.
    const Records& store(std::size_t n) const { return *stores_[order_[n].store]; }
    unsigned index(std::size_t n) const { return order_[n].index; }
    // The numbers of node n's left child (the right one follows it), 0
    // for a leaf, and of its parent, -1 for the root.
    unsigned left(std::size_t n) const { return left_[n]; }
    int parent(std::size_t n) const { return parent_[n]; }

    // Every store, the layer store first.
    const std::vector<const Records*>& stores() const { return stores_; }

private:
    std::vector<const Records*> stores_;
    std::vector<Ref> order_;
    std::vector<unsigned> left_;
    std::vector<int> parent_;
};

template <class X, class Y, class W>
NodeOrder<X, Y, W>::NodeOrder(const Records& layer, const std::vector<Subtree>& subtrees)
{
    stores_.push_back(&layer);
    // Which layer nodes stand for a subtree, and the stores by number.
    std::vector<unsigned> standsFor(layer.size(), 0);
    std::vector<Ref> roots(subtrees.size() + 1);
    for (std::size_t k = 0; k < subtrees.size(); ++k) {
        const Subtree& s = subtrees[k];
        unsigned store = 0;
        while (store < stores_.size() && stores_[store] != s.store) ++store;
        if (store == stores_.size()) stores_.push_back(s.store);
        ZT_ASSERT(s.layerNode < layer.size());
        standsFor[s.layerNode] = static_cast<unsigned>(k + 1);
        roots[k + 1] = Ref{store, s.root};
    }
    // Breadth first from the root: the order itself is the queue, each
    // node's number its place in it, and its children join it left then
    // right.
    std::size_t total = 0;
    for (const Records* r : stores_) total += r->size();
    order_.reserve(total);
    left_.reserve(total);
    parent_.reserve(total);
    auto resolve = [&](Ref r) {
        if (r.store == 0 && standsFor[r.index] != 0) return roots[standsFor[r.index]];
        return r;
    };
    order_.push_back(resolve(Ref{0, 0}));
    parent_.push_back(-1);
    for (std::size_t n = 0; n < order_.size(); ++n) {
        const Ref r = order_[n];
        const unsigned l = stores_[r.store]->left()[r.index];
        if (l == 0) {
            left_.push_back(0);
            continue;
        }
        left_.push_back(static_cast<unsigned>(order_.size()));
        order_.push_back(resolve(Ref{r.store, l}));
        order_.push_back(resolve(Ref{r.store, l + 1}));
        parent_.push_back(static_cast<int>(n));
        parent_.push_back(static_cast<int>(n));
    }
}

} // namespace zezirodatree
