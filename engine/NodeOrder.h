// The finished nodes of a tree in the order of the tree arrays. Growth keeps
// them in several stores: the nodes split layer by layer in one, each
// subtree grown whole in a store of the thread that grew it. The arrays
// number the nodes as layer-by-layer growth does, breadth first from the
// root, each node's children left then right: that numbering is made here,
// once growth is done (the subtrees side by side), and every node is read
// through it.
#pragma once

#include "engine/NodeRecords.h"
#include "host/Assert.h"

#include <tbb/parallel_for.h>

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
    // The numbering is made level by level. Each level holds, in the order
    // of a depth-first walk of the layer nodes (left first), the runs of its
    // owners: a layer node alone, or a subtree's nodes of that level, in the
    // subtree's own breadth-first order. Owners never nest, so the walk's
    // order is the order of the level.
    struct Owner {
        std::size_t depth;
        unsigned index; // the layer node (for a subtree: its stand-in)
        int subtree;    // -1: a layer node
    };
    // A subtree's nodes breadth first, level q at [starts[q], starts[q + 1]);
    // its root's depth in the tree, and the number of its first node of
    // each level.
    struct Levels {
        std::vector<unsigned> nodes;
        std::vector<std::size_t> starts;
        std::size_t depth = 0;
        std::vector<std::size_t> first;
    };
    // The stores by number (the layer's first); per layer node, 1 + the
    // subtree standing in for it, or 0; each subtree's store number.
    std::vector<unsigned> standIns(const Records& layer, const std::vector<Subtree>& subtrees,
                                   std::vector<unsigned>& storeOf);
    static std::vector<Owner> ownersInOrder(const Records& layer, const std::vector<unsigned>& standsFor);
    static Levels levelsOf(const Records& store, unsigned root);
    // Places every owner in its levels: each subtree's first numbers, and
    // the number of every layer node the order holds and of every stand-in
    // (its subtree root's). Returns the number of nodes.
    static std::size_t place(const Records& layer, const std::vector<Owner>& owners, std::vector<Levels>& levels,
                             std::vector<unsigned>& number);
    // The layer nodes' entries, and each subtree's, side by side.
    void numberLayerNodes(const Records& layer, const std::vector<Owner>& owners, const std::vector<unsigned>& number);
    void numberSubtree(const Levels& v, const Records& store, unsigned storeNumber);
    // Node n's kids are numbered left and left + 1.
    void link(unsigned n, unsigned left);

    std::vector<const Records*> stores_;
    std::vector<Ref> order_;
    std::vector<unsigned> left_;
    std::vector<int> parent_;
};

template <class X, class Y, class W>
NodeOrder<X, Y, W>::NodeOrder(const Records& layer, const std::vector<Subtree>& subtrees)
{
    std::vector<unsigned> storeOf;
    const std::vector<unsigned> standsFor = standIns(layer, subtrees, storeOf);
    const std::vector<Owner> owners = ownersInOrder(layer, standsFor);
    std::vector<Levels> levels(subtrees.size());
    tbb::parallel_for(std::size_t(0), subtrees.size(),
                      [&](std::size_t k) { levels[k] = levelsOf(*subtrees[k].store, subtrees[k].root); });

    std::vector<unsigned> number;
    const std::size_t total = place(layer, owners, levels, number);
    order_.resize(total);
    left_.assign(total, 0);
    parent_.assign(total, -1);
    numberLayerNodes(layer, owners, number);
    tbb::parallel_for(std::size_t(0), subtrees.size(),
                      [&](std::size_t k) { numberSubtree(levels[k], *subtrees[k].store, storeOf[k]); });
}

template <class X, class Y, class W>
std::size_t NodeOrder<X, Y, W>::place(const Records& layer, const std::vector<Owner>& owners,
                                      std::vector<Levels>& levels, std::vector<unsigned>& number)
{
    // Each owner's place within each of its levels, in owner order.
    std::vector<std::size_t> count;
    auto claim = [&count](std::size_t level, std::size_t n) {
        if (count.size() <= level) count.resize(level + 1, 0);
        const std::size_t at = count[level];
        count[level] += n;
        return at;
    };
    std::vector<std::size_t> layerAt(layer.size(), 0);
    for (const Owner& o : owners) {
        if (o.subtree < 0) {
            layerAt[o.index] = claim(o.depth, 1);
            continue;
        }
        Levels& v = levels[static_cast<std::size_t>(o.subtree)];
        v.depth = o.depth;
        for (std::size_t q = 0; q + 1 < v.starts.size(); ++q)
            v.first.push_back(claim(o.depth + q, v.starts[q + 1] - v.starts[q]));
    }
    // Where each level starts; then the places as numbers.
    std::vector<std::size_t> base(count.size() + 1, 0);
    for (std::size_t level = 0; level < count.size(); ++level) base[level + 1] = base[level] + count[level];
    number.assign(layer.size(), 0);
    for (const Owner& o : owners) {
        if (o.subtree < 0) {
            number[o.index] = static_cast<unsigned>(base[o.depth] + layerAt[o.index]);
            continue;
        }
        Levels& v = levels[static_cast<std::size_t>(o.subtree)];
        for (std::size_t q = 0; q < v.first.size(); ++q) v.first[q] += base[v.depth + q];
        number[o.index] = static_cast<unsigned>(v.first[0]);
    }
    return base.back();
}

template <class X, class Y, class W>
void NodeOrder<X, Y, W>::numberLayerNodes(const Records& layer, const std::vector<Owner>& owners,
                                          const std::vector<unsigned>& number)
{
    for (const Owner& o : owners) {
        if (o.subtree >= 0) continue;
        const unsigned n = number[o.index];
        order_[n] = Ref{0, o.index};
        const unsigned l = layer.left()[o.index];
        if (l == 0) continue;
        ZT_ASSERT(number[l + 1] == number[l] + 1);
        link(n, number[l]);
    }
}

template <class X, class Y, class W>
void NodeOrder<X, Y, W>::numberSubtree(const Levels& v, const Records& store, unsigned storeNumber)
{
    // Placed: its stand-in was met by the walk.
    ZT_ASSERT(v.first.size() + 1 == v.starts.size());
    for (std::size_t q = 0; q + 1 < v.starts.size(); ++q) {
        // A level's split nodes have their kids side by side, in turn, on
        // the next level.
        std::size_t kids = 0;
        for (std::size_t p = v.starts[q]; p < v.starts[q + 1]; ++p) {
            const unsigned n = static_cast<unsigned>(v.first[q] + (p - v.starts[q]));
            order_[n] = Ref{storeNumber, v.nodes[p]};
            if (store.left()[v.nodes[p]] == 0) continue;
            link(n, static_cast<unsigned>(v.first[q + 1] + kids));
            kids += 2;
        }
    }
}

template <class X, class Y, class W>
std::vector<unsigned> NodeOrder<X, Y, W>::standIns(const Records& layer, const std::vector<Subtree>& subtrees,
                                                   std::vector<unsigned>& storeOf)
{
    stores_.push_back(&layer);
    std::vector<unsigned> standsFor(layer.size(), 0);
    storeOf.resize(subtrees.size());
    for (std::size_t k = 0; k < subtrees.size(); ++k) {
        const Subtree& s = subtrees[k];
        unsigned store = 0;
        while (store < stores_.size() && stores_[store] != s.store) ++store;
        if (store == stores_.size()) stores_.push_back(s.store);
        ZT_ASSERT(s.layerNode < layer.size() && standsFor[s.layerNode] == 0);
        standsFor[s.layerNode] = static_cast<unsigned>(k + 1);
        storeOf[k] = store;
    }
    return standsFor;
}

template <class X, class Y, class W>
auto NodeOrder<X, Y, W>::ownersInOrder(const Records& layer, const std::vector<unsigned>& standsFor)
    -> std::vector<Owner>
{
    std::vector<Owner> owners;
    std::vector<Owner> pending{Owner{0, 0, -1}};
    while (!pending.empty()) {
        Owner o = pending.back();
        pending.pop_back();
        o.subtree = static_cast<int>(standsFor[o.index]) - 1;
        owners.push_back(o);
        const unsigned l = o.subtree < 0 ? layer.left()[o.index] : 0;
        if (l == 0) continue;
        pending.push_back(Owner{o.depth + 1, l + 1, -1});
        pending.push_back(Owner{o.depth + 1, l, -1});
    }
    return owners;
}

template <class X, class Y, class W> auto NodeOrder<X, Y, W>::levelsOf(const Records& store, unsigned root) -> Levels
{
    Levels v;
    v.nodes.push_back(root);
    v.starts.push_back(0);
    std::size_t begin = 0;
    std::size_t end = 1;
    while (begin < end) {
        v.starts.push_back(end);
        for (std::size_t p = begin; p < end; ++p) {
            const unsigned l = store.left()[v.nodes[p]];
            if (l == 0) continue;
            v.nodes.push_back(l);
            v.nodes.push_back(l + 1);
        }
        begin = end;
        end = v.nodes.size();
    }
    return v;
}

template <class X, class Y, class W> void NodeOrder<X, Y, W>::link(unsigned n, unsigned left)
{
    left_[n] = left;
    parent_[left] = static_cast<int>(n);
    parent_[left + 1] = static_cast<int>(n);
}

} // namespace zezirodatree
