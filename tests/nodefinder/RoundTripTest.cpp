// Trees grown by the sorvane module and handed back, unchanged, to the keldup
// module, which routes the training rows through them: every node must
// receive exactly the rows that growth put there.
#include "calvora/host_api.h"
#include "common/SorvaneRequest.h"
#include "common/SplitMix64.h"

#include "KeldupModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using calvora::ArrayPtr;
using zt_test::SorvaneRequest;
using zt_test::TreeArrays;
namespace sorvane = zezirodatree::sorvane;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

using handmade::keldupModule;

// Training data: predictors on a grid of 1/8 (exact in single precision, so
// every element-type combination sees the same values). Predictor 1 drives
// the response, predictor 2 follows it closely and predictor 3 follows it
// reversed (good surrogates of both directions), the others are noise. With
// categorical levels, predictor 5 is categorical instead: the band of
// predictor 1 that the row lies in, under level values out of order.
struct DataSpec {
    unsigned nClasses = 3; // 0: regression
    std::size_t nObs = 300;
    std::size_t nPred = 5;
    double missingShare = 0;        // of all predictor values
    std::size_t allMissingRows = 0; // rows without any predictor value
    unsigned categoricalLevels = 0;
    std::uint64_t seed = 1;
};

SorvaneRequest makeData(const DataSpec& d)
{
    zt_test::SplitMix64 random(d.seed);
    auto next = [&random](unsigned bound) { return static_cast<unsigned>(random.below(bound)); };
    SorvaneRequest r;
    r.nObs = d.nObs;
    r.nPred = d.nPred;
    r.x.assign(d.nObs * d.nPred, 0);
    auto x = [&](std::size_t row, std::size_t p) -> double& { return r.x[p * d.nObs + row]; };
    for (std::size_t i = 0; i < d.nObs; ++i) {
        const double x1 = next(400) / 8.0;
        x(i, 0) = x1;
        if (d.nPred > 1) x(i, 1) = x1 + (static_cast<double>(next(17)) - 8) / 8.0;
        if (d.nPred > 2) x(i, 2) = 50 - x1 + (static_cast<double>(next(33)) - 16) / 8.0;
        for (std::size_t p = 3; p < d.nPred; ++p) x(i, p) = next(400) / 8.0;
        if (d.categoricalLevels > 0 && d.nPred > 4) {
            const unsigned band =
                std::min(static_cast<unsigned>(x1 / 50 * d.categoricalLevels), d.categoricalLevels - 1);
            x(i, 4) = 1 + (band * 5 + 2) % d.categoricalLevels + (next(10) == 0 ? 1 : 0);
        }
        const double noise = d.nPred > 3 ? x(i, 3) : 0;
        if (d.nClasses == 0) {
            r.y.push_back(std::floor(x1 / 10) * 3 + 0.1 * noise + next(5) / 4.0);
        } else {
            unsigned c = static_cast<unsigned>((x1 + 0.3 * noise) / 65.0 * d.nClasses) % d.nClasses;
            if (next(8) == 0) c = next(d.nClasses);
            r.y.push_back(c);
        }
        // Weights in quarters: the node weights are exact sums in either type.
        r.w.push_back(1 + next(4) / 4.0);
    }
    for (double& v : r.x)
        if (next(1000) < d.missingShare * 1000) v = kNaN;
    for (std::size_t k = 0; k < d.allMissingRows; ++k) {
        const std::size_t row = (k * 37 + 11) % d.nObs;
        for (std::size_t p = 0; p < d.nPred; ++p) x(row, p) = kNaN;
    }
    if (d.categoricalLevels > 0 && d.nPred > 4) {
        r.categorical.assign(d.nPred, false);
        r.categorical[4] = true;
    }
    r.criterion = d.nClasses == 0 ? "mse" : "gini";
    return r;
}

// One grown tree: the request, sorvane's 20 arrays and their read-back.
struct Grown {
    SorvaneRequest request;
    std::vector<ArrayPtr> arrays;
    TreeArrays tree;
};

Grown grow(const SorvaneRequest& request)
{
    Grown g;
    g.request = request;
    g.arrays = request.call(20);
    g.tree = TreeArrays::read(g.arrays);
    return g;
}

// The request's predictor matrix as the host would pass it to keldup.
ArrayPtr predictorsOf(const SorvaneRequest& r, bool asDouble)
{
    if (r.xSingle && !asDouble)
        return calvora::makeSingleMatrix(r.nObs, r.nPred, std::vector<float>(r.x.begin(), r.x.end()));
    return calvora::makeDoubleMatrix(r.nObs, r.nPred, r.x);
}

// keldup's node numbers (N x S, column-major) for the rows of x, with the
// tree arrays passed as sorvane returned them.
std::vector<double> route(const Grown& g, const qzArray* x, const std::vector<double>& subtreeLevels,
                          const std::vector<double>& nodeLevels)
{
    const ArrayPtr subtrees = calvora::makeDoubleRow(subtreeLevels);
    const ArrayPtr nodes = nodeLevels.empty() ? calvora::makeEmptyDouble() : calvora::makeDoubleColumn(nodeLevels);
    const ArrayPtr mask = calvora::makeLogicalRow(
        g.request.categorical.empty() ? std::vector<bool>(g.request.nPred, false) : g.request.categorical);
    const ArrayPtr verbose = calvora::makeDoubleScalar(0);
    // clang-format off
    const std::vector<const qzArray*> in = {
        x, subtrees.get(), nodes.get(), g.arrays[sorvane::outChildren].get(), mask.get(),
        g.arrays[sorvane::outCutVar].get(), g.arrays[sorvane::outCutPoint].get(),
        g.arrays[sorvane::outCutCategories].get(), g.arrays[sorvane::outSurrogateCutFlip].get(),
        g.arrays[sorvane::outSurrogateCutVar].get(), g.arrays[sorvane::outSurrogateCutPoint].get(),
        g.arrays[sorvane::outSurrogateCutCategories].get(), verbose.get()};
    // clang-format on
    const std::vector<ArrayPtr> out = keldupModule().call(1, in);
    EXPECT_EQ(calvora::dimensionsOf(out.at(0).get()),
              (std::vector<std::size_t>{calvora::dimensionsOf(x)[0], subtreeLevels.size()}));
    return calvora::readDoubles(out[0].get());
}

std::vector<std::size_t> trainingRows(const SorvaneRequest& r)
{
    std::vector<std::size_t> rows;
    for (double v : r.rows) rows.push_back(static_cast<std::size_t>(v));
    if (r.rows.empty())
        for (std::size_t i = 0; i < r.nObs; ++i) rows.push_back(i);
    return rows;
}

// Pruning level of each node: the height of its subtree (0 for a leaf), so a
// subtree level h turns every node of height h or less into a leaf.
std::vector<double> subtreeHeights(const TreeArrays& t)
{
    std::vector<double> h(t.nNodes, 0);
    for (std::size_t n = t.nNodes; n-- > 0;)
        if (t.isBranch[n])
            h[n] = 1 + std::max(h[static_cast<std::size_t>(t.leftChild(n)) - 1],
                                h[static_cast<std::size_t>(t.rightChild(n)) - 1]);
    return h;
}

// What one routing showed, beyond the comparison itself.
struct RoutingSummary {
    std::size_t byPrimary = 0;   // moves of a row down a split whose predictor it has
    std::size_t bySurrogate = 0; // moves of a row that lacks the split predictor
    std::size_t unplaced = 0;    // rows stopped at an unpruned branch node
};

// Compares one column of keldup's result (the subtree of level `level`,
// nodes pruned by `nodeLevels`, empty for none) with what growth recorded:
// every node of that subtree is reached by exactly nodeSize rows, with the
// class counts and total weight growth gave it; a pruned node or a leaf keeps
// all of them; an unpruned branch node keeps exactly the rows its split left
// unassigned, which is the case only where hasUnassignedMissing is set, and
// only rows lacking the split predictor and every surrogate predictor; nodes
// below a pruned node get nothing.
RoutingSummary expectGrowthRouting(const Grown& g, const std::vector<double>& nodes,
                                   const std::vector<double>& nodeLevels, double level)
{
    const SorvaneRequest& r = g.request;
    const TreeArrays& t = g.tree;
    const std::size_t m = t.nNodes, k = t.nClasses;
    const bool regression = r.criterion == "mse";
    auto value = [&](std::size_t row, double predictor) {
        const double v = r.x[(static_cast<std::size_t>(predictor) - 1) * r.nObs + row];
        return r.xSingle ? static_cast<double>(static_cast<float>(v)) : v;
    };
    auto pruned = [&](std::size_t n) { return !nodeLevels.empty() && nodeLevels[n] <= level; };

    RoutingSummary summary;
    std::vector<double> reached(m, 0), stopped(m, 0), weight(m, 0), classes(m * k, 0);
    for (std::size_t row : trainingRows(r)) {
        const double stop = nodes.at(row);
        if (!(stop >= 1 && stop <= static_cast<double>(m))) {
            ADD_FAILURE() << "row " << row << " at node " << stop;
            continue;
        }
        const std::size_t s = static_cast<std::size_t>(stop) - 1;
        ++stopped[s];
        if (t.isBranch[s] && !pruned(s)) {
            ++summary.unplaced;
            EXPECT_TRUE(std::isnan(value(row, t.cutVar[s]))) << "row " << row << " stopped at node " << s + 1;
            if (t.surrogatesOn) {
                for (double p : t.surrogateCutVar[s])
                    EXPECT_TRUE(std::isnan(value(row, p))) << "row " << row << " stopped at node " << s + 1;
            }
        }
        for (std::size_t n = s;;) {
            ++reached[n];
            weight[n] += r.w.empty() ? 1.0 : r.w[row];
            classes[n * k + (regression ? 0 : static_cast<std::size_t>(r.y[row]))] += 1;
            if (t.parent[n] == 0) break;
            n = static_cast<std::size_t>(t.parent[n]) - 1;
            ++(std::isnan(value(row, t.cutVar[n])) ? summary.bySurrogate : summary.byPrimary);
        }
    }

    std::vector<bool> inSubtree(m, false);
    inSubtree[0] = true;
    for (std::size_t n = 0; n < m; ++n) {
        SCOPED_TRACE(::testing::Message() << "node " << n + 1);
        const bool branch = t.isBranch[n] && !pruned(n);
        if (!inSubtree[n]) {
            EXPECT_EQ(reached[n], 0);
            continue;
        }
        EXPECT_EQ(reached[n], t.nodeSize[n]);
        for (std::size_t c = 0; c < k; ++c) EXPECT_EQ(classes[n * k + c], t.classCounts[n * k + c]) << "class " << c;
        EXPECT_NEAR(weight[n], t.nodeProbability[n], 1e-9 * std::max(1.0, weight[n]));
        if (!branch) {
            EXPECT_EQ(stopped[n], t.nodeSize[n]);
            continue;
        }
        const std::size_t left = static_cast<std::size_t>(t.leftChild(n)) - 1;
        inSubtree[left] = inSubtree[left + 1] = true;
        const double unassigned = t.nodeSize[n] - t.nodeSize[left] - t.nodeSize[left + 1];
        EXPECT_EQ(stopped[n], unassigned);
        EXPECT_EQ(unassigned > 0, static_cast<bool>(t.hasUnassignedMissing[n]));
    }
    return summary;
}

struct Case {
    const char* name;
    DataSpec data;
    const char* criterion; // null: the data's default
    bool xSingle, ySingle, wSingle;
    double minLeaf, minParent, maxSplits, nVarToSample; // nVarToSample -1: all
    std::uint64_t streamSeed;
    double maxSurrogates;
    bool everyOtherRow; // grow on the even rows only
    bool routeAsDouble; // hand keldup X in double precision whatever sorvane had
};

SorvaneRequest requestOf(const Case& c)
{
    SorvaneRequest r = makeData(c.data);
    if (c.criterion) r.criterion = c.criterion;
    r.xSingle = c.xSingle;
    r.ySingle = c.ySingle;
    r.wSingle = c.wSingle;
    r.minLeaf = c.minLeaf;
    r.minParent = c.minParent;
    r.maxSplits = c.maxSplits;
    r.nVarToSample = c.nVarToSample;
    r.maxSurrogates = c.maxSurrogates;
    if (c.everyOtherRow)
        for (std::size_t i = 0; i < r.nObs; i += 2) r.rows.push_back(static_cast<double>(i));
    return r;
}

// Grows the case's tree and routes its rows: once without pruning, once for
// a sequence of subtrees pruned by height (with a NaN level, which prunes
// nothing, and one above the root's height, which keeps the root alone).
RoutingSummary roundTrip(const Case& c)
{
    SorvaneRequest request = requestOf(c);
    ArrayPtr stream;
    if (c.nVarToSample >= 0) {
        stream = calvora::createStream(c.streamSeed);
        request.stream = stream.get();
    }
    const Grown g = grow(request);
    EXPECT_GE(g.tree.nNodes, 7u) << "the case should grow a tree of some depth";
    const ArrayPtr x = predictorsOf(request, c.routeAsDouble);

    RoutingSummary summary;
    {
        SCOPED_TRACE("no pruning");
        summary = expectGrowthRouting(g, route(g, x.get(), {0}, {}), {}, 0);
    }
    const std::vector<double> heights = subtreeHeights(g.tree);
    const std::vector<double> levels = {kNaN, 0, 1, 2, 4, heights[0]};
    const std::vector<double> nodes = route(g, x.get(), levels, heights);
    for (std::size_t s = 0; s < levels.size(); ++s) {
        SCOPED_TRACE(::testing::Message() << "subtree level " << levels[s]);
        const std::vector<double> column(nodes.begin() + static_cast<long>(s * request.nObs),
                                         nodes.begin() + static_cast<long>((s + 1) * request.nObs));
        expectGrowthRouting(g, column, heights, levels[s]);
    }
    return summary;
}

// Classification (three classes) or regression data.
DataSpec cls(std::uint64_t seed, double missing = 0, std::size_t allMissing = 0, unsigned categoricalLevels = 0)
{
    DataSpec d;
    d.seed = seed;
    d.missingShare = missing;
    d.allMissingRows = allMissing;
    d.categoricalLevels = categoricalLevels;
    return d;
}

DataSpec reg(std::uint64_t seed, double missing = 0, std::size_t allMissing = 0, unsigned categoricalLevels = 0)
{
    DataSpec d = cls(seed, missing, allMissing, categoricalLevels);
    d.nClasses = 0;
    return d;
}

void expectRoundTrips(const std::vector<Case>& cases, bool missingValues)
{
    const std::size_t arraysBefore = calvora::liveArrayCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RoutingSummary s = roundTrip(c);
        EXPECT_GT(s.byPrimary, 0u);
        if (!missingValues) {
            EXPECT_EQ(s.bySurrogate + s.unplaced, 0u);
        } else if (c.maxSurrogates > 0) {
            EXPECT_GT(s.bySurrogate, 0u) << "the case should route rows by surrogates";
        } else {
            EXPECT_EQ(s.bySurrogate, 0u);
            EXPECT_GT(s.unplaced, 0u);
        }
    }
    EXPECT_EQ(calvora::liveArrayCount(), arraysBefore);
}

TEST(RoundTrip, NumericDataWithoutMissingValues)
{
    //  name                             data              crit        X      Y      W      leaf parent splits sample
    //  seed surr half   dbl
    const std::vector<Case> cases = {
        {"gini, double", cls(1), nullptr, false, false, false, 1, 2, 1e6, -1, 0, 0, false, false},
        {"deviance, all single", cls(2), "deviance", true, true, true, 5, 12, 1e6, -1, 0, 0, false, false},
        {"twoing, X single, 7 splits", cls(3), "twoing", true, false, false, 1, 2, 7, 2, 11, 0, false, false},
        {"gini, W single, sampled", cls(4), nullptr, false, false, true, 3, 6, 1e6, 3, 5, 0, false, false},
        {"error, surrogates on", cls(5), "error", false, false, false, 2, 4, 20, -1, 0, 3, false, false},
        {"gini, even rows only", cls(6), nullptr, false, false, false, 1, 2, 1e6, -1, 0, 2, true, false},
        {"mse, double", reg(7), nullptr, false, false, false, 2, 5, 1e6, -1, 0, 0, false, false},
        {"mse, X and Y single, sampled", reg(8), nullptr, true, true, false, 1, 2, 15, 2, 23, 0, false, false},
        {"mse, X single, routed double", reg(9), nullptr, true, false, true, 4, 8, 1e6, -1, 0, 1, false, true},
        {"gini, categorical predictor", cls(10, 0, 0, 6), nullptr, false, false, false, 2, 4, 1e6, -1, 0, 2, false,
         false},
        {"mse, categorical predictor", reg(10, 0, 0, 5), nullptr, true, false, false, 1, 2, 1e6, -1, 0, 0, false,
         false},
    };
    expectRoundTrips(cases, false);
}

TEST(RoundTrip, MissingValuesUnassignedRowsStopAtTheirSplitNode)
{
    // Without surrogates every row that lacks a split's predictor stays at
    // that split's node; with them, rows are placed by the first surrogate
    // predictor they have, and only rows lacking all of them stay behind
    // (the rows without any predictor value stay at the root).
    //  name                                data                 crit        X      Y      W      leaf parent splits
    //  sample seed surr half   dbl
    const std::vector<Case> cases = {
        {"gini, surrogates off", cls(11, 0.08), nullptr, false, false, false, 1, 2, 1e6, -1, 0, 0, false, false},
        {"gini, single, surrogates off", cls(12, 0.08), nullptr, true, true, true, 3, 6, 1e6, -1, 0, 0, false, false},
        {"gini, 3 surrogates", cls(13, 0.08, 4), nullptr, false, false, false, 1, 2, 1e6, -1, 0, 3, false, false},
        {"deviance, single X, sampled", cls(14, 0.1), "deviance", true, false, false, 2, 4, 1e6, 3, 9, 2, false, false},
        {"gini, even rows, 12 splits", cls(15, 0.08, 2), nullptr, false, true, false, 1, 2, 12, -1, 0, 4, true, false},
        {"mse, surrogates off", reg(16, 0.08), nullptr, false, false, false, 2, 5, 1e6, -1, 0, 0, false, false},
        {"mse, 4 surrogates", reg(17, 0.08, 3), nullptr, false, false, false, 1, 2, 1e6, -1, 0, 4, false, false},
        {"mse, single X, routed double", reg(18, 0.05), nullptr, true, false, true, 3, 6, 30, 2, 3, 1, false, true},
        {"gini, categorical, 3 surrogates", cls(19, 0.08, 2, 6), nullptr, false, false, false, 1, 2, 1e6, -1, 0, 3,
         false, false},
        {"mse, categorical, 2 surrogates", reg(20, 0.08, 0, 4), nullptr, false, false, false, 2, 4, 1e6, -1, 0, 2,
         false, false},
    };
    expectRoundTrips(cases, true);
}

// Finds a node of g whose surrogate j is numeric with flip -1; false when
// there is none.
bool findReversedSurrogate(const TreeArrays& t, std::size_t& node, std::size_t& j)
{
    for (node = 0; node < t.nNodes; ++node)
        for (j = 0; j < t.surrogateCutFlip[node].size(); ++j)
            if (t.surrogateCutFlip[node][j] < 0) return true;
    return false;
}

bool inSubtreeOf(const TreeArrays& t, double node, double top)
{
    for (double n = node; n != 0; n = t.parent[static_cast<std::size_t>(n) - 1])
        if (n == top) return true;
    return false;
}

TEST(RoundTrip, ValueAtAReversedSurrogateCutGoesRightInRouting)
{
    // Growth places a row whose surrogate value equals the cut of a reversed
    // surrogate on the side of the values above the cut (the left child);
    // routing sends it right under every direction. No training row can show
    // this, since a cut lies strictly between two training values, so the
    // routed rows are made up: only the surrogate predictor has a value.
    SorvaneRequest request = makeData(cls(21, 0.08));
    request.maxSurrogates = 4;
    const Grown g = grow(request);
    std::size_t node = 0, j = 0;
    ASSERT_TRUE(findReversedSurrogate(g.tree, node, j));
    ASSERT_EQ(node, 0u) << "the reversed predictor should stand in at the root";
    const double cut = g.tree.surrogateCutPoint[0][j];
    const std::size_t p = static_cast<std::size_t>(g.tree.surrogateCutVar[0][j]) - 1;

    const std::vector<double> values = {cut, std::nextafter(cut, 1e9), std::nextafter(cut, -1e9)};
    std::vector<double> x(values.size() * request.nPred, kNaN);
    for (std::size_t r = 0; r < values.size(); ++r) x[p * values.size() + r] = values[r];
    const ArrayPtr rows = calvora::makeDoubleMatrix(values.size(), request.nPred, x);
    const std::vector<double> nodes = route(g, rows.get(), {0}, {});
    const double left = g.tree.leftChild(0), right = g.tree.rightChild(0);
    EXPECT_TRUE(inSubtreeOf(g.tree, nodes[0], right)) << "at the cut: node " << nodes[0];
    EXPECT_TRUE(inSubtreeOf(g.tree, nodes[1], left)) << "above the cut: node " << nodes[1];
    EXPECT_TRUE(inSubtreeOf(g.tree, nodes[2], right)) << "below the cut: node " << nodes[2];
}

} // namespace
