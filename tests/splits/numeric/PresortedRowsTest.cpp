// The presorted rows against a naive reference: at the root every predictor's
// present rows ascend by value (equal values in root order) with the missing
// rows after them, ascending; from layer to layer each kid's stretch is its
// parent's stretch filtered by the kid's marks, in the same order, and the
// flags and present counts say what the stretch holds.
#include "common/PresortedLayers.h"
#include "splits/numeric/PresortedRows.h"
#include "splits/numeric/radixSortKeyedRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zezirodatree {
namespace {

using zt_test::LayerNode;
using zt_test::PresortedData;

template <class X> struct Stretch {
    std::vector<unsigned> present;
    std::vector<unsigned> missing;
};

template <class X> Stretch<X> stretchOf(PresortedRows<X>& store, unsigned j, std::size_t node)
{
    const unsigned* s = store.rows(j, node);
    const std::size_t np = store.presentCount(j, node);
    Stretch<X> out;
    out.present.assign(s, s + np);
    out.missing.assign(s + np, s + store.nodeSize(node));
    return out;
}

// What the flags and the present count must say of a stretch.
template <class X>
void expectDescribes(PresortedRows<X>& store, const std::vector<X>& x, unsigned nObs, unsigned j, std::size_t node,
                     unsigned minLeaf)
{
    const X* col = x.data() + static_cast<std::size_t>(nObs) * j;
    const Stretch<X> s = stretchOf(store, j, node);
    for (unsigned r : s.present) ASSERT_FALSE(std::isnan(static_cast<double>(col[r])));
    for (unsigned r : s.missing) ASSERT_TRUE(std::isnan(static_cast<double>(col[r])));
    std::size_t runs = 0;
    for (std::size_t i = 0; i < s.present.size(); ++i) {
        const bool tie = i > 0 && col[s.present[i]] == col[s.present[i - 1]];
        if (i > 0) {
            ASSERT_LE(col[s.present[i - 1]], col[s.present[i]]) << "not ascending at " << i;
        }
        runs += tie ? 0 : 1;
    }
    const bool inert = s.present.size() < 2 * static_cast<std::size_t>(minLeaf) || runs <= 1;
    EXPECT_EQ(store.inert(node, j), inert);
    EXPECT_TRUE(std::is_sorted(s.missing.begin(), s.missing.end()));
}

template <class X> void runLayers(unsigned seed, unsigned mostRows = 300)
{
    std::mt19937 gen(seed);
    const unsigned nObs = 20 + gen() % mostRows;
    const unsigned nPred = 1 + gen() % 7;
    const unsigned minLeaf = 1 + gen() % 4;
    const int repeats = static_cast<int>(gen() % 4);
    const PresortedData d = zt_test::randomPresortedData(gen, nObs, nPred, (gen() % 3) * 0.1, repeats);
    const std::vector<X> x = zt_test::valuesAs<X>(d);
    const MatrixView<X> view{x.data(), nObs, nPred};
    SCOPED_TRACE("seed " + std::to_string(seed) + " N " + std::to_string(nObs) + " D " + std::to_string(nPred) +
                 " repeats " + std::to_string(repeats));

    PresortedRows<X> store(view, d.rootRows, minLeaf);
    ASSERT_EQ(store.nodeCount(), 1u);
    ASSERT_EQ(store.nodeSize(0), d.rootRows.size());
    // The root: a stable sort of the root rows by value.
    for (unsigned j = 0; j < nPred; ++j) {
        const X* col = x.data() + static_cast<std::size_t>(nObs) * j;
        std::vector<unsigned> present, missing;
        for (unsigned r : d.rootRows) (std::isnan(static_cast<double>(col[r])) ? missing : present).push_back(r);
        std::stable_sort(present.begin(), present.end(), [col](unsigned a, unsigned b) { return col[a] < col[b]; });
        std::sort(missing.begin(), missing.end());
        const Stretch<X> s = stretchOf(store, j, 0);
        EXPECT_EQ(s.present, present) << "predictor " << j;
        EXPECT_EQ(s.missing, missing) << "predictor " << j;
        EXPECT_EQ(store.hasMissing(j), !missing.empty());
        expectDescribes(store, x, nObs, j, 0, minLeaf);
    }

    std::vector<LayerNode> layer(1);
    layer[0].rows = d.rootRows;
    for (int depth = 0; depth < 5 && !layer.empty(); ++depth) {
        SCOPED_TRACE("layer " + std::to_string(depth + 1));
        // The parents' stretches and whether they are inert before the pass.
        std::vector<std::vector<Stretch<X>>> before(layer.size());
        std::vector<std::vector<bool>> inertBefore(layer.size());
        for (std::size_t k = 0; k < layer.size(); ++k)
            for (unsigned j = 0; j < nPred; ++j) {
                before[k].push_back(stretchOf(store, j, k));
                inertBefore[k].push_back(store.inert(k, j));
            }
        std::vector<LayerNode> next = zt_test::randomNextLayer(gen, store, layer, nObs);
        ASSERT_EQ(store.nodeCount(), next.size());
        for (std::size_t kid = 0; kid < next.size(); ++kid) {
            const std::size_t k = next[kid].parent;
            std::vector<unsigned> members(next[kid].rows.begin(), next[kid].rows.end());
            std::sort(members.begin(), members.end());
            auto in = [&](unsigned r) { return std::binary_search(members.begin(), members.end(), r); };
            ASSERT_EQ(store.nodeSize(kid), next[kid].rows.size());
            if (!next[kid].kept) {
                for (unsigned j = 0; j < nPred; ++j) EXPECT_NE(store.flags(kid, j) & PresortedRows<X>::kInert, 0);
                continue;
            }
            for (unsigned j = 0; j < nPred; ++j) {
                if (inertBefore[k][j]) {
                    // Inert here, inert below: not handed down.
                    EXPECT_EQ(store.flags(kid, j), PresortedRows<X>::kInert);
                    continue;
                }
                Stretch<X> expected;
                for (unsigned r : before[k][j].present)
                    if (in(r)) expected.present.push_back(r);
                for (unsigned r : before[k][j].missing)
                    if (in(r)) expected.missing.push_back(r);
                const Stretch<X> got = stretchOf(store, j, kid);
                EXPECT_EQ(got.present, expected.present) << "kid " << kid << " predictor " << j;
                EXPECT_EQ(got.missing, expected.missing) << "kid " << kid << " predictor " << j;
                expectDescribes(store, x, nObs, j, kid, minLeaf);
            }
        }
        layer = std::move(next);
    }
}

TEST(PresortedRows, RootSortAndEveryPassMatchANaiveReference)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        runLayers<double>(seed);
        runLayers<float>(seed + 100);
        runLayers<double>(seed + 200);
    }
    // Kids of more rows than a pass buffers on the stack.
    for (unsigned seed = 301; seed <= 306; ++seed) {
        runLayers<double>(seed, 4000);
        runLayers<float>(seed + 100, 4000);
    }
}

// A pass keeps the parent's order of equal values, which is the root's,
// even where the values repeat across kids; a kid that holds a single value
// (-0 and +0 alike) is inert.
TEST(PresortedRows, EqualValuesKeepRootOrderAndAConstantKidIsInert)
{
    const std::vector<double> x = {1, 1, 2, 2, 2, 3, 1, 3, -0.0, 0.0};
    const MatrixView<double> view{x.data(), 10, 1};
    const RowList root = {7, 6, 5, 4, 3, 2, 1, 0};
    PresortedRows<double> store(view, root, 1);
    const unsigned* s = store.rows(0, 0);
    EXPECT_EQ(std::vector<unsigned>(s, s + 8), (std::vector<unsigned>{6, 1, 0, 4, 3, 2, 7, 5}));
    const RowList left = {6, 0, 4, 2, 5};
    const RowList right = {1, 3, 7};
    store.mark(left.data(), left.data() + left.size(), true);
    store.mark(right.data(), right.data() + right.size(), false);
    store.nextLayer({PresortedRows<double>::Split{0, left.size(), right.size()}});
    ASSERT_EQ(store.nodeCount(), 2u);
    const unsigned* l = store.rows(0, 0);
    const unsigned* r = store.rows(0, 1);
    EXPECT_EQ(std::vector<unsigned>(l, l + 5), (std::vector<unsigned>{6, 0, 4, 2, 5}));
    EXPECT_EQ(std::vector<unsigned>(r, r + 3), (std::vector<unsigned>{1, 3, 7}));
    EXPECT_FALSE(store.inert(0, 0));
    EXPECT_FALSE(store.inert(1, 0));

    // Left kid {6, 0} | {4, 2, 5}: values 1, 1 and 2, 2, 3.
    const RowList ll = {6, 0};
    const RowList lr = {4, 2, 5};
    store.mark(ll.data(), ll.data() + ll.size(), true);
    store.mark(lr.data(), lr.data() + lr.size(), false);
    store.nextLayer({PresortedRows<double>::Split{0, ll.size(), lr.size()}});
    EXPECT_TRUE(store.inert(0, 0));
    EXPECT_FALSE(store.inert(1, 0));

    const RowList zeros = {8, 9};
    PresortedRows<double> signedZeros(view, zeros, 1);
    EXPECT_TRUE(signedZeros.inert(0, 0));
}

// Whether a kid's list holds a single value is asked when its node is
// searched. A list never asked about at its node is handed down all the
// same, whole and in order; a kid without present rows is inert even when
// minLeaf is 0 (its first and last values do not exist).
TEST(PresortedRows, ConstantListsAndKidsWithoutPresentRows)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Predictor 0 is 5 on rows 0 to 3; predictor 1 is missing there.
    const std::vector<double> x = {5, 5, 5, 5, 6, 7, 8, 9, nan, nan, nan, nan, 1, 2, 3, 4};
    const MatrixView<double> view{x.data(), 8, 2};
    const RowList root = {0, 1, 2, 3, 4, 5, 6, 7};
    for (unsigned minLeaf : {0u, 1u}) {
        SCOPED_TRACE("minLeaf " + std::to_string(minLeaf));
        PresortedRows<double> store(view, root, minLeaf);
        const RowList left = {0, 1, 2, 3};
        const RowList right = {4, 5, 6, 7};
        store.mark(left.data(), left.data() + left.size(), true);
        store.mark(right.data(), right.data() + right.size(), false);
        store.nextLayer({PresortedRows<double>::Split{0, left.size(), right.size()}});
        EXPECT_TRUE(store.inert(0, 1)) << "a kid whose values are all missing";
        EXPECT_FALSE(store.inert(1, 1));

        // Predictor 0 is not asked about at the left kid, constant there:
        // its list is handed down as any other.
        const RowList ll = {0, 1};
        const RowList lr = {2, 3};
        store.mark(ll.data(), ll.data() + ll.size(), true);
        store.mark(lr.data(), lr.data() + lr.size(), false);
        store.nextLayer({PresortedRows<double>::Split{0, ll.size(), lr.size()}});
        const unsigned* a = store.rows(0, 0);
        const unsigned* b = store.rows(0, 1);
        EXPECT_EQ(RowList(a, a + 2), ll);
        EXPECT_EQ(RowList(b, b + 2), lr);
        EXPECT_TRUE(store.inert(0, 0));
        EXPECT_TRUE(store.inert(1, 0));
        EXPECT_EQ(store.flags(0, 1), PresortedRows<double>::kInert);

        // Found constant, a list goes no further.
        const RowList lll = {0};
        const RowList llr = {1};
        store.mark(lll.data(), lll.data() + lll.size(), true);
        store.mark(llr.data(), llr.data() + llr.size(), false);
        store.nextLayer({PresortedRows<double>::Split{0, lll.size(), llr.size()}});
        EXPECT_EQ(store.flags(0, 0), PresortedRows<double>::kInert);
        EXPECT_EQ(store.flags(1, 0), PresortedRows<double>::kInert);
    }
}

// Which predictors are coded: those with at most 255 values among the root
// rows, numeric or categorical, unless a categorical one holds both -0 and
// +0 (its level lists name a level by the value a node's rows hold); the
// levels ascend, a numeric -0 and +0 sharing the code of the one met first.
TEST(PresortedRows, CodedPredictorsAndTheirLevels)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::size_t n = 300;
    // 0: three levels; 1: both zeros; 2: +0 only, with a missing value;
    // 3: 300 distinct values; 4: 255 distinct values.
    std::vector<double> x(5 * n);
    for (std::size_t i = 0; i < n; ++i) {
        x[i] = static_cast<double>(i % 3) * 2 - 1;
        x[n + i] = i == 7 ? -0.0 : static_cast<double>(i % 2);
        x[2 * n + i] = i == 4 ? nan : static_cast<double>(i % 4);
        x[3 * n + i] = static_cast<double>(i);
        x[4 * n + i] = static_cast<double>(i % 255);
    }
    const MatrixView<double> view{x.data(), static_cast<unsigned>(n), 5};
    RowList root(n);
    for (std::size_t i = 0; i < n; ++i) root[i] = static_cast<unsigned>(i);
    struct Case {
        const char* name;
        std::vector<char> categorical;
        std::vector<bool> coded;
    };
    const Case cases[] = {{"numeric", {0, 0, 0, 0, 0}, {true, true, true, false, true}},
                          {"categorical", {1, 1, 1, 1, 1}, {true, false, true, false, true}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool* flags = reinterpret_cast<const bool*>(c.categorical.data());
        PresortedRows<double> store(view, root, 1, PresortedRows<double>::CodingRule{true, flags});
        for (unsigned j = 0; j < 5; ++j) EXPECT_EQ(store.isCoded(j), c.coded[j]) << "predictor " << j;
        EXPECT_EQ(store.levels(0), (std::vector<double>{-1, 1, 3}));
        EXPECT_EQ(store.levels(2), (std::vector<double>{0, 1, 2, 3}));
        EXPECT_EQ(store.codes(2)[4 * store.codeStride()], PresortedRows<double>::kMissingCode);
        if (store.isCoded(1)) {
            EXPECT_EQ(store.levels(1).size(), 2u);
            EXPECT_FALSE(std::signbit(store.levels(1)[0])) << "+0 is met first";
        }
    }
}

// The radix sort of long arrays runs in blocks on several threads; the result
// is a stable sort.
TEST(RadixSortKeyedRows, StableForLongAndShortArrays)
{
    std::mt19937_64 gen(5);
    for (std::size_t n : {std::size_t(0), std::size_t(1), std::size_t(1000), std::size_t(200000)}) {
        for (int spread : {3, 1000000}) {
            std::vector<std::uint64_t> keys(n), keyBuffer(n);
            std::vector<unsigned> rows(n), rowBuffer(n);
            std::vector<std::pair<std::uint64_t, unsigned>> expected(n);
            for (std::size_t i = 0; i < n; ++i) {
                keys[i] = (gen() % static_cast<std::uint64_t>(spread)) << (i % 2 == 0 ? 40 : 0);
                rows[i] = static_cast<unsigned>(i);
                expected[i] = {keys[i], rows[i]};
            }
            std::stable_sort(expected.begin(), expected.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            const bool inBuffer = radixSortKeyedRows(keys.data(), rows.data(), keyBuffer.data(), rowBuffer.data(), n);
            const std::vector<std::uint64_t>& k = inBuffer ? keyBuffer : keys;
            const std::vector<unsigned>& r = inBuffer ? rowBuffer : rows;
            for (std::size_t i = 0; i < n; ++i) {
                ASSERT_EQ(k[i], expected[i].first) << "n " << n << " at " << i;
                ASSERT_EQ(r[i], expected[i].second) << "n " << n << " at " << i;
            }
        }
    }
}

} // namespace
} // namespace zezirodatree
