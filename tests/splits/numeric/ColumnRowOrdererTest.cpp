// The rows a node's columns see through the presorted rows, layer after
// layer, against the per-node removal of missing values and sort of the
// node's own rows (ColumnNaNRemover, ColumnSorter): the same present rows in
// the same order (equal values in node order, node order for a node too
// small to split, the partial order of large leaves) and the same missing
// rows, for repeated rows too. Afterwards the stretches are back in value
// order for the next pass.
#include "common/PresortedLayers.h"
#include "splits/numeric/ColumnNaNRemover.h"
#include "splits/numeric/ColumnRowOrderer.h"
#include "splits/numeric/ColumnSorter.h"

#include <gtest/gtest.h>
#include <tbb/concurrent_vector.h>
#include <tbb/enumerable_thread_specific.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace zezirodatree {
namespace {

using zt_test::LayerNode;

struct OrderCase {
    unsigned minLeaf;
    bool surrogatesOn;
    bool keepInert;
};

// What an ordering hands to the search's copies: the place of each row in
// the order, its position among the node's rows, and its value.
template <class X> struct RecordedValues {
    std::vector<std::size_t>* places;
    std::vector<std::size_t>* positions;
    std::vector<X>* values;
    void put(std::size_t place, std::size_t position, X value) const
    {
        places->push_back(place);
        positions->push_back(position);
        values->push_back(value);
    }
};

template <class X> bool sameBits(X a, X b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Ordering an ordered stretch again, with values taken on the way, leaves the
// same order; values taken cover every present row once, and each is the
// row's own value, bit for bit (-0 too).
template <class X>
void expectSameOrderWithValues(const ColumnRowOrderer<X>& orderer, unsigned j, const RowList& nodeRows,
                               const std::vector<X>& x, unsigned nObs)
{
    PresortedRows<X>& store = *orderer.store_;
    const std::size_t node = orderer.node_;
    const unsigned* s = store.rows(j, node);
    const RowList before(s, s + store.nodeSize(node));
    std::vector<std::size_t> places, positions;
    std::vector<X> values;
    const RecordedValues<X> sink{&places, &positions, &values};
    const bool took = orderer.order(j, &sink);
    ASSERT_EQ(RowList(s, s + store.nodeSize(node)), before);
    if (!took) return;
    const std::size_t np = store.presentCount(j, node);
    ASSERT_EQ(places.size(), np);
    std::vector<char> seen(np, 0);
    const X* col = x.data() + static_cast<std::size_t>(nObs) * j;
    for (std::size_t k = 0; k < places.size(); ++k) {
        ASSERT_LT(places[k], np);
        EXPECT_EQ(seen[places[k]]++, 0);
        ASSERT_LT(positions[k], nodeRows.size());
        const unsigned r = nodeRows[positions[k]];
        EXPECT_EQ(s[places[k]], r);
        EXPECT_TRUE(sameBits(values[k], col[r]));
    }
}

template <class X> void runCase(const OrderCase& c, unsigned seed)
{
    std::mt19937 gen(seed);
    const unsigned nObs = (c.minLeaf >= 100 ? 300 : 20) + gen() % 400;
    const unsigned nPred = 1 + gen() % 7;
    const int repeats = static_cast<int>(gen() % 4);
    const zt_test::PresortedData d = zt_test::randomPresortedData(gen, nObs, nPred, (gen() % 3) * 0.1, repeats);
    const std::vector<X> x = zt_test::valuesAs<X>(d);
    const MatrixView<X> view{x.data(), nObs, nPred};
    std::unique_ptr<bool[]> categorical(new bool[nPred]);
    for (unsigned j = 0; j < nPred; ++j) categorical[j] = gen() % 3 == 0;
    SCOPED_TRACE("seed " + std::to_string(seed) + " N " + std::to_string(nObs) + " D " + std::to_string(nPred) +
                 " repeats " + std::to_string(repeats) + " minLeaf " + std::to_string(c.minLeaf));

    PresortedRows<X> store(view, d.rootRows, c.minLeaf, c.keepInert);
    tbb::enumerable_thread_specific<typename ColumnRowOrderer<X>::Scratch> scratch;
    std::vector<LayerNode> layer(1);
    layer[0].rows = d.rootRows;
    for (int depth = 0; depth < 4 && !layer.empty(); ++depth) {
        for (std::size_t node = 0; node < layer.size(); ++node) {
            if (!layer[node].kept) continue;
            const RowList& rows = layer[node].rows;
            std::vector<RowRange> present(nPred);
            std::vector<RowSpan> missing(nPred);
            std::vector<unsigned char> made(nPred, 9);
            std::vector<RowList> replaced(nPred);
            store.setPositions(rows);
            const ColumnRowOrderer<X> orderer{&store,   node,     &rows, categorical.get(), c.surrogatesOn,
                                              &present, &missing, &made, &replaced,         &scratch};
            for (unsigned j = 0; j < nPred; ++j) {
                SCOPED_TRACE("layer " + std::to_string(depth) + " node " + std::to_string(node) + " predictor " +
                             std::to_string(j));
                orderer(j);
                const bool inert = (store.flags(node, j) & PresortedRows<X>::kInert) != 0;
                ASSERT_EQ(made[j], c.keepInert || !inert ? 1 : 0);
                if (made[j] == 0) continue;

                tbb::concurrent_vector<RowList> refPresent(nPred), refMissing(nPred);
                ColumnNaNRemover<X>{&view, &rows, &refPresent, &refMissing}(j);
                ColumnSorter<X>{&view, c.minLeaf, categorical.get(), c.surrogatesOn, &refPresent}(j);
                EXPECT_EQ(RowList(present[j].begin(), present[j].end()), refPresent[j]);
                RowList m(missing[j].begin(), missing[j].end());
                RowList refM = refMissing[j];
                std::sort(refM.begin(), refM.end());
                EXPECT_EQ(m, refM);

                if (c.minLeaf < 100 || c.surrogatesOn || categorical[j])
                    expectSameOrderWithValues(orderer, j, rows, x, nObs);
                if (!replaced[j].empty())
                    ColumnRowOrderer<X>::restoreOrder(store.rows(j, node), present[j].size(), c.minLeaf, replaced[j]);
                // Value order again, as the next pass needs it (a node too small
                // to split keeps node order: nothing below reads the values).
                const X* col = x.data() + static_cast<std::size_t>(nObs) * j;
                const unsigned* s = store.rows(j, node);
                if (present[j].size() >= 2 * static_cast<std::size_t>(c.minLeaf)) {
                    for (std::size_t i = 1; i < present[j].size(); ++i) ASSERT_LE(col[s[i - 1]], col[s[i]]);
                }
            }
        }
        layer = zt_test::randomNextLayer(gen, store, layer, nObs);
    }
}

class ColumnRowOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(ColumnRowOrder, SameRowsAsRemovingAndSortingAtTheNode)
{
    for (unsigned seed = 1; seed <= 25; ++seed) {
        runCase<double>(GetParam(), seed);
        runCase<float>(GetParam(), seed + 500);
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, ColumnRowOrder,
                         ::testing::Values(OrderCase{1, false, false}, OrderCase{3, true, false},
                                           OrderCase{100, false, false}, OrderCase{100, true, false},
                                           OrderCase{2, false, true}, OrderCase{120, false, true}),
                         [](const ::testing::TestParamInfo<OrderCase>& info) {
                             return "minLeaf" + std::to_string(info.param.minLeaf) +
                                    (info.param.surrogatesOn ? "_surrogates" : "") +
                                    (info.param.keepInert ? "_keepInert" : "");
                         });

} // namespace
} // namespace zezirodatree
