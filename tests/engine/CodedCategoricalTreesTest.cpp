// Whole trees with categorical predictors grown with them coded by level and
// with every predictor read from sorted rows: the same trees. Random
// requests mix categorical columns of few and of many levels (one beyond
// what a code holds, one with both -0 and +0, which stay uncoded) with
// numeric ones, missing values, surrogates, costs, every categorical method,
// minLeaf small and large, subtrees grown whole or not, and every element
// type. Classification with unit or quarter weights (every sum exact) gives
// the same 20 outputs bit for bit; regression, whose sums round in another
// order, the same trees up to a node where two splits tie within rounding,
// their gains there alike.
#include "common/HostArrayCompare.h"
#include "common/InProcessSorvane.h"
#include "common/SorvaneRequest.h"
#include "common/SplitMix64.h"
#include "common/firstPartingNode.h"

#include "engine/GrowthPaths.h"
#include "engine/SorvaneOutput.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace zt_test {
namespace {

namespace sv = zezirodatree::sorvane;

struct Drawn {
    SorvaneRequest request;
    bool exact; // classification with exact sums
    zezirodatree::GrowthPaths coded;
};

// Predictors: 0 categorical of 2 to 13 levels, some of one class; 1
// categorical of 2 to 41 levels around 0; 2 numeric; 3 categorical with
// 256 levels (beyond a code) or both signs of zero (either way uncoded).
Drawn drawRequest(std::uint64_t seed)
{
    SplitMix64 rnd(seed);
    Drawn d;
    SorvaneRequest& r = d.request;
    static const char* const criteria[] = {"gini", "deviance", "twoing", "error", "mse"};
    r.criterion = criteria[rnd.below(5)];
    const bool regression = r.criterion == "mse";
    const unsigned K = regression ? 0 : 2 + static_cast<unsigned>(rnd.below(3));
    const bool quarter = rnd.chance(50);
    d.exact = !regression;
    // The exact search takes fewer than 32 groups: few levels for it.
    r.algCat = K >= 3 ? static_cast<double>(rnd.below(5)) : 0;
    const bool exhaustive = r.algCat == 1;
    r.nObs = 300 + rnd.below(400);
    r.nPred = 4;
    r.x.assign(r.nObs * r.nPred, 0);
    auto at = [&](std::size_t i, std::size_t j) -> double& { return r.x[j * r.nObs + i]; };
    const unsigned L0 = 2 + static_cast<unsigned>(rnd.below(12));
    const unsigned L1 = 2 + static_cast<unsigned>(rnd.below(exhaustive ? 9 : 40));
    const bool manyLevels = !exhaustive && rnd.chance(50);
    std::vector<int> pure(L0, -1);
    for (int& p : pure)
        if (K > 0 && rnd.chance(33)) p = static_cast<int>(rnd.below(K));
    for (std::size_t i = 0; i < r.nObs; ++i) {
        const unsigned a = static_cast<unsigned>(rnd.below(L0));
        const unsigned b = static_cast<unsigned>(rnd.below(L1));
        at(i, 0) = a + 1;
        at(i, 1) = (static_cast<double>(b) - 5) * 0.5;
        at(i, 2) = 0.125 * static_cast<double>(rnd.below(80));
        at(i, 3) = manyLevels ? static_cast<double>(i % 256) : (i % 7 == 0 ? -0.0 : static_cast<double>(i % 3));
        if (regression) {
            r.y.push_back(0.25 * static_cast<double>(rnd.below(8)) + a % 4 + 0.5 * (b % 3));
        } else {
            const unsigned mixed = (a + b / 3 + (rnd.chance(25) ? static_cast<unsigned>(rnd.below(K)) : 0)) % K;
            r.y.push_back(pure[a] >= 0 ? pure[a] : mixed);
        }
        r.w.push_back(quarter ? 0.25 * static_cast<double>(rnd.below(8)) : 1.0);
    }
    if (rnd.chance(60)) {
        const unsigned percent = 3 + static_cast<unsigned>(rnd.below(20));
        for (double& v : r.x)
            if (rnd.chance(percent)) v = std::numeric_limits<double>::quiet_NaN();
    }
    r.categorical = {true, true, false, true};
    if (K > 0 && rnd.chance(25)) {
        r.cost.assign(K * K, 0);
        for (unsigned i = 0; i < K; ++i)
            for (unsigned j = 0; j < K; ++j) r.cost[j * K + i] = i == j ? 0 : 1 + static_cast<double>(rnd.below(3));
    }
    r.minLeaf = 1 + static_cast<double>(rnd.below(rnd.chance(30) ? 30 : 4));
    r.minParent = 2 * r.minLeaf;
    r.maxSurrogates = static_cast<double>(rnd.below(4));
    r.maxLevelsForExact = 10;
    r.xSingle = rnd.chance(50);
    r.ySingle = rnd.chance(50);
    r.wSingle = rnd.chance(50);
    if (rnd.chance(50)) d.coded.wholeSubtreeRows = 0;
    return d;
}

TEST(CodedCategoricalTrees, SameTreesAsFromSortedRows)
{
    unsigned parted = 0;
    std::size_t categoricalSplits = 0;
    const unsigned nSeeds = 160;
    for (std::uint64_t seed = 1; seed <= nSeeds; ++seed) {
        const Drawn d = drawRequest(seed);
        const SorvaneRequest& r = d.request;
        SCOPED_TRACE("seed " + std::to_string(seed) + " " + r.criterion + " minLeaf " + std::to_string(r.minLeaf) +
                     " surrogates " + std::to_string(r.maxSurrogates) + " algCat " + std::to_string(r.algCat));
        zezirodatree::GrowthPaths uncoded = d.coded;
        uncoded.coding = false;
        const std::vector<ArrayPtr> a = callInProcess(r, d.coded);
        const std::vector<ArrayPtr> b = callInProcess(r, uncoded);
        for (double v : calvora::readDoubles(a[sv::outCutVar].get()))
            if (v == 1 || v == 2) ++categoricalSplits;
        if (d.exact) {
            EXPECT_TRUE(sameOutputs(a, b));
            continue;
        }
        const long n = firstPartingNode(a, b, true);
        if (n < 0) {
            for (int k : {sv::outChildren, sv::outNodeSize, sv::outSurrogateCutVar, sv::outSurrogateCutCategories,
                          sv::outSurrogateCutPoint, sv::outSurrogateCutFlip})
                EXPECT_TRUE(sameArray(a[k].get(), b[k].get(), "output " + std::to_string(k)));
            continue;
        }
        ++parted;
        const std::vector<double> ga = calvora::readDoubles(a[sv::outSplitGain].get());
        const std::vector<double> gb = calvora::readDoubles(b[sv::outSplitGain].get());
        ASSERT_LT(static_cast<std::size_t>(n), std::min(ga.size(), gb.size()));
        const double tolerance = r.xSingle || r.ySingle || r.wSingle ? 1e-4 : 1e-10;
        const double g1 = ga[static_cast<std::size_t>(n)];
        const double g2 = gb[static_cast<std::size_t>(n)];
        EXPECT_LE(std::fabs(g1 - g2), tolerance * std::max({1.0, std::fabs(g1), std::fabs(g2)}))
            << "the splits of node " << n + 1 << " part with gains " << g1 << " and " << g2;
    }
    // Ties tipped by rounding stay the exception; the trees split on the
    // coded columns throughout.
    EXPECT_LE(parted, nSeeds / 10);
    EXPECT_GT(categoricalSplits, 20 * nSeeds);
}

} // namespace
} // namespace zt_test
