// Trees with categorical splits and surrogates, grown by the sorvane module
// and handed unchanged to the keldup module: every training row must stop in
// the node where growth left it, for every nominal method and element type.
#include "calvora/host_api.h"
#include "common/CategoricalTrees.h"
#include "common/SorvaneRequest.h"

#include "KeldupModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using calvora::ArrayPtr;
using namespace zt_test;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The predictor matrix in single or double precision.
ArrayPtr predictorMatrix(std::size_t nRows, std::size_t nPred, const std::vector<double>& x, bool single)
{
    if (single) return calvora::makeSingleMatrix(nRows, nPred, std::vector<float>(x.begin(), x.end()));
    return calvora::makeDoubleMatrix(nRows, nPred, x);
}

// keldup's node of every row of x through the unpruned tree `out`.
std::vector<double> route(const SorvaneRequest& r, const std::vector<ArrayPtr>& out, const qzArray* x)
{
    const ArrayPtr subtrees = calvora::makeDoubleRow({0});
    const ArrayPtr nodes = calvora::makeEmptyDouble();
    const ArrayPtr mask = calvora::makeLogicalRow(r.categorical);
    const ArrayPtr verbose = calvora::makeDoubleScalar(0);
    // keldup's inputs: X, subtree and node pruning levels, children, mask,
    // cutVar, cutPoint, cutCategories, then the surrogate flips, variables,
    // cut points and level sets, and the trace level.
    // clang-format off
    const std::vector<const qzArray*> in = {
        x, subtrees.get(), nodes.get(), out[sorvane::outChildren].get(), mask.get(),
        out[sorvane::outCutVar].get(), out[sorvane::outCutPoint].get(), out[sorvane::outCutCategories].get(),
        out[sorvane::outSurrogateCutFlip].get(), out[sorvane::outSurrogateCutVar].get(),
        out[sorvane::outSurrogateCutPoint].get(), out[sorvane::outSurrogateCutCategories].get(), verbose.get()};
    // clang-format on
    const std::vector<ArrayPtr> result = handmade::keldupModule().call(1, in);
    EXPECT_EQ(calvora::dimensionsOf(result.at(0).get()), (std::vector<std::size_t>{calvora::dimensionsOf(x)[0], 1}));
    return calvora::readDoubles(result[0].get());
}

// Rows that growth did not use (node 0) are not compared.
void expectSameNodes(const std::vector<double>& routed, const std::vector<double>& grown)
{
    ASSERT_EQ(routed.size(), grown.size());
    std::size_t wrong = 0;
    for (std::size_t row = 0; row < routed.size(); ++row)
        if (grown[row] != 0 && routed[row] != grown[row] && wrong++ < 10)
            ADD_FAILURE() << "row " << row << ": keldup node " << routed[row] << ", growth node " << grown[row];
    EXPECT_EQ(wrong, 0u);
}

class CategoricalRoundTrip : public ::testing::TestWithParam<std::tuple<CategoricalGrowCase, int>> {};

// With surrogates and without: the rows rebuilt from the arrays fill every
// node as growth recorded, and keldup stops each row in that same node, also
// when handed X in double precision after growth in single.
TEST_P(CategoricalRoundTrip, EveryRowStopsWhereGrowthLeftIt)
{
    const CategoricalGrowCase& c = std::get<0>(GetParam());
    const int types = std::get<1>(GetParam());
    const std::size_t live = calvora::liveArrayCount();
    for (double maxSurrogates : {3.0, 0.0}) {
        SCOPED_TRACE(::testing::Message() << "maxSurrogates " << maxSurrogates);
        SorvaneRequest r = categoricalRequest(c);
        setElementTypes(r, types);
        r.maxSurrogates = maxSurrogates;
        const std::vector<ArrayPtr> out = r.call(20);
        const TreeArrays t = TreeArrays::read(out);
        const GrowthRouting g = growthRouting(r, t);
        expectGrowthRecords(r, t, g);
        EXPECT_GT(g.byCategoricalSplit, 0u);
        if (maxSurrogates > 0) {
            EXPECT_GT(g.byCategoricalSurrogate, 0u);
        } else {
            EXPECT_EQ(g.byCategoricalSurrogate + g.byNumericSurrogate, 0u);
        }
        {
            SCOPED_TRACE("X as grown");
            const ArrayPtr x = predictorMatrix(r.nObs, r.nPred, r.x, r.xSingle);
            expectSameNodes(route(r, out, x.get()), g.stopNode);
        }
        if (r.xSingle) {
            SCOPED_TRACE("X in double precision");
            const ArrayPtr x = predictorMatrix(r.nObs, r.nPred, r.x, false);
            expectSameNodes(route(r, out, x.get()), g.stopNode);
        }
    }
    EXPECT_EQ(calvora::liveArrayCount(), live);
}

INSTANTIATE_TEST_SUITE_P(CasesAndTypes, CategoricalRoundTrip,
                         ::testing::Combine(::testing::ValuesIn(categoricalGrowCases()), ::testing::Range(0, 8)),
                         [](const ::testing::TestParamInfo<std::tuple<CategoricalGrowCase, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    elementTypesName(std::get<1>(info.param));
                         });

// Data that the categorical searches must take in their stride.
enum class Awkward {
    zeroWeightLevels,         // every row of two levels weighs 0
    signedZerosAndInfinities, // -0 and +0 as one level; -inf and +inf as levels
    costs,                    // a misclassification cost matrix (classification only)
    rowSubsetWithRepeats,     // a third of the rows left out, twenty listed twice
    sampledPredictors,        // three predictors drawn per node
    largeLeaves,              // minLeaf 15
    fewSplits,                // a budget of 5 splits, so found splits get dropped
    absentClass,              // class 1 never occurs (three classes or more)
};

const Awkward kAwkward[] = {Awkward::zeroWeightLevels,
                            Awkward::signedZerosAndInfinities,
                            Awkward::costs,
                            Awkward::rowSubsetWithRepeats,
                            Awkward::sampledPredictors,
                            Awkward::largeLeaves,
                            Awkward::fewSplits,
                            Awkward::absentClass};

const char* awkwardName(Awkward a)
{
    switch (a) {
    case Awkward::zeroWeightLevels: return "zeroWeightLevels";
    case Awkward::signedZerosAndInfinities: return "signedZerosAndInfinities";
    case Awkward::costs: return "costs";
    case Awkward::rowSubsetWithRepeats: return "rowSubsetWithRepeats";
    case Awkward::sampledPredictors: return "sampledPredictors";
    case Awkward::largeLeaves: return "largeLeaves";
    case Awkward::fewSplits: return "fewSplits";
    default: return "absentClass";
    }
}

void PrintTo(Awkward a, std::ostream* os) { *os << awkwardName(a); }

// Changes r as the variant says; a stream it needs is kept in `stream`.
void makeAwkward(Awkward a, SorvaneRequest& r, ArrayPtr& stream)
{
    const double inf = std::numeric_limits<double>::infinity();
    auto x = [&r](std::size_t row, std::size_t p) -> double& { return r.x[p * r.nObs + row]; };
    switch (a) {
    case Awkward::zeroWeightLevels:
        for (std::size_t i = 0; i < r.nObs; ++i)
            if (x(i, 1) == 40 || x(i, 2) == 100) r.w[i] = 0;
        break;
    case Awkward::signedZerosAndInfinities:
        for (std::size_t i = 0; i < r.nObs; ++i) {
            double& b = x(i, 2);
            if (b == 3) b = i % 2 == 0 ? 0.0 : -0.0;
            if (b == 100) b = inf;
            if (b == -7.5) b = -inf;
            if (x(i, 5) == 12.5) x(i, 5) = -inf;
        }
        break;
    case Awkward::costs: {
        const std::size_t k = static_cast<std::size_t>(*std::max_element(r.y.begin(), r.y.end())) + 1;
        r.cost.assign(k * k, 0);
        for (std::size_t i = 0; i < k; ++i)
            for (std::size_t j = 0; j < k; ++j)
                if (i != j) r.cost[j * k + i] = static_cast<double>(1 + (i + 2 * j) % 3);
        break;
    }
    case Awkward::rowSubsetWithRepeats:
        for (std::size_t i = 0; i < r.nObs; ++i)
            if (i % 3 != 0) r.rows.push_back(static_cast<double>(i));
        for (std::size_t i = 0; i < 20; ++i) r.rows.push_back(static_cast<double>(3 * i + 1));
        break;
    case Awkward::sampledPredictors:
        r.nVarToSample = 3;
        stream = calvora::createStream(77);
        r.stream = stream.get();
        break;
    case Awkward::largeLeaves:
        r.minLeaf = 15;
        r.minParent = 30;
        break;
    case Awkward::fewSplits: r.maxSplits = 5; break;
    case Awkward::absentClass:
        for (double& y : r.y)
            if (y == 1) y = 0;
        break;
    }
}

class AwkwardCategoricalRoundTrip : public ::testing::TestWithParam<std::tuple<Awkward, CategoricalGrowCase, int>> {};

// The layout and the round trip hold on awkward data too.
TEST_P(AwkwardCategoricalRoundTrip, EveryRowStopsWhereGrowthLeftIt)
{
    const Awkward a = std::get<0>(GetParam());
    const CategoricalGrowCase& c = std::get<1>(GetParam());
    const std::size_t live = calvora::liveArrayCount();
    {
        SorvaneRequest r = categoricalRequest(c);
        setElementTypes(r, std::get<2>(GetParam()));
        ArrayPtr stream;
        makeAwkward(a, r, stream);
        const std::vector<ArrayPtr> out = r.call(20);
        const TreeArrays t = TreeArrays::read(out);
        const GrowthRouting g = growthRouting(r, t);
        expectGrowthRecords(r, t, g);
        const CategoricalFound f = expectCategoricalLayout(r, out, t, g);
        EXPECT_GT(f.categoricalSplits, 0u);
        if (r.cost.empty()) {
            EXPECT_EQ(expectCategoricalSurrogatesMatchReference(r, t, g), f.categoricalSurrogates);
        }
        const ArrayPtr x = predictorMatrix(r.nObs, r.nPred, r.x, r.xSingle);
        expectSameNodes(route(r, out, x.get()), g.stopNode);
    }
    EXPECT_EQ(calvora::liveArrayCount(), live);
}

// Every variant with every configuration it applies to, in double and in
// single precision.
std::vector<std::tuple<Awkward, CategoricalGrowCase, int>> awkwardParams()
{
    std::vector<std::tuple<Awkward, CategoricalGrowCase, int>> params;
    for (Awkward a : kAwkward)
        for (const CategoricalGrowCase& c : categoricalGrowCases())
            if ((a != Awkward::costs || c.nClasses > 0) && (a != Awkward::absentClass || c.nClasses >= 3))
                for (int types : {0, 7}) params.emplace_back(a, c, types);
    return params;
}

INSTANTIATE_TEST_SUITE_P(VariantsCasesAndTypes, AwkwardCategoricalRoundTrip, ::testing::ValuesIn(awkwardParams()),
                         [](const ::testing::TestParamInfo<std::tuple<Awkward, CategoricalGrowCase, int>>& info) {
                             return std::string(awkwardName(std::get<0>(info.param))) + "_" +
                                    std::get<1>(info.param).name + "_" + elementTypesName(std::get<2>(info.param));
                         });

// Levels that single precision cannot hold exactly (0.1, 1/3, ...): a tree
// grown on X in single precision holds them rounded, and keldup, handed X in
// double precision, rounds the rows the same way and finds them.
TEST(CategoricalRouting, LevelsInexactInSinglePrecision)
{
    const double levels[5] = {0.1, 0.2, 1.0 / 3, -2.7, 1e-3};
    for (const CategoricalGrowCase& c : categoricalGrowCases()) {
        SCOPED_TRACE(c.name);
        SorvaneRequest r = categoricalRequest(c);
        for (std::size_t p : {1u, 5u})
            for (std::size_t i = 0; i < r.nObs; ++i) {
                double& v = r.x[p * r.nObs + i];
                if (!std::isnan(v)) v = levels[static_cast<std::size_t>(std::fabs(v)) % 5] + (v < 0 ? 10 : 0);
            }
        r.xSingle = true;
        const std::vector<ArrayPtr> out = r.call(20);
        const TreeArrays t = TreeArrays::read(out);
        const GrowthRouting g = growthRouting(r, t);
        expectGrowthRecords(r, t, g);
        EXPECT_GT(g.byCategoricalSplit, 0u);
        const ArrayPtr x = predictorMatrix(r.nObs, r.nPred, r.x, false);
        expectSameNodes(route(r, out, x.get()), g.stopNode);
    }
}

// New rows at a root split on a categorical predictor: a level that training
// never saw cannot be routed by the split, so it goes by the first surrogate
// that places it, like a missing value, and stops at the root when none does.
TEST(CategoricalRouting, UnseenLevelGoesLikeAMissingValue)
{
    CategoricalData d;
    d.nClasses = 3;
    SorvaneRequest r = categoricalRequest(d);
    // Without the numeric signal the root splits on predictor 2.
    for (std::size_t i = 0; i < r.nObs; ++i) r.x[i] = r.x[4 * r.nObs + i] = kNaN;
    r.maxSurrogates = 3;
    const std::vector<ArrayPtr> out = r.call(20);
    const TreeArrays t = TreeArrays::read(out);
    ASSERT_EQ(t.cutVar[0], 2.0);
    ASSERT_FALSE(t.surrogateCutVar[0].empty());
    const std::size_t q = static_cast<std::size_t>(t.surrogateCutVar[0][0]) - 1;
    ASSERT_TRUE(r.categorical[q]) << "the first surrogate should be categorical";
    const auto& sets = t.surrogateCutCategories[0][0];
    const double left = t.leftChild(0), right = t.rightChild(0);

    // Rows: the unseen level alone; with the first surrogate's lowest left
    // and right levels; with a level the surrogate never saw either; a known
    // level of the split itself.
    const std::size_t n = 5, p = r.nPred;
    std::vector<double> x(n * p, kNaN);
    for (std::size_t row = 0; row < 4; ++row) x[1 * n + row] = 999;
    x[q * n + 1] = sets.first.front();
    x[q * n + 2] = sets.second.front();
    x[q * n + 3] = -999;
    x[1 * n + 4] = t.cutCategories[0].second.front();
    const ArrayPtr rows = predictorMatrix(n, p, x, false);
    const std::vector<double> nodes = route(r, out, rows.get());

    auto descends = [&t](double node, double top) {
        for (double m = node; m != 0; m = t.parent[static_cast<std::size_t>(m) - 1])
            if (m == top) return true;
        return false;
    };
    EXPECT_EQ(nodes[0], 1.0);
    EXPECT_TRUE(descends(nodes[1], left)) << nodes[1];
    EXPECT_TRUE(descends(nodes[2], right)) << nodes[2];
    // Every other predictor of that row is missing: no later surrogate
    // places it.
    EXPECT_EQ(nodes[3], 1.0);
    EXPECT_TRUE(descends(nodes[4], right)) << nodes[4];
}

} // namespace
