// Subtrees grown whole against layer-by-layer growth: the same trees, in all
// 20 arrays and bit for bit, whatever the request, the split budget and the
// number of threads; and the requests the layers must keep growing
// themselves.
#include "common/HostArrayCompare.h"
#include "common/InProcessSorvane.h"
#include "common/RegisteredFunction.h"
#include "common/SorvaneRequest.h"
#include "common/SplitMix64.h"

#include "engine/GrowthPaths.h"
#include "host/Tuning.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace zt_test;
using zezirodatree::GrowthPaths;

struct Case {
    std::string name;
    bool regression = false;
    std::string criterion = "gini";
    bool cost = false;
    int weights = 0; // 0 unit, 1 multiples of 1/16, 2 real
    double missing = 0;
    double maxSurrogates = 0;
    bool categorical = false;
    bool single = false;
    double minLeaf = 1;
    // Every numeric predictor with few distinct values (all coded).
    bool coded = false;
};

// Predictors of every kind: continuous (more distinct values than a code
// holds), integer codes 0 to 9, a binary flag, and (optionally) a
// categorical column of 8 levels; the response follows them with noise.
SorvaneRequest requestFor(const Case& c, std::size_t n, std::uint64_t seed)
{
    SplitMix64 draw(seed);
    auto unit = [&draw] { return static_cast<double>(draw.next() >> 11) * 0x1p-53; };
    SorvaneRequest r;
    r.nObs = n;
    r.nPred = 5;
    std::vector<std::vector<double>> col(r.nPred, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i) {
        col[0][i] = c.coded ? std::floor(unit() * 60) * 1.5 : unit() * 100;
        col[1][i] = static_cast<double>(draw.below(10));
        col[2][i] = static_cast<double>(draw.below(2));
        col[3][i] = static_cast<double>(1 + draw.below(8));
        col[4][i] = col[0][i] + (c.coded ? std::floor(20 * unit()) : 20 * unit());
        const double score = col[0][i] / 10 + col[1][i] / 3 + 2 * col[2][i] + (col[3][i] > 4 ? 3 : 0) + 4 * unit();
        if (c.regression) {
            r.y.push_back(score);
        } else {
            r.y.push_back(static_cast<double>(static_cast<int>(score / 6) % 3));
        }
        r.w.push_back(c.weights == 0   ? 1.0
                      : c.weights == 1 ? static_cast<double>(1 + draw.below(32)) / 16
                                       : 0.25 + 2 * unit());
    }
    for (std::size_t j = 0; j + 1 < r.nPred; ++j)
        for (std::size_t i = 0; i < n; ++i)
            if (unit() < c.missing) col[j][i] = std::numeric_limits<double>::quiet_NaN();
    for (const auto& v : col) r.x.insert(r.x.end(), v.begin(), v.end());
    r.categorical = {false, false, false, c.categorical, false};
    r.criterion = c.regression ? "mse" : c.criterion;
    if (c.cost) r.cost = {0, 1, 2, 1, 0, 1, 3, 1, 0};
    r.maxSurrogates = c.maxSurrogates;
    r.minLeaf = c.minLeaf;
    r.xSingle = r.ySingle = r.wSingle = c.single;
    return r;
}

const Case kCases[] = {
    {"gini, unit weights", false, "gini"},
    {"gini, weights, categorical", false, "gini", false, 2, 0, 0, true},
    {"deviance, weights in sixteenths, single", false, "deviance", false, 1, 0, 0, false, true},
    {"twoing, missing values, surrogates", false, "twoing", false, 2, 0.05, 2},
    {"error with costs, categorical, surrogates", false, "error", true, 1, 0.05, 3, true},
    {"gini with costs, minLeaf 3", false, "gini", true, 2, 0, 0, false, false, 3},
    {"mse, unit weights", true},
    {"mse, weights, missing values, surrogates, categorical", true, "", false, 2, 0.05, 2, true},
    {"mse, weights, single, minLeaf 3", true, "", false, 2, 0, 0, false, true, 3},
};

// Layers alone, subtrees taken whole wherever they may be (here: as soon as
// the budget allows), and the default threshold.
struct Paths {
    const char* name;
    std::size_t wholeSubtreeRows;
    std::size_t least; // the fewest rows it takes a node whole from
};
const Paths kPaths[] = {{"whole where allowed", std::size_t(1) << 30, std::size_t(1) << 30},
                        {"default threshold", GrowthPaths().wholeSubtreeRows, zezirodatree::tuning::kWholeSubtreeRows}};

std::vector<ArrayPtr> grow(const SorvaneRequest& r, std::size_t wholeRows, std::size_t threads, std::size_t* taken,
                           bool compact = true, std::size_t* compacted = nullptr)
{
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    GrowthPaths paths;
    paths.wholeSubtreeRows = wholeRows;
    paths.compactSubtrees = compact;
    paths.grownWhole = taken;
    paths.grownCompact = compacted;
    return callInProcess(r, paths);
}

// The most splits a node of n rows can make below it.
double mostSplits(std::size_t n, double minLeaf) { return std::max(0.0, std::floor(n / minLeaf) - 1); }

// Each case at two sizes under three budgets: full growth; one just large
// enough for the whole tree to be grown whole from the root; and one split
// less, which keeps the root (and as many layers as the budget binds) in the
// layers. `check` gets the request, its tree grown by the layers alone, and
// whether a path must take some subtree whole under that budget.
template <class Check> void forEachBudget(const Case& c, std::uint64_t seed, Check check)
{
    for (const std::size_t n : {std::size_t(600), std::size_t(9000)}) {
        const SorvaneRequest base = requestFor(c, n, seed + n);
        const double enough = mostSplits(n, c.minLeaf);
        for (const double maxSplits : {1e9, enough, enough - 1}) {
            SorvaneRequest r = base;
            r.maxSplits = maxSplits;
            SCOPED_TRACE(c.name + ", " + std::to_string(n) + " rows, maxSplits " + std::to_string(maxSplits));
            std::size_t none = 0;
            const std::vector<ArrayPtr> layers = grow(r, 0, 8, &none);
            EXPECT_EQ(none, 0u);
            EXPECT_GT(TreeArrays::read(layers).nNodes, 9u);
            // The budget that binds at the root keeps the root in the
            // layers; every other one lets some subtree grow whole.
            const auto mustTake = [&](const Paths& p) { return maxSplits != enough - 1 || n > p.least; };
            check(r, layers, mustTake);
        }
    }
}

TEST(WholeSubtrees, GrowTheTreesOfTheLayers)
{
    for (const Case& c : kCases) {
        forEachBudget(c, 17, [](const SorvaneRequest& r, const std::vector<ArrayPtr>& layers, const auto& mustTake) {
            for (const Paths& p : kPaths) {
                for (const std::size_t threads : {std::size_t(1), std::size_t(8)}) {
                    SCOPED_TRACE(std::string(p.name) + ", " + std::to_string(threads) + " threads");
                    std::size_t taken = 0;
                    EXPECT_TRUE(sameOutputs(layers, grow(r, p.wholeSubtreeRows, threads, &taken)));
                    if (mustTake(p)) {
                        EXPECT_GT(taken, 0u);
                    }
                }
            }
        });
    }
}

// Requests whose predictors are all coded: their subtrees grow on blocks of
// their own, unless surrogates or a categorical predictor are asked for, and
// give the trees of the layers and of subtrees grown node by node, bit for
// bit.
const Case kCodedCases[] = {
    {"gini, unit weights", false, "gini", false, 0, 0, 0, false, false, 1, true},
    {"deviance, weights in sixteenths, missing values, single", false, "deviance", false, 1, 0.05, 0, false, true, 1,
     true},
    {"twoing, weights, missing values", false, "twoing", false, 2, 0.05, 0, false, false, 1, true},
    {"error with costs, minLeaf 3", false, "error", true, 2, 0, 0, false, false, 3, true},
    {"gini with costs, missing values, minLeaf 2", false, "gini", true, 1, 0.1, 0, false, false, 2, true},
    {"mse, unit weights", true, "", false, 0, 0, 0, false, false, 1, true},
    {"mse, weights, missing values, single", true, "", false, 2, 0.05, 0, false, true, 1, true},
    {"mse, weights, minLeaf 3", true, "", false, 2, 0, 0, false, false, 3, true},
    {"gini, surrogates (node by node)", false, "gini", false, 2, 0.05, 2, false, false, 1, true},
    {"mse, categorical (node by node)", true, "", false, 0, 0, 0, true, false, 1, true},
};

TEST(WholeSubtrees, CodedRequestsGrowTheTreesOfTheLayersOnBlocks)
{
    for (const Case& c : kCodedCases) {
        const bool blocks = c.maxSurrogates == 0 && !c.categorical;
        forEachBudget(c, 29, [&](const SorvaneRequest& r, const std::vector<ArrayPtr>& layers, const auto& mustTake) {
            for (const Paths& p : kPaths) {
                for (const bool compact : {true, false}) {
                    for (const std::size_t threads : {std::size_t(1), std::size_t(8)}) {
                        SCOPED_TRACE(std::string(p.name) + (compact ? ", blocks, " : ", node by node, ") +
                                     std::to_string(threads) + " threads");
                        std::size_t taken = 0;
                        std::size_t compacted = 0;
                        EXPECT_TRUE(
                            sameOutputs(layers, grow(r, p.wholeSubtreeRows, threads, &taken, compact, &compacted)));
                        if (mustTake(p)) {
                            EXPECT_GT(taken, 0u);
                        }
                        EXPECT_EQ(compacted, compact && blocks ? taken : 0u);
                    }
                }
            }
        });
    }
}

// A request without predictors has nothing to cut: the root stays a leaf on
// every path, whether or not its subtree is taken whole.
TEST(WholeSubtrees, RequestsWithoutPredictorsGiveOneLeaf)
{
    for (const bool regression : {false, true}) {
        SorvaneRequest r;
        r.nObs = 5;
        r.nPred = 0;
        r.y = regression ? std::vector<double>{-1.5, -2, -2, -2, -2} : std::vector<double>{0, 1, 1, 0, 1};
        r.w.assign(5, 1.0);
        r.criterion = regression ? "mse" : "gini";
        const std::vector<ArrayPtr> layers = grow(r, 0, 1, nullptr);
        EXPECT_EQ(TreeArrays::read(layers).nNodes, 1u);
        for (const Paths& p : kPaths)
            for (const bool compact : {true, false}) {
                SCOPED_TRACE(std::string(regression ? "mse, " : "gini, ") + p.name + (compact ? ", blocks" : ""));
                EXPECT_TRUE(sameOutputs(layers, grow(r, p.wholeSubtreeRows, 1, nullptr, compact)));
            }
    }
}

// The layers keep every node of a request that draws predictors (the draws
// are made node by node in layer order), that traces, or whose criterion
// must stay on the calling thread.
TEST(WholeSubtrees, LayersKeepSampledTracedAndCustomRequests)
{
    SorvaneRequest sampled = requestFor(kCases[1], 600, 5);
    const ArrayPtr stream = calvora::createStream(7);
    sampled.stream = stream.get();
    sampled.nVarToSample = 3;
    SorvaneRequest traced = requestFor(kCases[6], 600, 6);
    traced.verbose = 1;
    const RegisteredFunction gini("zt_whole_gini", giniOfWeights);
    SorvaneRequest custom = requestFor(kCases[0], 600, 7);
    custom.customCell = true;
    custom.parentFunction = "zt_whole_gini";
    struct Kept {
        const char* name;
        const SorvaneRequest* request;
    };
    for (const Kept& k : {Kept{"sampled", &sampled}, Kept{"traced", &traced}, Kept{"custom", &custom}}) {
        SCOPED_TRACE(k.name);
        calvora::OutputCapture quiet;
        std::size_t taken = 1;
        const std::vector<ArrayPtr> whole = grow(*k.request, std::size_t(1) << 30, 8, &taken);
        EXPECT_EQ(taken, 0u);
        EXPECT_GT(TreeArrays::read(whole).nNodes, 9u);
    }
}

} // namespace
