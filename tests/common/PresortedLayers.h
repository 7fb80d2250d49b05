// Random data and random layers of presorted rows for the tests of the row
// handling: predictors of several kinds (continuous, coarse with many ties,
// binary, constant, signed zeros), missing values, root rows with or without
// repeats, and kids drawn at random (a row goes left, right or nowhere; the
// copies of a row go together).
#pragma once

#include "engine/criteria/MatrixView.h"
#include "engine/criteria/RowList.h"
#include "splits/numeric/PresortedRows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <vector>

namespace zt_test {

struct PresortedData {
    unsigned nObs = 0;
    unsigned nPred = 0;
    std::vector<double> x; // column-major
    zezirodatree::RowList rootRows;
};

// repeats: 0 every row once in order, 1 a shuffled subset, 2 drawn with
// repeats (a bootstrap sample), 3 every row once and a few twice, shuffled.
inline PresortedData randomPresortedData(std::mt19937& gen, unsigned nObs, unsigned nPred, double missingRate,
                                         int repeats)
{
    PresortedData d;
    d.nObs = nObs;
    d.nPred = nPred;
    d.x.resize(static_cast<std::size_t>(nObs) * nPred);
    std::uniform_real_distribution<double> u(0, 1);
    for (unsigned j = 0; j < nPred; ++j) {
        const unsigned kind = j % 5;
        for (unsigned i = 0; i < nObs; ++i) {
            double v = 0;
            switch (kind) {
            case 0: v = std::floor(u(gen) * 100000) / 7; break;
            case 1: v = static_cast<double>(gen() % 6); break;
            case 2: v = static_cast<double>(gen() % 2); break;
            case 3: v = 2.5; break;
            default: v = gen() % 3 == 0 ? (gen() % 2 == 0 ? -0.0 : 0.0) : static_cast<double>(gen() % 40) - 20; break;
            }
            if (u(gen) < missingRate) v = std::numeric_limits<double>::quiet_NaN();
            d.x[static_cast<std::size_t>(nObs) * j + i] = v;
        }
    }
    for (unsigned i = 0; i < nObs; ++i) d.rootRows.push_back(i);
    if (repeats == 1) {
        std::shuffle(d.rootRows.begin(), d.rootRows.end(), gen);
        d.rootRows.resize(nObs * 2 / 3 + 1);
    } else if (repeats == 2) {
        for (unsigned& r : d.rootRows) r = static_cast<unsigned>(gen() % nObs);
    } else if (repeats == 3) {
        for (unsigned i = 0; i < nObs / 20 + 1; ++i) d.rootRows.push_back(static_cast<unsigned>(gen() % nObs));
        std::shuffle(d.rootRows.begin(), d.rootRows.end(), gen);
    }
    return d;
}

// The values of X (float or double) of the data.
template <class X> std::vector<X> valuesAs(const PresortedData& d) { return std::vector<X>(d.x.begin(), d.x.end()); }

// One node of a layer: its rows in node order, its parent's place in the
// layer before, and whether the store was asked to keep its rows.
struct LayerNode {
    zezirodatree::RowList rows;
    std::size_t parent = 0;
    bool kept = true;
};

// Draws the kids of every node of the current layer at random (some nodes
// are not split), marks them in the store, and makes them the next layer.
// Returns the kids' row lists in the store's new node order; each kid's rows
// are shuffled, as a split leaves them in an order of its own. A few kids
// are not kept (as kids that will not be split), and only a kept node of
// the current layer is split.
template <class X>
std::vector<LayerNode> randomNextLayer(std::mt19937& gen, zezirodatree::PresortedRows<X>& store,
                                       const std::vector<LayerNode>& layer, unsigned nObs)
{
    using Rows = zezirodatree::PresortedRows<X>;
    std::vector<typename Rows::Split> splits;
    std::vector<LayerNode> next;
    std::vector<int> side(nObs, -1);
    for (std::size_t k = 0; k < layer.size(); ++k) {
        if (!layer[k].kept || gen() % 5 == 0) continue; // not split: its rows drop out
        const unsigned dropRate = gen() % 4;            // share of rows in neither kid, out of 16
        for (unsigned r : layer[k].rows) side[r] = -1;
        for (unsigned r : layer[k].rows)
            if (side[r] == -1) side[r] = gen() % 16 < dropRate ? 2 : static_cast<int>(gen() % 2);
        LayerNode left, right;
        left.parent = k;
        right.parent = k;
        for (unsigned r : layer[k].rows) {
            if (side[r] == 0) left.rows.push_back(r);
            if (side[r] == 1) right.rows.push_back(r);
        }
        std::shuffle(left.rows.begin(), left.rows.end(), gen);
        std::shuffle(right.rows.begin(), right.rows.end(), gen);
        store.mark(left.rows.data(), left.rows.data() + left.rows.size(), true);
        store.mark(right.rows.data(), right.rows.data() + right.rows.size(), false);
        left.kept = gen() % 6 != 0;
        right.kept = gen() % 6 != 0;
        splits.push_back(typename Rows::Split{k, left.rows.size(), right.rows.size(), left.kept, right.kept});
        next.push_back(std::move(left));
        next.push_back(std::move(right));
    }
    store.nextLayer(splits);
    return next;
}

} // namespace zt_test
