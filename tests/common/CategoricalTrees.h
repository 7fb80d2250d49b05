// End-to-end support for trees with categorical predictors: growing data and
// the configurations that run every nominal method; the rows of every node as
// growth sends them, rebuilt from the returned arrays; checks of the level
// lists' layout and a reference for the categorical surrogates.
#pragma once

#include "HostArrayCompare.h"
#include "SorvaneRequest.h"
#include "SplitMix64.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace zt_test {

// Six predictors in pairs that stand in for each other, each value missing
// with probability missingShare and a few rows missing them all:
//   1 numeric on a 1/8 grid, the main signal;
//   2 categorical, 6 levels (12.5, -1, 3, 7, 0.25, 40), the other signal;
//   3 categorical, 12 levels, two of them per level of predictor 2 (mostly);
//   4 categorical, 2 levels (7 below the middle of predictor 1, 3 above, mostly);
//   5 numeric, predictor 1 with noise;
//   6 categorical, 4 levels by the band of predictor 1 (mostly).
// Extra predictors are noise, alternately numeric and categorical (5 levels).
// Level values are not 0 .. L - 1 and, like every value here, are exact in
// single precision, so all element types see the same data.
struct CategoricalData {
    unsigned nClasses = 3; // 0: regression
    std::size_t nObs = 300;
    double missingShare = 0.08;
    std::size_t extraPredictors = 0;
    std::uint64_t seed = 1;
};

inline SorvaneRequest categoricalRequest(const CategoricalData& d)
{
    static const double levelsA[6] = {12.5, -1, 3, 7, 0.25, 40};
    static const double levelsB[12] = {3, 7, 12.5, -1, 2.5, 5, 9, -7.5, 15, 21, 30, 100};
    static const double levelsC[2] = {7, 3};
    static const double levelsD[4] = {12.5, -1, 7, 3};
    static const double levelsNoise[5] = {-2, 0.5, 4, 6.25, 8};
    static const double effectA[6] = {0, 3, 1, 4, 2, 5};
    const double nan = std::numeric_limits<double>::quiet_NaN();

    SplitMix64 random(d.seed);
    auto next = [&random](unsigned bound) { return static_cast<unsigned>(random.below(bound)); };
    SorvaneRequest r;
    r.nObs = d.nObs;
    r.nPred = 6 + d.extraPredictors;
    r.x.assign(r.nObs * r.nPred, 0);
    r.categorical = {false, true, true, true, false, true};
    for (std::size_t p = 6; p < r.nPred; ++p) r.categorical.push_back(p % 2 == 1);
    auto x = [&](std::size_t row, std::size_t p) -> double& { return r.x[p * r.nObs + row]; };
    for (std::size_t i = 0; i < r.nObs; ++i) {
        const double x1 = next(400) / 8.0;
        const unsigned a = next(6);
        const bool high = x1 >= 25;
        x(i, 0) = x1;
        x(i, 1) = levelsA[a];
        x(i, 2) = levelsB[next(10) == 0 ? next(12) : 2 * a + next(2)];
        x(i, 3) = levelsC[(high ? 1 : 0) ^ (next(10) == 0 ? 1 : 0)];
        x(i, 4) = x1 + (static_cast<double>(next(17)) - 8) / 8.0;
        x(i, 5) = levelsD[next(10) == 0 ? next(4) : std::min(3u, static_cast<unsigned>(x1 / 12.5))];
        for (std::size_t p = 6; p < r.nPred; ++p) x(i, p) = r.categorical[p] ? levelsNoise[next(5)] : next(400) / 8.0;
        if (d.nClasses == 0) {
            r.y.push_back(effectA[a] + 2 * std::floor(x1 / 12.5) + next(4) / 4.0);
        } else {
            unsigned c = (a + (high ? 1 : 0)) % d.nClasses;
            if (next(8) == 0) c = next(d.nClasses);
            r.y.push_back(c);
        }
        r.w.push_back(1 + next(4) / 4.0);
    }
    for (double& v : r.x)
        if (next(1000) < d.missingShare * 1000) v = nan;
    if (d.missingShare > 0)
        for (std::size_t row : {std::size_t(5), std::size_t(17)})
            if (row < r.nObs)
                for (std::size_t p = 0; p < r.nPred; ++p) x(row, p) = nan;
    r.criterion = d.nClasses == 0 ? "mse" : "gini";
    return r;
}

// One growing configuration over the data of categoricalRequest: together
// the configurations run every nominal split method.
struct CategoricalGrowCase {
    const char* name;
    unsigned nClasses; // 0: regression
    const char* criterion;
    double algCat;
    double maxLevelsForExact;
    std::uint64_t seed;
    // The methods whose splits the trace may report for this configuration.
    std::set<std::string> methods;
};

inline void PrintTo(const CategoricalGrowCase& c, std::ostream* os) { *os << c.name; }

inline const std::vector<CategoricalGrowCase>& categoricalGrowCases()
{
    static const std::vector<CategoricalGrowCase> cases = {
        {"twoClass_auto", 2, "gini", 0, 10, 1, {"PullLeft"}},
        {"twoClass_code4", 2, "deviance", 4, 10, 2, {"PullLeft"}},
        {"threeClass_auto_exact", 3, "gini", 0, 12, 3, {"Exact"}},
        // Small nodes may have few enough groups for the exact search.
        {"threeClass_auto_pcaOva", 3, "gini", 0, 2, 4, {"Exact", "PCA", "OVAbyClass"}},
        {"threeClass_exact", 3, "twoing", 1, 10, 5, {"Exact"}},
        {"threeClass_pullLeft", 3, "gini", 2, 10, 6, {"PullLeft"}},
        {"threeClass_pca", 3, "deviance", 3, 10, 7, {"PCA"}},
        {"threeClass_ova", 3, "gini", 4, 10, 8, {"OVAbyClass"}},
        {"fiveClass_auto_pullLeftPca", 5, "gini", 0, 3, 9, {"Exact", "PullLeft", "PCA"}},
        {"fiveClass_auto_exact", 5, "gini", 0, 1000, 10, {"Exact"}},
        {"fiveClass_ova", 5, "error", 4, 10, 11, {"OVAbyClass"}},
        {"regression", 0, "mse", 0, 10, 12, {"Regression"}},
        {"regression_unknownCode", 0, "mse", 9, 10, 13, {"Regression"}},
    };
    return cases;
}

// The configuration's request: 3 surrogates, leaves of 2 rows or more.
inline SorvaneRequest categoricalRequest(const CategoricalGrowCase& c, std::size_t nObs = 300,
                                         std::size_t extraPredictors = 0)
{
    CategoricalData d;
    d.nClasses = c.nClasses;
    d.nObs = nObs;
    d.seed = c.seed;
    d.extraPredictors = extraPredictors;
    SorvaneRequest r = categoricalRequest(d);
    r.criterion = c.criterion;
    r.algCat = c.algCat;
    r.maxLevelsForExact = c.maxLevelsForExact;
    r.maxSurrogates = 3;
    r.minLeaf = 2;
    r.minParent = 5;
    return r;
}

// Element types by the bits of `types` (0 to 7): 1 X single, 2 Y single,
// 4 W single.
inline void setElementTypes(SorvaneRequest& r, int types)
{
    r.xSingle = (types & 1) != 0;
    r.ySingle = (types & 2) != 0;
    r.wSingle = (types & 4) != 0;
}

inline std::string elementTypesName(int types)
{
    std::string s;
    s += (types & 1) ? "Xs" : "Xd";
    s += (types & 2) ? "Ys" : "Yd";
    s += (types & 4) ? "Ws" : "Wd";
    return s;
}

// Value of X at (row, predictor p, 0-based) in the precision sorvane saw.
inline double valueAt(const SorvaneRequest& r, std::size_t row, std::size_t p)
{
    const double v = r.x[p * r.nObs + row];
    return r.xSingle ? static_cast<double>(static_cast<float>(v)) : v;
}

inline bool isCategoricalPredictor(const SorvaneRequest& r, std::size_t p)
{
    return !r.categorical.empty() && r.categorical[p];
}

inline bool holdsLevel(const std::vector<double>& levels, double v)
{
    return std::find(levels.begin(), levels.end(), v) != levels.end();
}

// The training rows of every node as growth sends them: a present split
// value goes by the split (a categorical one by its level lists, a numeric
// one left below the cut); a missing one goes by the first surrogate, in
// rank order, that can place it (a categorical surrogate by its level lists,
// a numeric one by its cut and direction, a value at the cut counting as not
// below it); a row that none can place stays at the node.
struct GrowthRouting {
    std::vector<std::vector<std::size_t>> rows; // per node
    std::vector<std::size_t> unplaced;          // per node: rows that stay at this branch node
    std::vector<double> stopNode;               // per data row: 1-based node where it stays, 0 if not grown on
    std::size_t byCategoricalSplit = 0;         // moves down a categorical split
    std::size_t byCategoricalSurrogate = 0;     // moves by a categorical surrogate
    std::size_t byNumericSurrogate = 0;
    std::size_t levelInNeitherList = 0; // present split values of no side (growth has none)
};

inline GrowthRouting growthRouting(const SorvaneRequest& r, const TreeArrays& t)
{
    GrowthRouting g;
    g.rows.resize(t.nNodes);
    g.unplaced.assign(t.nNodes, 0);
    g.stopNode.assign(r.nObs, 0);
    if (r.rows.empty())
        for (std::size_t i = 0; i < r.nObs; ++i) g.rows[0].push_back(i);
    else
        for (double v : r.rows) g.rows[0].push_back(static_cast<std::size_t>(v));
    for (std::size_t n = 0; n < t.nNodes; ++n) {
        if (!t.isBranch[n]) {
            for (std::size_t row : g.rows[n]) g.stopNode[row] = static_cast<double>(n + 1);
            continue;
        }
        const std::size_t left = static_cast<std::size_t>(t.leftChild(n)) - 1;
        const std::size_t right = static_cast<std::size_t>(t.rightChild(n)) - 1;
        const std::size_t p = static_cast<std::size_t>(t.cutVar[n]) - 1;
        const bool categorical = isCategoricalPredictor(r, p);
        for (std::size_t row : g.rows[n]) {
            const double v = valueAt(r, row, p);
            if (!std::isnan(v)) {
                if (!categorical) {
                    g.rows[v < t.cutPoint[n] ? left : right].push_back(row);
                } else if (holdsLevel(t.cutCategories[n].first, v)) {
                    g.rows[left].push_back(row);
                    ++g.byCategoricalSplit;
                } else if (holdsLevel(t.cutCategories[n].second, v)) {
                    g.rows[right].push_back(row);
                    ++g.byCategoricalSplit;
                } else {
                    ++g.levelInNeitherList;
                    ++g.unplaced[n];
                    g.stopNode[row] = static_cast<double>(n + 1);
                }
                continue;
            }
            bool placed = false;
            const std::size_t s = t.surrogatesOn ? t.surrogateCutVar[n].size() : 0;
            for (std::size_t j = 0; j < s && !placed; ++j) {
                const std::size_t q = static_cast<std::size_t>(t.surrogateCutVar[n][j]) - 1;
                const double u = valueAt(r, row, q);
                if (std::isnan(u)) continue;
                if (isCategoricalPredictor(r, q)) {
                    const auto& sets = t.surrogateCutCategories[n][j];
                    if (holdsLevel(sets.first, u)) {
                        g.rows[left].push_back(row);
                        placed = true;
                    } else if (holdsLevel(sets.second, u)) {
                        g.rows[right].push_back(row);
                        placed = true;
                    }
                    if (placed) ++g.byCategoricalSurrogate;
                } else {
                    const bool below = u < t.surrogateCutPoint[n][j];
                    const bool toLeft = t.surrogateCutFlip[n][j] >= 0 ? below : !below;
                    g.rows[toLeft ? left : right].push_back(row);
                    placed = true;
                    ++g.byNumericSurrogate;
                }
            }
            if (!placed) {
                ++g.unplaced[n];
                g.stopNode[row] = static_cast<double>(n + 1);
            }
        }
    }
    return g;
}

// The rebuilt rows agree with what growth recorded of every node: its size,
// class counts, total weight and unassigned flag.
inline void expectGrowthRecords(const SorvaneRequest& r, const TreeArrays& t, const GrowthRouting& g)
{
    const bool regression = r.criterion == "mse";
    const std::size_t k = t.nClasses;
    EXPECT_EQ(g.levelInNeitherList, 0u);
    for (std::size_t n = 0; n < t.nNodes; ++n) {
        SCOPED_TRACE(::testing::Message() << "node " << n + 1);
        EXPECT_EQ(static_cast<double>(g.rows[n].size()), t.nodeSize[n]);
        std::vector<double> classes(k, 0);
        double weight = 0;
        for (std::size_t row : g.rows[n]) {
            classes[regression ? 0 : static_cast<std::size_t>(r.y[row])] += 1;
            weight += r.w.empty() ? 1.0 : r.w[row];
        }
        for (std::size_t c = 0; c < k; ++c) EXPECT_EQ(classes[c], t.classCounts[n * k + c]) << "class " << c;
        EXPECT_NEAR(weight, t.nodeProbability[n], 1e-9 * std::max(1.0, weight));
        if (!t.isBranch[n]) {
            EXPECT_FALSE(t.hasUnassignedMissing[n]);
            continue;
        }
        EXPECT_EQ(static_cast<bool>(t.hasUnassignedMissing[n]), g.unplaced[n] > 0);
        // The split itself, before any surrogate, leaves minLeaf rows on
        // each side.
        const std::size_t p = static_cast<std::size_t>(t.cutVar[n]) - 1;
        for (double child : {t.leftChild(n), t.rightChild(n)}) {
            std::size_t bySplit = 0;
            for (std::size_t row : g.rows[static_cast<std::size_t>(child) - 1])
                if (!std::isnan(valueAt(r, row, p))) ++bySplit;
            EXPECT_GE(static_cast<double>(bySplit), r.minLeaf) << "child " << child;
        }
    }
}

// The distinct present values of predictor p (0-based) among the rows.
inline std::set<double> levelsAmong(const SorvaneRequest& r, const std::vector<std::size_t>& rows, std::size_t p)
{
    std::set<double> levels;
    for (std::size_t row : rows) {
        const double v = valueAt(r, row, p);
        if (!std::isnan(v)) levels.insert(v);
    }
    return levels;
}

// A brute-force reference for the categorical surrogates of every split node
// (criteria without a cost correction, where a kid's probability is its
// weight): the primary split sends its rows to the kids; each level of a
// categorical predictor goes with the kid whose rows of that level weigh more
// (the left one on a tie, levels of no kid row included); the association is
// (minP - (1 - pLL - pRR)) / minP. The kept categorical surrogates have
// exactly these level lists and this association, and a categorical
// predictor with a positive association is kept unless the node has its
// maximum of surrogates, all at least as good (or predictors are sampled
// per node). Returns the number of surrogates compared.
inline std::size_t expectCategoricalSurrogatesMatchReference(const SorvaneRequest& r, const TreeArrays& t,
                                                             const GrowthRouting& g)
{
    if (!t.surrogatesOn) return 0;
    std::size_t compared = 0;
    auto weightOf = [&r](std::size_t row) { return r.w.empty() ? 1.0 : r.w[row]; };
    for (std::size_t n = 0; n < t.nNodes; ++n) {
        if (!t.isBranch[n]) continue;
        SCOPED_TRACE(::testing::Message() << "node " << n + 1);
        const std::size_t p = static_cast<std::size_t>(t.cutVar[n]) - 1;
        // The kids of the primary split: the children's rows that have its value.
        std::vector<std::size_t> kids[2];
        double kidWeight[2] = {0, 0};
        for (int side = 0; side < 2; ++side) {
            const std::size_t child = static_cast<std::size_t>(side == 0 ? t.leftChild(n) : t.rightChild(n)) - 1;
            for (std::size_t row : g.rows[child])
                if (!std::isnan(valueAt(r, row, p))) {
                    kids[side].push_back(row);
                    kidWeight[side] += weightOf(row);
                }
        }
        const double nodeP = t.nodeProbability[n];
        const double minP = std::min(kidWeight[0], kidWeight[1]) / nodeP;
        const std::vector<double>& kept = t.surrogateCutVar[n];
        const std::size_t s = kept.size();
        for (std::size_t q = 0; q < r.nPred; ++q) {
            if (q == p || !isCategoricalPredictor(r, q)) continue;
            SCOPED_TRACE(::testing::Message() << "predictor " << q + 1);
            const std::set<double> levels = levelsAmong(r, g.rows[n], q);
            std::size_t present = 0;
            for (std::size_t row : g.rows[n])
                if (!std::isnan(valueAt(r, row, q))) ++present;
            double sideWeight[2] = {0, 0};
            for (int side = 0; side < 2; ++side)
                for (std::size_t row : kids[side])
                    if (!std::isnan(valueAt(r, row, q))) sideWeight[side] += weightOf(row);
            std::vector<double> left, right;
            double sumL = 0, sumR = 0;
            for (double v : levels) {
                double mass[2] = {0, 0};
                for (int side = 0; side < 2; ++side)
                    for (std::size_t row : kids[side])
                        if (valueAt(r, row, q) == v) mass[side] += weightOf(row);
                if (mass[1] > mass[0]) {
                    right.push_back(v);
                    sumR += mass[1];
                } else {
                    left.push_back(v);
                    sumL += mass[0];
                }
            }
            const double association = (minP - ((1 - sumL / nodeP) - sumR / nodeP)) / minP;
            const std::size_t j = static_cast<std::size_t>(std::find(kept.begin(), kept.end(), q + 1.0) - kept.begin());
            if (j < s) {
                ++compared;
                EXPECT_EQ(t.surrogateCutCategories[n][j].first, left);
                EXPECT_EQ(t.surrogateCutCategories[n][j].second, right);
                EXPECT_NEAR(t.surrogateVarAssociation[n][j], association, 1e-5);
                continue;
            }
            // Not kept: it was not drawn for the node, could not compete, or
            // the node kept enough better ones.
            const bool sampled = r.nVarToSample >= 0 && r.nVarToSample < static_cast<double>(r.nPred);
            const bool competes = !sampled && present >= 2 * static_cast<std::size_t>(r.minLeaf) &&
                                  levels.size() >= 2 && sideWeight[0] > 0 && sideWeight[1] > 0 && association > 1e-4;
            if (!competes) continue;
            EXPECT_EQ(static_cast<double>(s), r.maxSurrogates) << "association " << association << " left out";
            for (std::size_t k = 0; k < s; ++k)
                EXPECT_GE(t.surrogateVarAssociation[n][k], association - 1e-5) << "surrogate " << k + 1;
        }
    }
    return compared;
}

inline bool strictlyAscending(const std::vector<double>& v)
{
    for (std::size_t i = 1; i < v.size(); ++i)
        if (!(v[i - 1] < v[i])) return false;
    return true;
}

// What the layout check found in one tree.
struct CategoricalFound {
    std::size_t categoricalSplits = 0;
    std::size_t numericSplits = 0;
    std::size_t categoricalSurrogates = 0;
    std::size_t numericSurrogates = 0;
};

// A 1 x a level row of the class of X, a >= 1, strictly ascending.
inline void expectLevelRow(const qzArray* a, qzClassID xClass)
{
    EXPECT_EQ(calvora::classOf(a), xClass);
    const std::vector<std::size_t> d = calvora::dimensionsOf(a);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0], 1u);
    EXPECT_GE(d[1], 1u);
    EXPECT_TRUE(strictlyAscending(calvora::readDoubles(a))) << ::testing::PrintToString(calvora::readDoubles(a));
}

// Two level lists of predictor p at a node: disjoint, and together exactly the
// levels that the node's rows hold.
inline void expectSidesCoverNodeLevels(const SorvaneRequest& r, const std::vector<std::size_t>& nodeRows, std::size_t p,
                                       const std::vector<double>& left, const std::vector<double>& right)
{
    std::set<double> both(left.begin(), left.end());
    for (double v : right) EXPECT_TRUE(both.insert(v).second) << v << " on both sides";
    EXPECT_EQ(both, levelsAmong(r, nodeRows, p));
}

// cutCategories, cutPoint and the surrogate arrays of one tree: shapes,
// classes and the rules of categorical and numeric splits and surrogates.
inline CategoricalFound expectCategoricalLayout(const SorvaneRequest& r, const std::vector<ArrayPtr>& out,
                                                const TreeArrays& t, const GrowthRouting& g)
{
    CategoricalFound f;
    const std::size_t M = t.nNodes;
    const qzClassID xClass = r.xSingle ? qzSINGLE_CLASS : qzDOUBLE_CLASS;
    const qzClassID wClass = r.wSingle ? qzSINGLE_CLASS : qzDOUBLE_CLASS;
    EXPECT_EQ(calvora::classOf(out[sorvane::outCutCategories].get()), qzCELL_CLASS);
    EXPECT_EQ(calvora::dimensionsOf(out[sorvane::outCutCategories].get()), std::vector<std::size_t>({M, 2}));
    EXPECT_EQ(calvora::classOf(out[sorvane::outCutPoint].get()), xClass);
    for (std::size_t n = 0; n < M; ++n) {
        SCOPED_TRACE(::testing::Message() << "node " << n + 1);
        const qzArray* left = calvora::cellAt(out[sorvane::outCutCategories].get(), n);
        const qzArray* right = calvora::cellAt(out[sorvane::outCutCategories].get(), M + n);
        const bool branch = t.isBranch[n];
        const std::size_t p = branch ? static_cast<std::size_t>(t.cutVar[n]) - 1 : 0;
        if (branch && isCategoricalPredictor(r, p)) {
            ++f.categoricalSplits;
            expectLevelRow(left, xClass);
            expectLevelRow(right, xClass);
            EXPECT_TRUE(std::isnan(t.cutPoint[n]));
            expectSidesCoverNodeLevels(r, g.rows[n], p, t.cutCategories[n].first, t.cutCategories[n].second);
        } else {
            if (branch) {
                ++f.numericSplits;
                EXPECT_FALSE(std::isnan(t.cutPoint[n]));
            } else {
                EXPECT_EQ(t.cutVar[n], 0.0);
                EXPECT_TRUE(std::isnan(t.cutPoint[n]));
            }
            for (const qzArray* e : {left, right}) {
                EXPECT_EQ(calvora::classOf(e), xClass);
                EXPECT_EQ(calvora::dimensionsOf(e), std::vector<std::size_t>({0, 0}));
            }
        }
    }

    if (r.maxSurrogates == 0) return f;
    const qzClassID entryClass[5] = {qzDOUBLE_CLASS, xClass, qzDOUBLE_CLASS, wClass, wClass};
    for (int k = sorvane::outSurrogateCutCategories; k < sorvane::nSorvaneOutputs; ++k) {
        EXPECT_EQ(calvora::classOf(out[k].get()), qzCELL_CLASS) << k;
        EXPECT_EQ(calvora::dimensionsOf(out[k].get()), std::vector<std::size_t>({M, 1})) << k;
    }
    for (std::size_t n = 0; n < M; ++n) {
        SCOPED_TRACE(::testing::Message() << "node " << n + 1);
        const std::size_t s = t.surrogateCutVar[n].size();
        EXPECT_LE(static_cast<double>(s), r.maxSurrogates);
        if (!t.isBranch[n]) {
            EXPECT_EQ(s, 0u);
        }
        const std::vector<std::size_t> entry = s == 0 ? std::vector<std::size_t>({0, 0})
                                                      : std::vector<std::size_t>({1, s});
        const qzArray* sets = calvora::cellAt(out[sorvane::outSurrogateCutCategories].get(), n);
        EXPECT_EQ(calvora::classOf(sets), qzCELL_CLASS);
        EXPECT_EQ(calvora::dimensionsOf(sets), entry);
        for (int k = sorvane::outSurrogateCutFlip; k < sorvane::nSorvaneOutputs; ++k) {
            const qzArray* e = calvora::cellAt(out[k].get(), n);
            EXPECT_EQ(calvora::classOf(e), entryClass[k - sorvane::outSurrogateCutFlip]) << k;
            EXPECT_EQ(calvora::dimensionsOf(e), entry) << k;
        }
        std::set<double> predictors;
        for (std::size_t j = 0; j < s; ++j) {
            SCOPED_TRACE(::testing::Message() << "surrogate " << j + 1);
            const double var = t.surrogateCutVar[n][j];
            if (!(var >= 1 && var <= static_cast<double>(r.nPred))) {
                ADD_FAILURE() << "surrogate predictor " << var;
                continue;
            }
            EXPECT_NE(var, t.cutVar[n]);
            EXPECT_TRUE(predictors.insert(var).second);
            EXPECT_GT(t.surrogateVarAssociation[n][j], 0.0);
            if (j > 0) {
                EXPECT_LE(t.surrogateVarAssociation[n][j], t.surrogateVarAssociation[n][j - 1]);
            }
            const std::size_t q = static_cast<std::size_t>(var) - 1;
            const qzArray* e = calvora::cellAt(sets, j);
            if (isCategoricalPredictor(r, q)) {
                ++f.categoricalSurrogates;
                EXPECT_EQ(t.surrogateCutFlip[n][j], 0.0);
                EXPECT_TRUE(std::isnan(t.surrogateCutPoint[n][j]));
                if (calvora::classOf(e) != qzCELL_CLASS ||
                    calvora::dimensionsOf(e) != std::vector<std::size_t>({1, 2})) {
                    ADD_FAILURE() << "level sets: " << shapeText(e);
                    continue;
                }
                expectLevelRow(calvora::cellAt(e, 0), xClass);
                expectLevelRow(calvora::cellAt(e, 1), xClass);
                expectSidesCoverNodeLevels(r, g.rows[n], q, t.surrogateCutCategories[n][j].first,
                                           t.surrogateCutCategories[n][j].second);
            } else {
                ++f.numericSurrogates;
                EXPECT_TRUE(t.surrogateCutFlip[n][j] == 1 || t.surrogateCutFlip[n][j] == -1);
                EXPECT_FALSE(std::isnan(t.surrogateCutPoint[n][j]));
                EXPECT_EQ(calvora::classOf(e), qzCHAR_CLASS);
                EXPECT_EQ(qzGetNumberOfElements(e), 0u);
            }
        }
    }
    return f;
}

} // namespace zt_test
