// The order of the input rows does not change the tree: the same data
// listed in another order grows the same tree. Rows with equal predictor
// values are where an order could leak in, since which of them comes last
// in a run of equal values is an accident of the input; so the data here are
// integer codes and binary flags, with many ties. With unit weights and
// classes every sum is exact, so nothing at all may differ; regression with
// integer responses keeps every split, and its criteria may differ only by
// rounding.
#include "common/HostArrayCompare.h"
#include "common/SorvaneRequest.h"
#include "common/SplitMix64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace zt_test;

// The request with its rows listed in another order: row i of the result is
// row order[i] of r.
SorvaneRequest permuted(const SorvaneRequest& r, const std::vector<std::size_t>& order)
{
    SorvaneRequest p = r;
    for (std::size_t i = 0; i < r.nObs; ++i) {
        for (std::size_t j = 0; j < r.nPred; ++j) p.x[j * r.nObs + i] = r.x[j * r.nObs + order[i]];
        p.y[i] = r.y[order[i]];
        if (!r.w.empty()) p.w[i] = r.w[order[i]];
    }
    return p;
}

std::vector<std::size_t> shuffledOrder(std::size_t n, SplitMix64& rnd)
{
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t(0));
    for (std::size_t i = n; i > 1; --i) std::swap(order[i - 1], order[rnd.below(i)]);
    return order;
}

struct OrderCase {
    const char* name;
    std::string criterion;
    unsigned minLeaf;
    std::size_t nObs;
    double missing;
    unsigned surrogates;
    bool categorical;
};

void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }

// Integer codes 0..9, binary flags and codes 0..4 in turn; classes (or an
// integer response) follow three of the columns, with noise.
SorvaneRequest codedData(const OrderCase& c, std::uint64_t seed)
{
    SplitMix64 rnd(seed);
    SorvaneRequest r;
    r.nObs = c.nObs;
    r.nPred = 6;
    r.x.assign(r.nObs * r.nPred, 0);
    const std::size_t levels[3] = {10, 2, 5};
    for (std::size_t j = 0; j < r.nPred; ++j)
        for (std::size_t i = 0; i < r.nObs; ++i) r.x[j * r.nObs + i] = static_cast<double>(rnd.below(levels[j % 3]));
    const bool regression = c.criterion == "mse";
    for (std::size_t i = 0; i < r.nObs; ++i) {
        const double score = r.x[i] + 3 * r.x[r.nObs + i] + r.x[2 * r.nObs + i] + static_cast<double>(rnd.below(4));
        r.y.push_back(regression ? score : static_cast<double>(static_cast<unsigned>(score) / 4 % 3));
    }
    if (c.missing > 0)
        for (double& v : r.x)
            if (rnd.below(1000) < static_cast<std::size_t>(c.missing * 1000))
                v = std::numeric_limits<double>::quiet_NaN();
    if (c.categorical) r.categorical = {false, true, true, false, true, false};
    r.criterion = c.criterion;
    r.minLeaf = c.minLeaf;
    r.maxSurrogates = c.surrogates;
    return r;
}

// Equal values (NaN equal to NaN), or, with a tolerance, the same within
// that share of the larger value or of `scale` (a gain is the difference of
// two criteria of the size of its node's).
::testing::AssertionResult same(const std::vector<double>& a, const std::vector<double>& b, const std::string& what,
                                double tolerance = 0, double scale0 = 1)
{
    if (a.size() != b.size()) return ::testing::AssertionFailure() << what << ": sizes differ";
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (std::isnan(a[k]) && std::isnan(b[k])) continue;
        const double scale = std::max({scale0, std::fabs(a[k]), std::fabs(b[k])});
        if (!(std::fabs(a[k] - b[k]) <= tolerance * scale))
            return ::testing::AssertionFailure() << what << "[" << k << "]: " << a[k] << " vs " << b[k];
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same(const std::vector<std::vector<double>>& a, const std::vector<std::vector<double>>& b,
                                const std::string& what, double tolerance = 0, double scale0 = 1)
{
    if (a.size() != b.size()) return ::testing::AssertionFailure() << what << ": sizes differ";
    for (std::size_t n = 0; n < a.size(); ++n) {
        const ::testing::AssertionResult r =
            same(a[n], b[n], what + " of node " + std::to_string(n), tolerance, scale0);
        if (!r) return r;
    }
    return ::testing::AssertionSuccess();
}

const double kRounding = 1e-12;

// Every split, cut, size and surrogate the same; the criteria and gains
// within rounding.
void expectSameSplits(const TreeArrays& a, const TreeArrays& b)
{
    ASSERT_EQ(a.nNodes, b.nNodes);
    EXPECT_EQ(a.children, b.children);
    EXPECT_EQ(a.cutVar, b.cutVar);
    EXPECT_TRUE(same(a.cutPoint, b.cutPoint, "cutPoint"));
    EXPECT_EQ(a.cutCategories, b.cutCategories);
    EXPECT_EQ(a.nodeSize, b.nodeSize);
    EXPECT_EQ(a.nodeFit, b.nodeFit);
    EXPECT_EQ(a.nodeProbability, b.nodeProbability);
    EXPECT_EQ(a.hasUnassignedMissing, b.hasUnassignedMissing);
    EXPECT_TRUE(same(a.surrogateCutVar, b.surrogateCutVar, "surrogateCutVar"));
    EXPECT_TRUE(same(a.surrogateCutPoint, b.surrogateCutPoint, "surrogateCutPoint"));
    EXPECT_TRUE(same(a.surrogateCutFlip, b.surrogateCutFlip, "surrogateCutFlip"));
    EXPECT_EQ(a.surrogateCutCategories, b.surrogateCutCategories);
    EXPECT_TRUE(same(a.surrogateVarAssociation, b.surrogateVarAssociation, "surrogateVarAssociation"));
    const double rootRisk = std::fabs(a.risk[0]);
    EXPECT_TRUE(same(a.risk, b.risk, "risk", kRounding));
    EXPECT_TRUE(same(a.splitGain, b.splitGain, "splitGain", kRounding, rootRisk));
    EXPECT_TRUE(same(a.surrogateGain, b.surrogateGain, "surrogateGain", kRounding, rootRisk));
}

// One numeric predictor: 1, 2, 2, 3, 3, 3, 4, where the response changes
// once inside the run of 2s. Listed either way round, the run's rows differ
// in response, so the cut after the run (2.5, the best one) is a candidate.
TEST(RowOrder, RunWhoseResponsesDifferKeepsTheCutAfterIt)
{
    const std::vector<std::vector<double>> orders = {{0, 0, 1, 1, 1, 1, 1}, {0, 1, 0, 1, 1, 1, 1}};
    for (const std::string criterion : {"gini", "mse"}) {
        SCOPED_TRACE(criterion);
        std::vector<TreeArrays> trees;
        for (const std::vector<double>& y : orders) {
            SorvaneRequest r;
            r.nObs = 7;
            r.nPred = 1;
            r.x = {1, 2, 2, 3, 3, 3, 4};
            r.y = y;
            r.criterion = criterion;
            trees.push_back(TreeArrays::read(r.call()));
            ASSERT_GT(trees.back().nNodes, 1u);
            EXPECT_EQ(trees.back().cutPoint[0], 2.5);
        }
        expectSameSplits(trees[0], trees[1]);
    }
}

class RowOrderProperty : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RowOrderProperty, ShuffledRowsGrowTheSameTree)
{
    const OrderCase& c = GetParam();
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const SorvaneRequest base = codedData(c, seed);
        const std::vector<calvora::ArrayPtr> expected = base.call();
        const TreeArrays expectedTree = TreeArrays::read(expected);
        ASSERT_GT(expectedTree.nNodes, 4u);
        SplitMix64 rnd(100 + seed);
        for (int shuffle = 0; shuffle < 3; ++shuffle) {
            SCOPED_TRACE("shuffle " + std::to_string(shuffle));
            const std::vector<calvora::ArrayPtr> got = permuted(base, shuffledOrder(base.nObs, rnd)).call();
            if (c.criterion == "mse")
                expectSameSplits(expectedTree, TreeArrays::read(got));
            else
                EXPECT_TRUE(sameOutputs(expected, got));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RowOrderProperty,
    ::testing::Values(OrderCase{"gini", "gini", 1, 400, 0, 0, false},
                      OrderCase{"giniMissingSurrogates", "gini", 1, 400, 0.05, 3, false},
                      OrderCase{"devianceCategorical", "deviance", 1, 400, 0, 0, true},
                      OrderCase{"twoingCategoricalMissingSurrogates", "twoing", 2, 400, 0.05, 2, true},
                      OrderCase{"errorMinLeaf3", "error", 3, 400, 0, 0, false},
                      OrderCase{"giniLargeLeaves", "gini", 100, 3000, 0, 0, false},
                      OrderCase{"giniLargeLeavesCategoricalMissing", "gini", 120, 3000, 0.03, 1, true},
                      OrderCase{"mse", "mse", 1, 400, 0, 0, false},
                      OrderCase{"mseCategoricalSurrogates", "mse", 2, 400, 0, 2, true},
                      OrderCase{"mseLargeLeaves", "mse", 100, 3000, 0, 0, false}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

} // namespace
