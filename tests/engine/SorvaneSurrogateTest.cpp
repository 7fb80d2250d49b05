// Surrogate splits end to end through the sorvane module, on data with missing
// values: the shapes and classes of the six surrogate arrays, the rows the
// surrogates place (re-routed here from the returned arrays and checked
// against the children's sizes and the unassigned flags), and the same tree
// at any number of threads.
#include "common/HostArrayCompare.h"
#include "common/SorvaneRequest.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using zt_test::SorvaneRequest;
using zt_test::TreeArrays;
namespace sorvane = zezirodatree::sorvane;

const double NaN = std::numeric_limits<double>::quiet_NaN();

// Predictors that follow one hidden signal with growing noise, so that every
// split has surrogates of several qualities; values on a 1/8 grid, exact in
// single precision. Each value is missing with probability missingRate, and
// a few rows lack every predictor.
SorvaneRequest missingDataRequest(std::uint64_t seed, bool regression, std::size_t nObs, std::size_t nPred,
                                  double missingRate, double maxSurrogates)
{
    std::uint64_t state = seed * 2654435761u + 17;
    auto next = [&state](unsigned bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>((state >> 33) % bound);
    };
    SorvaneRequest r;
    r.nObs = nObs;
    r.nPred = nPred;
    r.maxSurrogates = maxSurrogates;
    r.criterion = regression ? "mse" : "gini";
    std::vector<double> base(nObs);
    for (double& b : base) b = next(64) / 8.0;
    r.x.resize(nObs * nPred);
    for (std::size_t j = 0; j < nPred; ++j)
        for (std::size_t i = 0; i < nObs; ++i) {
            double v = base[i] + static_cast<double>(next(1 + 6 * static_cast<unsigned>(j))) / 8.0;
            if (next(1000) < missingRate * 1000) v = NaN;
            r.x[j * nObs + i] = v;
        }
    for (std::size_t i = 0; i < nObs; ++i) {
        if (next(40) == 0)
            for (std::size_t j = 0; j < nPred; ++j) r.x[j * nObs + i] = NaN;
        if (regression)
            r.y.push_back(base[i] + next(8) / 8.0);
        else
            r.y.push_back(next(10) == 0 ? next(3) : (base[i] < 2.5 ? 0 : base[i] < 5 ? 1 : 2));
        r.w.push_back(1 + next(4) / 4.0);
    }
    return r;
}

// The rows of every node as the growth sends them: by the split where the
// split value is present, else by the first surrogate, in rank order, on
// which the value is present. Returns, per node, its rows and the rows its
// split placed nowhere.
struct Rerouted {
    std::vector<std::vector<std::size_t>> rows;
    std::vector<std::size_t> unplaced;
    std::vector<std::size_t> missingOnSplit;
};

Rerouted reroute(const SorvaneRequest& r, const TreeArrays& t)
{
    // Values and cuts compare in the precision of X.
    auto value = [&r](std::size_t row, std::size_t predictor) {
        const double v = r.x[predictor * r.nObs + row];
        return r.xSingle ? static_cast<double>(static_cast<float>(v)) : v;
    };
    Rerouted out;
    out.rows.resize(t.nNodes);
    out.unplaced.assign(t.nNodes, 0);
    out.missingOnSplit.assign(t.nNodes, 0);
    for (std::size_t i = 0; i < r.nObs; ++i) out.rows[0].push_back(i);
    for (std::size_t n = 0; n < t.nNodes; ++n) {
        if (!t.isBranch[n]) continue;
        const std::size_t left = static_cast<std::size_t>(t.leftChild(n)) - 1;
        const std::size_t right = static_cast<std::size_t>(t.rightChild(n)) - 1;
        const std::size_t predictor = static_cast<std::size_t>(t.cutVar[n]) - 1;
        for (std::size_t row : out.rows[n]) {
            const double v = value(row, predictor);
            if (!std::isnan(v)) {
                out.rows[v < t.cutPoint[n] ? left : right].push_back(row);
                continue;
            }
            ++out.missingOnSplit[n];
            bool placed = false;
            if (t.surrogatesOn)
                for (std::size_t j = 0; j < t.surrogateCutVar[n].size() && !placed; ++j) {
                    const double u = value(row, static_cast<std::size_t>(t.surrogateCutVar[n][j]) - 1);
                    if (std::isnan(u)) continue;
                    const bool below = u < t.surrogateCutPoint[n][j];
                    const bool toLeft = t.surrogateCutFlip[n][j] >= 0 ? below : !below;
                    out.rows[toLeft ? left : right].push_back(row);
                    placed = true;
                }
            if (!placed) ++out.unplaced[n];
        }
    }
    return out;
}

// ---------------------------------------------------------------------------

struct ShapeCase {
    const char* name;
    bool xSingle, ySingle, wSingle;
    double maxSurrogates;
};

class SorvaneSurrogateShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(SorvaneSurrogateShapes, ArraysFollowTheLayout)
{
    const ShapeCase c = GetParam();
    SorvaneRequest r = missingDataRequest(3, false, 120, 5, 0.15, c.maxSurrogates);
    r.xSingle = c.xSingle;
    r.ySingle = c.ySingle;
    r.wSingle = c.wSingle;
    const std::vector<calvora::ArrayPtr> out = r.call(20);
    ASSERT_EQ(out.size(), 20u);
    const TreeArrays t = TreeArrays::read(out);
    const std::size_t M = t.nNodes;
    ASSERT_GT(M, 3u);
    const qzClassID xClass = c.xSingle ? qzSINGLE_CLASS : qzDOUBLE_CLASS;
    const qzClassID wClass = c.wSingle ? qzSINGLE_CLASS : qzDOUBLE_CLASS;
    using Dims = std::vector<std::size_t>;

    if (c.maxSurrogates == 0) {
        for (int k = sorvane::outSurrogateCutCategories; k < sorvane::nSorvaneOutputs; ++k) {
            EXPECT_EQ(calvora::classOf(out[k].get()), qzCELL_CLASS) << k;
            EXPECT_EQ(calvora::dimensionsOf(out[k].get()), Dims({0, 0})) << k;
        }
        return;
    }

    // Element classes of the arrays from surrogateCutFlip on.
    const qzClassID numericClass[5] = {qzDOUBLE_CLASS, xClass, qzDOUBLE_CLASS, wClass, wClass};
    std::size_t withSurrogates = 0;
    for (int k = sorvane::outSurrogateCutCategories; k < sorvane::nSorvaneOutputs; ++k) {
        EXPECT_EQ(calvora::classOf(out[k].get()), qzCELL_CLASS) << k;
        EXPECT_EQ(calvora::dimensionsOf(out[k].get()), Dims({M, 1})) << k;
    }
    for (std::size_t n = 0; n < M; ++n) {
        SCOPED_TRACE("node " + std::to_string(n + 1));
        const std::size_t s = t.surrogateCutVar[n].size();
        EXPECT_LE(static_cast<double>(s), c.maxSurrogates);
        if (!t.isBranch[n]) {
            EXPECT_EQ(s, 0u);
        }
        const Dims entry = s == 0 ? Dims({0, 0}) : Dims({1, s});
        const qzArray* categories = calvora::cellAt(out[sorvane::outSurrogateCutCategories].get(), n);
        EXPECT_EQ(calvora::classOf(categories), qzCELL_CLASS);
        EXPECT_EQ(calvora::dimensionsOf(categories), entry);
        for (int k = sorvane::outSurrogateCutFlip; k < sorvane::nSorvaneOutputs; ++k) {
            const qzArray* e = calvora::cellAt(out[k].get(), n);
            EXPECT_EQ(calvora::classOf(e), numericClass[k - sorvane::outSurrogateCutFlip]) << k;
            EXPECT_EQ(calvora::dimensionsOf(e), entry) << k;
        }
        if (s == 0) continue;
        ++withSurrogates;
        std::set<double> predictors;
        for (std::size_t j = 0; j < s; ++j) {
            // Every surrogate here is numeric.
            const qzArray* e = calvora::cellAt(categories, j);
            EXPECT_EQ(calvora::classOf(e), qzCHAR_CLASS) << j;
            EXPECT_EQ(qzGetNumberOfElements(e), 0u) << j;
            EXPECT_TRUE(t.surrogateCutFlip[n][j] == 1 || t.surrogateCutFlip[n][j] == -1) << j;
            EXPECT_FALSE(std::isnan(t.surrogateCutPoint[n][j])) << j;
            const double p = t.surrogateCutVar[n][j];
            EXPECT_EQ(p, std::floor(p)) << j;
            EXPECT_GE(p, 1.0) << j;
            EXPECT_LE(p, static_cast<double>(r.nPred)) << j;
            EXPECT_NE(p, t.cutVar[n]) << j;
            predictors.insert(p);
            EXPECT_GT(t.surrogateVarAssociation[n][j], 0.0) << j;
            if (j > 0) {
                EXPECT_LE(t.surrogateVarAssociation[n][j], t.surrogateVarAssociation[n][j - 1]) << j;
            }
            EXPECT_FALSE(std::isnan(t.surrogateGain[n][j])) << j;
        }
        EXPECT_EQ(predictors.size(), s);
    }
    EXPECT_GT(withSurrogates, 0u);
}

INSTANTIATE_TEST_SUITE_P(ElementTypes, SorvaneSurrogateShapes,
                         ::testing::Values(ShapeCase{"double_three", false, false, false, 3},
                                           ShapeCase{"singleX_doubleW", true, false, false, 3},
                                           ShapeCase{"doubleX_singleW", false, true, true, 2},
                                           ShapeCase{"single_one", true, true, true, 1},
                                           ShapeCase{"off", false, false, false, 0},
                                           ShapeCase{"off_single", true, true, true, 0}),
                         [](const ::testing::TestParamInfo<ShapeCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------

// The children of every split hold the parent's rows less those that neither
// the split nor a surrogate could place; the unassigned flag is set exactly
// when such rows exist. Without surrogates every row missing the split value
// is left out.
TEST(SorvaneSurrogateRouting, ChildrenHoldEveryPlacedRow)
{
    struct Case {
        bool regression;
        double maxSurrogates;
        bool xSingle;
    };
    const Case cases[] = {{false, 3, false}, {true, 3, true},   {false, 1, true},
                          {true, 1, false},  {false, 0, false}, {true, 0, true}};
    for (const Case& c : cases) {
        std::size_t unplacedNodes = 0, allPlacedNodes = 0;
        for (std::uint64_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (c.regression ? " regression" : " classification") +
                         " maxSurrogates " + std::to_string(c.maxSurrogates));
            SorvaneRequest r = missingDataRequest(seed, c.regression, 150, 4, 0.2, c.maxSurrogates);
            r.xSingle = c.xSingle;
            const TreeArrays t = TreeArrays::read(r.call(20));
            const Rerouted routed = reroute(r, t);
            for (std::size_t n = 0; n < t.nNodes; ++n) {
                SCOPED_TRACE("node " + std::to_string(n + 1));
                EXPECT_EQ(t.nodeSize[n], static_cast<double>(routed.rows[n].size()));
                if (!t.isBranch[n]) {
                    EXPECT_FALSE(t.hasUnassignedMissing[n]);
                    continue;
                }
                const std::size_t left = static_cast<std::size_t>(t.leftChild(n)) - 1;
                const std::size_t right = static_cast<std::size_t>(t.rightChild(n)) - 1;
                EXPECT_EQ(t.nodeSize[left] + t.nodeSize[right], t.nodeSize[n] - routed.unplaced[n]);
                EXPECT_EQ(t.hasUnassignedMissing[n], routed.unplaced[n] > 0);
                if (c.maxSurrogates == 0) {
                    EXPECT_EQ(routed.unplaced[n], routed.missingOnSplit[n]);
                }
                if (routed.unplaced[n] > 0) ++unplacedNodes;
                if (routed.missingOnSplit[n] > 0 && routed.unplaced[n] == 0) ++allPlacedNodes;
            }
        }
        // The data reach both outcomes: rows left out, and missing rows that
        // the surrogates all placed.
        EXPECT_GT(unplacedNodes, 0u);
        if (c.maxSurrogates > 0) {
            EXPECT_GT(allPlacedNodes, 0u);
        }
    }
}

// ---------------------------------------------------------------------------

// Large enough that the root's passes, the surrogate pass among them, run in
// parallel: the same tree at 1, 2 and 8 threads, and with the serial passes
// that tracing brings.
TEST(SorvaneSurrogateThreads, SameTreeAtAnyThreadCount)
{
    SorvaneRequest r = missingDataRequest(11, false, 3000, 12, 0.1, 4);
    r.minParent = 200;
    std::vector<calvora::ArrayPtr> reference;
    {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
        reference = r.call(20);
    }
    const TreeArrays t = TreeArrays::read(reference);
    ASSERT_GT(t.nNodes, 3u);
    ASSERT_FALSE(t.surrogateCutVar[0].empty());
    for (std::size_t threads : {2u, 8u}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        EXPECT_TRUE(zt_test::sameOutputs(r.call(20), reference));
    }
    SorvaneRequest traced = r;
    traced.verbose = 1;
    calvora::OutputCapture quiet;
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 8);
    EXPECT_TRUE(zt_test::sameOutputs(traced.call(20), reference));
}

} // namespace
