// The numeric split search against a brute-force oracle: on small random
// nodes, the gain of the split a node chooses equals the best gain over every
// predictor and every cut between two separable present values that leaves at
// least minLeaf rows on each side, scored from scratch with the criterion.
// For these criteria the best cut never lies between two groups of equal
// values that hold one and the same response, so the search's candidate
// divisions lose nothing; a mismatch is a fault in the divisions, the scan
// or the evaluator. Predictors hold distinct values, or few values with many
// ties (where the order of the rows within a run of equal values must not
// matter).
#include "common/CriteriaTestSupport.h"
#include "common/NodeSplit.h"
#include "engine/TreeNode.h"
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/SplitCriteriaFactory.h"
#include "splits/numeric/DistinctMidpoint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace zezirodatree {
namespace {

struct OracleCase {
    std::string criterion; // "gini", "deviance", "twoing", "error", "mse"
    bool cost;             // a cost matrix (classification)
    bool weights;          // random weights instead of ones
    double missingRate;
    unsigned minLeaf;
    bool ties = false; // a few distinct values per predictor
};

void PrintTo(const OracleCase& c, std::ostream* os)
{
    *os << c.criterion << (c.cost ? " cost" : "") << (c.weights ? " weights" : "") << " missing " << c.missingRate
        << " minLeaf " << c.minLeaf << (c.ties ? " ties" : "");
}

template <class Y, class W>
std::vector<W> rawClassWeights(const std::vector<unsigned>& rows, const Y* y, const W* w, unsigned K)
{
    std::vector<W> s(K, W(0));
    for (unsigned r : rows) s[classOf(y[r])] += w[r];
    return s;
}

template <class Y, class W> W mseOf(const std::vector<unsigned>& rows, const Y* y, const W* w)
{
    RowList list(rows.begin(), rows.end());
    return MSE<Y, W>().parent(y, w, list);
}

template <class X, class Y, class W> struct Oracle {
    // Best gain over every predictor and admissible cut, or nothing.
    static bool bestGain(const std::vector<X>& x, const std::vector<Y>& y, const std::vector<W>& w, unsigned N,
                         unsigned D, unsigned K, unsigned L, const CriterionPair<Y, W>& crit, W risk, W nodeProb,
                         W& best)
    {
        std::vector<unsigned> all(N);
        for (unsigned r = 0; r < N; ++r) all[r] = r;
        return bestGain(x, y, w, N, D, K, L, crit, risk, nodeProb, all, best);
    }

    // The same for a node holding some of the N rows.
    static bool bestGain(const std::vector<X>& x, const std::vector<Y>& y, const std::vector<W>& w, unsigned N,
                         unsigned D, unsigned K, unsigned L, const CriterionPair<Y, W>& crit, W risk, W nodeProb,
                         const std::vector<unsigned>& nodeRows, W& best)
    {
        bool found = false;
        best = std::numeric_limits<W>::lowest();
        for (unsigned j = 0; j < D; ++j) {
            const X* col = x.data() + static_cast<std::size_t>(N) * j;
            std::vector<unsigned> present;
            for (unsigned r : nodeRows)
                if (!std::isnan(static_cast<double>(col[r]))) present.push_back(r);
            if (present.size() < 2 * static_cast<std::size_t>(L)) continue;
            // Without a change of the response there is nothing to divide.
            bool change = false;
            for (unsigned r : present) change = change || !(y[r] == y[present[0]]);
            if (!change) continue;
            // The parent criterion restricted to the present rows.
            W pNotnan;
            if (crit.first != nullptr) {
                std::vector<W> raw = rawClassWeights(present, y.data(), w.data(), K), cor(K, W(0));
                crit.first->correctProbabilities(raw, cor);
                pNotnan = W(0);
                for (W c : cor) pNotnan += c;
            } else {
                pNotnan = W(0);
                for (unsigned r : present) pNotnan += w[r];
            }
            const W critParent = present.size() == nodeRows.size() ? risk : (pNotnan / nodeProb) * risk;
            std::vector<X> values;
            for (unsigned r : present) values.push_back(col[r]);
            std::sort(values.begin(), values.end());
            values.erase(std::unique(values.begin(), values.end()), values.end());
            for (std::size_t v = 0; v + 1 < values.size(); ++v) {
                if (!isDistinctMidpoint(values[v], values[v + 1])) continue;
                std::vector<unsigned> left, right;
                for (unsigned r : present) (col[r] <= values[v] ? left : right).push_back(r);
                if (left.size() < L || right.size() < L) continue;
                W value;
                if (crit.first != nullptr) {
                    std::vector<W> l = rawClassWeights(left, y.data(), w.data(), K), lc(K, W(0));
                    std::vector<W> rr = rawClassWeights(right, y.data(), w.data(), K), rc(K, W(0));
                    crit.first->correctProbabilities(l, lc);
                    crit.first->correctProbabilities(rr, rc);
                    W sl = 0, sr = 0;
                    for (unsigned k = 0; k < K; ++k) sl += lc[k], sr += rc[k];
                    if (!(sl > 0) || !(sr > 0)) continue;
                    value = crit.first->kids(lc, rc);
                } else {
                    W sl = 0, sr = 0;
                    for (unsigned r : left) sl += w[r];
                    for (unsigned r : right) sr += w[r];
                    if (!(sl > 0) || !(sr > 0)) continue;
                    value = mseOf(left, y.data(), w.data()) + mseOf(right, y.data(), w.data());
                }
                const W gain = critParent - value;
                if (gain > best) best = gain;
                found = true;
            }
        }
        return found;
    }
};

// child: the node is a kid of the root, drawn at random, whose columns read
// its part of the root's presorted rows after one pass.
template <class X, class Y, class W> void runCase(const OracleCase& c, unsigned seed, bool child = false)
{
    std::mt19937 gen(seed);
    const bool regression = c.criterion == "mse";
    const unsigned N = 8 + gen() % 40;
    const unsigned D = 1 + gen() % 4;
    const unsigned K = regression ? 1 : 2 + gen() % 2;
    std::vector<X> x(static_cast<std::size_t>(N) * D);
    std::vector<Y> y(N);
    std::vector<W> w(N, W(1));
    // Distinct values within each predictor, or codes of 2 to 6 levels.
    for (unsigned j = 0; j < D; ++j) {
        std::vector<unsigned> order(N);
        const unsigned levels = 2 + gen() % 5;
        for (unsigned i = 0; i < N; ++i) order[i] = c.ties ? static_cast<unsigned>(gen() % levels) : i;
        if (!c.ties) std::shuffle(order.begin(), order.end(), gen);
        for (unsigned i = 0; i < N; ++i) x[static_cast<std::size_t>(N) * j + i] = static_cast<X>(order[i]) * X(0.25);
    }
    for (X& v : x)
        if (std::uniform_real_distribution<double>(0, 1)(gen) < c.missingRate) v = std::numeric_limits<X>::quiet_NaN();
    for (unsigned i = 0; i < N; ++i) {
        if (regression)
            y[i] = static_cast<Y>(static_cast<int>(gen() % 7)) * Y(0.5);
        else
            y[i] = static_cast<Y>(gen() % K);
        if (c.weights) w[i] = static_cast<W>(1 + gen() % 8) * W(0.25);
    }
    y[N - 1] = regression ? Y(10) : static_cast<Y>(K - 1); // every class present in K

    const zt_test::CostMatrix<W> costs(K, 1, 2);
    const MatrixView<W> costView = costs.view();
    const MatrixView<W>* cost = c.cost ? &costView : nullptr;
    const CriterionPair<Y, W> made = SplitCriteriaFactory::make<Y, W>(c.criterion, cost, "", "");
    std::unique_ptr<ClassificationSplitCriterion<Y, W>> cc(made.first);
    std::unique_ptr<RegressionSplitCriterion<Y, W>> rc(made.second);

    RowList rows(N);
    for (unsigned i = 0; i < N; ++i) rows[i] = i;
    const std::vector<bool> flags(D, false);
    std::unique_ptr<bool[]> mask(new bool[D]());
    const MatrixView<X> view{x.data(), N, D};
    std::unique_ptr<PresortedRows<X>> sorted;
    SplitWorkspacePool<X, Y, W> pool;
    if (child) {
        sorted = std::make_unique<PresortedRows<X>>(view, rows, c.minLeaf);
        RowList left, right;
        for (unsigned r : rows) {
            const unsigned side = gen() % 20;
            if (side < 13) left.push_back(r);
            if (side >= 13 && side < 19) right.push_back(r);
        }
        std::shuffle(left.begin(), left.end(), gen);
        sorted->mark(left.data(), left.data() + left.size(), true);
        sorted->mark(right.data(), right.data() + right.size(), false);
        sorted->nextLayer({typename PresortedRows<X>::Split{0, left.size(), right.size()}});
        rows = left;
    }
    const auto task = makeSplitTask(made);
    GrowthSettings settings;
    settings.maxLevelsForExact = 10;
    settings.nVarToSample = D;
    TreeNode<X, Y, W> node(view, y.data(), w.data(), mask.get(), K, made, task.get(), rows, 0, -1, settings, W(0),
                           nullptr);
    const KidRows kids = child ? zt_test::splitNode(node, rows, c.minLeaf, 2, *sorted, 0, pool)
                               : zt_test::splitNode(node, rows, c.minLeaf, 2);

    W expected;
    const std::vector<unsigned> nodeRows(rows.begin(), rows.end());
    const bool found = Oracle<X, Y, W>::bestGain(x, y, w, N, D, K, c.minLeaf, made, node.risk_, node.correctedNodeProb_,
                                                 nodeRows, expected);
    SCOPED_TRACE("criterion=" + c.criterion + " seed=" + std::to_string(seed) + " N=" + std::to_string(N) +
                 " D=" + std::to_string(D));
    const bool pure = [&] {
        if (regression) return false;
        unsigned present = 0;
        for (Y cnt : node.classCounts_) present += cnt != Y(0);
        return present <= 1;
    }();
    if (!found || pure) {
        EXPECT_TRUE(kids.first.empty() && kids.second.empty());
        return;
    }
    ASSERT_FALSE(kids.first.empty());
    ASSERT_FALSE(kids.second.empty());
    const double tol =
        (std::is_same<W, float>::value ? 2e-4 : 1e-9) * std::max(1.0, std::fabs(static_cast<double>(node.risk_)));
    EXPECT_NEAR(static_cast<double>(node.gain_), static_cast<double>(expected), tol);

    // The cut point divides the chosen predictor's present rows exactly as
    // the children hold them.
    const X* col = x.data() + static_cast<std::size_t>(N) * static_cast<unsigned>(node.cutVar_);
    for (unsigned r : kids.first) EXPECT_LT(col[r], node.cutPoint_);
    for (unsigned r : kids.second) EXPECT_GE(col[r], node.cutPoint_);
    EXPECT_GE(kids.first.size(), c.minLeaf);
    EXPECT_GE(kids.second.size(), c.minLeaf);
}

class SplitSearchOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(SplitSearchOracle, BestGainMatchesBruteForce)
{
    const OracleCase c = GetParam();
    for (unsigned seed = 1; seed <= 60; ++seed) {
        runCase<double, double, double>(c, seed);
        runCase<float, float, float>(c, seed + 1000);
        runCase<double, float, double>(c, seed + 2000);
        runCase<float, double, float>(c, seed + 3000);
    }
}

// The same search where the node's columns are ranges of the lists that a
// pass over the root's presorted rows left.
TEST_P(SplitSearchOracle, ChildOfAPresortedRootMatchesBruteForce)
{
    const OracleCase c = GetParam();
    for (unsigned seed = 1; seed <= 60; ++seed) {
        runCase<double, double, double>(c, seed + 5000, true);
        runCase<float, float, float>(c, seed + 6000, true);
        runCase<double, float, double>(c, seed + 7000, true);
        runCase<float, double, float>(c, seed + 8000, true);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Criteria, SplitSearchOracle,
    ::testing::Values(OracleCase{"gini", false, false, 0.0, 1}, OracleCase{"gini", false, true, 0.15, 1},
                      OracleCase{"gini", false, true, 0.0, 3}, OracleCase{"deviance", false, true, 0.1, 2},
                      OracleCase{"error", false, false, 0.0, 1}, OracleCase{"error", true, true, 0.1, 1},
                      OracleCase{"gini", true, true, 0.0, 2}, OracleCase{"mse", false, false, 0.0, 1},
                      OracleCase{"mse", false, true, 0.2, 2}, OracleCase{"mse", false, true, 0.0, 4},
                      OracleCase{"twoing", false, true, 0.1, 1}, OracleCase{"gini", false, false, 0.0, 1, true},
                      OracleCase{"gini", false, true, 0.15, 3, true}, OracleCase{"deviance", false, true, 0.1, 1, true},
                      OracleCase{"twoing", false, true, 0.0, 2, true}, OracleCase{"error", true, true, 0.1, 1, true},
                      OracleCase{"gini", true, true, 0.0, 4, true}, OracleCase{"mse", false, false, 0.0, 1, true},
                      OracleCase{"mse", false, true, 0.15, 3, true}),
    [](const ::testing::TestParamInfo<OracleCase>& info) {
        return info.param.criterion + (info.param.cost ? "_cost" : "") + (info.param.weights ? "_weights" : "") +
               (info.param.missingRate > 0 ? "_missing" : "") + "_minleaf" + std::to_string(info.param.minLeaf) +
               (info.param.ties ? "_ties" : "");
    });

} // namespace
} // namespace zezirodatree
