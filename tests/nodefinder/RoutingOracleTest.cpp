// Real trees grown by the sorvane module (categorical splits, surrogates,
// missing values), routed by the keldup module for random pruning levels and
// compared with a reference that walks each row down from the root, once per
// subtree: for subtree s, row r stops at the first node on its path that is
// pruned for s, is a leaf, or has no split that can route r's value;
// otherwise it moves to the child of the first split (primary, then the
// surrogates in rank order) whose missing test fails.
#include "calvora/host_api.h"
#include "common/CategoricalTrees.h"
#include "common/SorvaneRequest.h"
#include "common/SplitMix64.h"

#include "KeldupModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using calvora::ArrayPtr;
using zt_test::TreeArrays;
namespace sorvane = zezirodatree::sorvane;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using Rng = zt_test::SplitMix64;

// One split as the reference reads it from the tree arrays.
struct RefSplit {
    std::size_t predictor; // 0-based
    bool nominal;
    double cut, flip;
    std::vector<double> left, right;
};

enum Side { cannotRoute, toLeft, toRight };

// The value is X's converted to T, as the router compares it. A numeric
// split routes every value but NaN, left when strictly on the cut's left
// side (a value at the cut goes right); a nominal split routes the levels of
// its two lists.
template <class T> Side sideOf(const RefSplit& s, T value)
{
    const double v = static_cast<double>(value);
    if (std::isnan(v)) return cannotRoute;
    if (!s.nominal) return s.cut * s.flip > v * s.flip ? toLeft : toRight;
    if (std::find(s.left.begin(), s.left.end(), v) != s.left.end()) return toLeft;
    if (std::find(s.right.begin(), s.right.end(), v) != s.right.end()) return toRight;
    return cannotRoute;
}

std::vector<RefSplit> splitsOf(const TreeArrays& t, const std::vector<bool>& categorical, std::size_t n)
{
    std::vector<RefSplit> splits;
    const std::size_t p = static_cast<std::size_t>(t.cutVar[n]) - 1;
    if (categorical[p])
        splits.push_back({p, true, 0, 0, t.cutCategories[n].first, t.cutCategories[n].second});
    else
        splits.push_back({p, false, t.cutPoint[n], 1.0, {}, {}});
    if (!t.surrogatesOn) return splits;
    for (std::size_t i = 0; i < t.surrogateCutVar[n].size(); ++i) {
        const std::size_t q = static_cast<std::size_t>(t.surrogateCutVar[n][i]) - 1;
        if (categorical[q])
            splits.push_back(
                {q, true, 0, 0, t.surrogateCutCategories[n][i].first, t.surrogateCutCategories[n][i].second});
        else
            splits.push_back({q, false, t.surrogateCutPoint[n][i], t.surrogateCutFlip[n][i], {}, {}});
    }
    return splits;
}

// N x S, column-major, 1-based nodes. nodeLevels empty: no pruning.
template <class X, class T>
std::vector<double> referenceNodes(const TreeArrays& t, const std::vector<bool>& categorical, const std::vector<X>& x,
                                   std::size_t nRows, const std::vector<double>& subtreeLevels,
                                   const std::vector<double>& nodeLevels)
{
    std::vector<std::vector<RefSplit>> splits(t.nNodes);
    for (std::size_t n = 0; n < t.nNodes; ++n)
        if (t.cutVar[n] != 0) splits[n] = splitsOf(t, categorical, n);
    std::vector<double> nodes(nRows * subtreeLevels.size());
    for (std::size_t s = 0; s < subtreeLevels.size(); ++s) {
        for (std::size_t r = 0; r < nRows; ++r) {
            std::size_t n = 0;
            for (;;) {
                if (!nodeLevels.empty() && nodeLevels[n] <= subtreeLevels[s]) break;
                if (t.cutVar[n] == 0) break;
                Side side = cannotRoute;
                for (const RefSplit& split : splits[n]) {
                    side = sideOf<T>(split, static_cast<T>(x[split.predictor * nRows + r]));
                    if (side != cannotRoute) break;
                }
                if (side == cannotRoute) break;
                n = static_cast<std::size_t>(side == toLeft ? t.leftChild(n) : t.rightChild(n)) - 1;
            }
            nodes[s * nRows + r] = static_cast<double>(n + 1);
        }
    }
    return nodes;
}

// Points some branch nodes at other later nodes, so that nodes have several
// parents (or none) and some branch has one node as both children.
void shareChildren(const qzArray* children, std::size_t nNodes, const std::vector<double>& cutVar, Rng& rng)
{
    double* c = qzGetDoubles(children);
    for (std::size_t n = 0; n + 2 < nNodes; ++n) {
        if (cutVar[n] == 0 || !rng.chance(15)) continue;
        const double other = static_cast<double>(n + 2 + rng.below(nNodes - n - 1)); // 1-based, after n
        c[2 * n + rng.below(2)] = other;
        if (rng.chance(30)) c[2 * n] = c[2 * n + 1];
    }
}

// The height of each node's subtree, the pruning levels sorvane's callers
// use; with shared children, through the children as they now are.
std::vector<double> heights(const TreeArrays& t)
{
    std::vector<double> h(t.nNodes, 0);
    for (std::size_t n = t.nNodes; n-- > 0;)
        if (t.cutVar[n] != 0)
            h[n] = 1 + std::max(h[static_cast<std::size_t>(t.leftChild(n)) - 1],
                                h[static_cast<std::size_t>(t.rightChild(n)) - 1]);
    return h;
}

// Row i goes down from the root, on a random side, and at each node split
// on a numeric predictor not seen yet on its way takes the largest double
// below the cut. In double it lies left of the cut; rounded to a single cut
// it equals the cut and goes right.
void setJustBelowCuts(const TreeArrays& t, const std::vector<bool>& categorical, std::vector<double>& values,
                      std::size_t nRows, std::size_t i, Rng& rng)
{
    std::vector<bool> seen(categorical.size(), false);
    for (std::size_t n = 0; t.cutVar[n] != 0;) {
        const std::size_t p = static_cast<std::size_t>(t.cutVar[n]) - 1;
        if (!categorical[p] && !seen[p]) {
            values[p * nRows + i] = std::nextafter(t.cutPoint[n], -kInf);
            seen[p] = true;
        }
        n = static_cast<std::size_t>(rng.chance(50) ? t.leftChild(n) : t.rightChild(n)) - 1;
    }
}

template <class X> ArrayPtr matrixOf(std::size_t m, std::size_t n, const std::vector<X>& x)
{
    if constexpr (std::is_same<X, float>::value)
        return calvora::makeSingleMatrix(m, n, x);
    else
        return calvora::makeDoubleMatrix(m, n, x);
}

struct Instance {
    const char* name;
    bool grownInSingle; // the class of the cut points and levels
    bool routeInSingle; // the class of the routed X
};

const Instance kInstances[] = {
    {"Xd_Td", false, false},
    {"Xs_Td", false, true},
    {"Xd_Ts", true, false},
    {"Xs_Ts", true, true},
};

// Every grow case, each with four draws of levels: no pruning; the heights;
// random node levels twice, the second time with zero to two subtrees.
// Every other tree has shared children.
template <class X, class T> void compareWithReference(std::uint64_t seed)
{
    const std::vector<zt_test::CategoricalGrowCase>& growCases = zt_test::categoricalGrowCases();
    const std::vector<double> levelPool = {0, 1, 1, 2, 3, 0.5, -0.0, kNaN, kInf, -kInf};
    // Hostile values beside the training rows: levels no split knows, signed
    // zeros, infinities, NaN; all within single range.
    const std::vector<double> oddValues = {kNaN, kNaN, kInf, -kInf, -0.0, 0.0, 999, 1e30, -1e30, 7, 12.5, 0.25, 3};
    Rng rng(seed);
    for (std::size_t k = 0; k < growCases.size(); ++k) {
        const zt_test::CategoricalGrowCase& c = growCases[k];
        SCOPED_TRACE(c.name);
        zt_test::SorvaneRequest r = zt_test::categoricalRequest(c, 160, k % 3);
        r.xSingle = std::is_same<T, float>::value;
        r.maxSurrogates = k % 4 == 3 ? 0 : 3;
        std::vector<ArrayPtr> out = r.call(20);
        const bool share = k % 2 == 1;
        if (share)
            shareChildren(out[sorvane::outChildren].get(), qzGetN(out[sorvane::outChildren].get()),
                          calvora::readDoubles(out[sorvane::outCutVar].get()), rng);
        const TreeArrays t = TreeArrays::read(out);

        const std::size_t nOdd = 24, nNearCuts = 16;
        const std::size_t nRows = r.nObs + nOdd + nNearCuts;
        std::vector<double> values(nRows * r.nPred);
        for (std::size_t p = 0; p < r.nPred; ++p)
            for (std::size_t i = 0; i < nRows; ++i)
                values[p * nRows + i] = i < r.nObs          ? r.x[p * r.nObs + i]
                                        : i < r.nObs + nOdd ? rng.pick(oddValues)
                                                            : r.x[p * r.nObs + rng.below(r.nObs)];
        for (std::size_t i = r.nObs + nOdd; i < nRows; ++i) setJustBelowCuts(t, r.categorical, values, nRows, i, rng);
        std::vector<X> x(values.begin(), values.end());
        const ArrayPtr xArray = matrixOf(nRows, r.nPred, x);
        const ArrayPtr mask = calvora::makeLogicalRow(r.categorical);
        const ArrayPtr verbose = calvora::makeDoubleScalar(0);

        for (int draw = 0; draw < 4; ++draw) {
            SCOPED_TRACE(::testing::Message() << "draw " << draw << (share ? ", shared children" : ""));
            std::vector<double> nodeLevels;
            if (draw == 1) nodeLevels = heights(t);
            if (draw >= 2)
                for (std::size_t n = 0; n < t.nNodes; ++n) nodeLevels.push_back(rng.pick(levelPool));
            std::vector<double> subtreeLevels(draw == 3 ? rng.below(3) : 1 + rng.below(6));
            for (double& v : subtreeLevels) v = rng.pick(levelPool);

            const ArrayPtr subtrees = calvora::makeDoubleRow(subtreeLevels);
            const ArrayPtr levels = nodeLevels.empty() ? calvora::makeEmptyDouble()
                                                       : calvora::makeDoubleColumn(nodeLevels);
            // keldup's inputs: X, subtree and node pruning levels, children,
            // mask, cutVar, cutPoint, cutCategories, then the surrogate
            // flips, variables, cut points and level sets, and the trace level.
            // clang-format off
            const std::vector<const qzArray*> in = {
                xArray.get(), subtrees.get(), levels.get(), out[sorvane::outChildren].get(), mask.get(),
                out[sorvane::outCutVar].get(), out[sorvane::outCutPoint].get(),
                out[sorvane::outCutCategories].get(), out[sorvane::outSurrogateCutFlip].get(),
                out[sorvane::outSurrogateCutVar].get(), out[sorvane::outSurrogateCutPoint].get(),
                out[sorvane::outSurrogateCutCategories].get(), verbose.get()};
            // clang-format on
            const std::vector<ArrayPtr> routed = handmade::keldupModule().call(1, in);
            ASSERT_EQ(calvora::dimensionsOf(routed.at(0).get()),
                      (std::vector<std::size_t>{nRows, subtreeLevels.size()}));
            const std::vector<double> got = calvora::readDoubles(routed[0].get());
            const std::vector<double> want =
                referenceNodes<X, T>(t, r.categorical, x, nRows, subtreeLevels, nodeLevels);
            std::size_t wrong = 0;
            for (std::size_t e = 0; e < want.size(); ++e)
                if (got[e] != want[e] && wrong++ < 5)
                    ADD_FAILURE() << "row " << e % nRows << ", subtree " << e / nRows << " (level "
                                  << subtreeLevels[e / nRows] << "): keldup node " << got[e] << ", reference "
                                  << want[e];
            EXPECT_EQ(wrong, 0u);
        }
    }
}

class RoutingOracle : public ::testing::TestWithParam<Instance> {};

TEST_P(RoutingOracle, EveryRowStopsWhereItsDescentEndsForEverySubtree)
{
    const Instance& i = GetParam();
    const std::size_t live = calvora::liveArrayCount();
    for (std::uint64_t seed : {1u, 2u}) {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        if (i.grownInSingle && i.routeInSingle) compareWithReference<float, float>(seed);
        if (i.grownInSingle && !i.routeInSingle) compareWithReference<double, float>(seed);
        if (!i.grownInSingle && i.routeInSingle) compareWithReference<float, double>(seed);
        if (!i.grownInSingle && !i.routeInSingle) compareWithReference<double, double>(seed);
    }
    EXPECT_EQ(calvora::liveArrayCount(), live);
}

INSTANTIATE_TEST_SUITE_P(Instances, RoutingOracle, ::testing::ValuesIn(kInstances),
                         [](const ::testing::TestParamInfo<Instance>& info) { return std::string(info.param.name); });

} // namespace
