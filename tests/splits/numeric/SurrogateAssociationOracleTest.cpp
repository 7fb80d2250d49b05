// The numeric surrogate search against a brute-force oracle: on small random
// nodes with a random primary split, each column's association, direction
// and cut equal the best over its candidate cuts, each scored from scratch
// from the probabilities of the four joint row sets.
//
// Regression with a response that differs on every row makes every cut
// between two present values that leaves minLeaf rows on each side a
// candidate, so there the oracle enumerates the cuts itself. In
// classification the candidates are the column's divisions (which have tests
// of their own); the oracle still splits the rows by value and scores them
// itself. With the node's marks instead of masks of the kids, the search
// gives the same bits.
#include "common/CriteriaTestSupport.h"
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/KidMarks.h"
#include "engine/criteria/SplitCriteriaFactory.h"
#include "splits/numeric/DistinctMidpoint.h"
#include "splits/numeric/IndexedColumn.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace zezirodatree {
namespace {

struct OracleCase {
    std::string name;
    std::string criterion; // "mse" or a classification criterion
    bool cost;             // a cost matrix (its correction weighs the classes)
    bool weights;          // random weights instead of ones
    double missingRate;    // on the surrogate columns
    double primaryMissingRate;
};

struct Tally {
    unsigned found = 0, reversed = 0, notFound = 0;
};

template <class X, class Y, class W> void runCase(const OracleCase& c, unsigned seed, Tally& tally)
{
    std::mt19937 gen(seed);
    auto uniform = [&gen]() { return std::uniform_real_distribution<double>(0, 1)(gen); };
    const bool regression = c.criterion == "mse";
    const unsigned N = 6 + gen() % 30;
    const unsigned K = regression ? 1 : 2 + gen() % 2;
    const unsigned minLeaf = 1 + gen() % 3;

    std::vector<Y> y(N);
    std::vector<W> w(N, W(1));
    for (unsigned r = 0; r < N; ++r) {
        y[r] = regression ? static_cast<Y>(r) * Y(0.5) : static_cast<Y>(gen() % K);
        if (c.weights) w[r] = static_cast<W>(1 + gen() % 8) * W(0.25);
    }

    const zt_test::CostMatrix<W> costs(K, 2, 1);
    const MatrixView<W> costView = costs.view();
    const MatrixView<W>* cost = c.cost ? &costView : nullptr;
    const CriterionPair<Y, W> criteria = SplitCriteriaFactory::make<Y, W>(c.criterion, cost, "", "");
    std::unique_ptr<ClassificationSplitCriterion<Y, W>> ownC(criteria.first);
    std::unique_ptr<RegressionSplitCriterion<Y, W>> ownR(criteria.second);

    // Each class's correction factor, as the criterion applies it.
    std::vector<double> factor(K, 1.0);
    if (!regression)
        for (unsigned k = 0; k < K; ++k) {
            std::vector<W> unit(K, W(0)), out(K, W(0));
            unit[k] = W(1);
            criteria.first->correctProbabilities(unit, out);
            factor[k] = static_cast<double>(out[k]);
        }
    auto probability = [&](const std::vector<unsigned>& rows) {
        double p = 0;
        for (unsigned r : rows) p += factor[regression ? 0 : static_cast<unsigned>(y[r])] * static_cast<double>(w[r]);
        return p;
    };

    // The node: most data rows, in random order.
    RowList nodeRows;
    for (unsigned r = 0; r < N; ++r)
        if (uniform() < 0.85) nodeRows.push_back(r);
    std::shuffle(nodeRows.begin(), nodeRows.end(), gen);

    // The primary split: each node row goes left, right, or (missing on the
    // primary predictor) nowhere. The kids are ascending, as the ranking
    // hands them over.
    std::vector<int> side(N, -1); // 0 left, 1 right, 2 missing on the primary
    KidRows kids;
    for (unsigned r : nodeRows) side[r] = uniform() < c.primaryMissingRate ? 2 : static_cast<int>(gen() % 2);
    for (unsigned r = 0; r < N; ++r) {
        if (side[r] == 0) kids.first.push_back(r);
        if (side[r] == 1) kids.second.push_back(r);
    }
    if (kids.first.empty() || kids.second.empty()) return;

    // Node probability and minP, in W as the node's driver forms them.
    std::vector<W> nodeClass(K, W(0));
    W nodeProb = W(0), pLkid = W(0), pRkid = W(0);
    for (unsigned r : nodeRows) nodeClass[regression ? 0 : static_cast<unsigned>(y[r])] += w[r];
    if (!regression) criteria.first->correctProbabilities(nodeClass, nodeClass);
    for (W v : nodeClass) nodeProb += v;
    for (unsigned r : kids.first) pLkid += static_cast<W>(factor[regression ? 0 : static_cast<unsigned>(y[r])]) * w[r];
    for (unsigned r : kids.second) pRkid += static_cast<W>(factor[regression ? 0 : static_cast<unsigned>(y[r])]) * w[r];
    const W minP = (pLkid <= pRkid ? pLkid : pRkid) / nodeProb;
    const W risk = regression ? criteria.second->parent(y.data(), w.data(), nodeRows)
                              : criteria.first->parent(nodeClass);
    const W center = regression ? zt_test::nodeCenter(y.data(), w.data(), RowRange(nodeRows)) : W(0);
    const double P = static_cast<double>(nodeProb);
    const double m = static_cast<double>(minP);

    const double tol = std::is_same<W, float>::value ? 2e-4 : 1e-9;
    for (int kind = 0; kind < 3; ++kind) {
        // A column that follows the split, one that follows it reversed, and
        // one of noise; values on a coarse grid so that ties occur.
        std::vector<X> x(N, std::numeric_limits<X>::quiet_NaN());
        for (unsigned r : nodeRows) {
            const double noise = 0.25 * static_cast<double>(gen() % 6);
            const double base = side[r] == 2 ? static_cast<double>(gen() % 2) : static_cast<double>(side[r]);
            double v = kind == 0   ? base + noise
                       : kind == 1 ? (1 - base) + noise
                                   : 0.25 * static_cast<double>(gen() % 10);
            if (uniform() < c.missingRate) v = std::numeric_limits<double>::quiet_NaN();
            x[r] = static_cast<X>(v);
        }
        RowList present, missing;
        for (unsigned r : nodeRows) (std::isnan(static_cast<double>(x[r])) ? missing : present).push_back(r);
        std::stable_sort(present.begin(), present.end(), [&x](unsigned a, unsigned b) { return x[a] < x[b]; });
        const auto task = makeSplitTask(criteria);
        ColumnSettings settings;
        settings.minLeaf = minLeaf;
        settings.maxLevelsForExact = 10;
        IndexedColumn<X, Y, W> column(false, x.data(), y.data(), w.data(), N, RowRange(present), RowSpan(missing), K,
                                      risk, nodeProb, center, &criteria, task.get(), true, settings);
        column.divide();
        column.search(nullptr);
        const RowList sorted = present;
        const SurrogateResult<W> result = column.findSurrogate(kids, minP);

        // The node's marks tell the kids apart in one pass instead of masks;
        // rows of neither kid hold other bytes. The same sums in the same
        // order: the same bits.
        std::vector<unsigned char> bytes(N, 9);
        for (unsigned r = 0; r < N; ++r) bytes[r] = side[r] == 0 ? 3 : side[r] == 1 ? 5 : side[r] == 2 ? 4 : 9;
        const KidMarks marks{bytes.data(), 3, 5};
        IndexedColumn<X, Y, W> marked(false, x.data(), y.data(), w.data(), N, RowRange(present), RowSpan(missing), K,
                                      risk, nodeProb, center, &criteria, task.get(), true, settings);
        marked.divide();
        marked.search(nullptr);
        const SurrogateResult<W> byMarks = marked.findSurrogate(kids, minP, &marks);
        EXPECT_EQ(byMarks.found, result.found);
        EXPECT_EQ(byMarks.association, result.association);
        EXPECT_EQ(marked.surrogateDirection_, column.surrogateDirection_);
        EXPECT_EQ(marked.surrogateCutPosition_, column.surrogateCutPosition_);
        EXPECT_EQ(marked.surrogateGain_, column.surrogateGain_);

        // Candidate cuts, as the low side's largest value.
        std::vector<X> values;
        for (unsigned r : sorted) values.push_back(x[r]);
        std::vector<X> lows;
        if (regression) {
            std::vector<X> distinct(values);
            distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
            for (std::size_t k = 0; k + 1 < distinct.size(); ++k) {
                const std::size_t nLow = static_cast<std::size_t>(
                    std::upper_bound(values.begin(), values.end(), distinct[k]) - values.begin());
                if (nLow >= minLeaf && values.size() - nLow >= minLeaf) lows.push_back(distinct[k]);
            }
        } else {
            for (unsigned d : column.divisions_) {
                ASSERT_LT(d + 1, values.size());
                ASSERT_LT(values[d], values[d + 1]) << "a division between equal values";
                lows.push_back(values[d]);
            }
        }

        struct Scored {
            double assoc;
            int direction; // 0: both directions agree alike, within rounding
            X low;
        };
        std::vector<Scored> scored;
        std::vector<unsigned> presentLeft, presentRight;
        for (unsigned r : sorted) {
            if (side[r] == 0) presentLeft.push_back(r);
            if (side[r] == 1) presentRight.push_back(r); // rows missing on the primary are in neither kid
        }
        const double pL = probability(presentLeft), pR = probability(presentRight);
        for (X low : lows) {
            std::vector<unsigned> leftLow, rightLow;
            for (unsigned r : presentLeft)
                if (x[r] <= low) leftLow.push_back(r);
            for (unsigned r : presentRight)
                if (x[r] <= low) rightLow.push_back(r);
            const double a = probability(leftLow), b = probability(rightLow);
            const double pLL = a / P, pRL = b / P, pLR = (pL - a) / P, pRR = (pR - b) / P;
            const double plus = pLL + pRR, minus = pLR + pRL;
            const double assocPlus = (m - (1 - plus)) / m, assocMinus = (m - (1 - minus)) / m;
            if (std::fabs(assocPlus - assocMinus) <= tol)
                scored.push_back({std::max(assocPlus, assocMinus), 0, low});
            else if (minus > plus)
                scored.push_back({assocMinus, -1, low});
            else
                scored.push_back({assocPlus, +1, low});
        }

        SCOPED_TRACE(c.name + " seed " + std::to_string(seed) + " kind " + std::to_string(kind) + " N " +
                     std::to_string(N) + " minLeaf " + std::to_string(minLeaf));
        std::size_t best = scored.size();
        for (std::size_t k = 0; k < scored.size(); ++k)
            if (best == scored.size() || scored[k].assoc > scored[best].assoc) best = k;
        if (best == scored.size() || scored[best].assoc < -tol) {
            EXPECT_FALSE(result.found);
            EXPECT_EQ(result.association, std::numeric_limits<W>::lowest());
            ++tally.notFound;
            continue;
        }
        if (scored[best].assoc <= tol) {
            // Too close to 0 to tell in W.
            if (result.found) {
                EXPECT_GT(result.association, W(0));
            }
            continue;
        }
        ASSERT_TRUE(result.found);
        ++tally.found;
        EXPECT_GT(result.association, W(0));
        EXPECT_NEAR(static_cast<double>(result.association), scored[best].assoc, tol);
        // Direction and cut, when no other candidate comes close.
        bool unique = scored[best].direction != 0;
        for (std::size_t k = 0; k < scored.size(); ++k)
            if (k != best && scored[k].assoc >= scored[best].assoc - tol) unique = false;
        if (!unique) continue;
        EXPECT_EQ(column.surrogateDirection_, scored[best].direction);
        ASSERT_GE(column.surrogateCutPosition_, 0);
        EXPECT_EQ(x[sorted[static_cast<std::size_t>(column.surrogateCutPosition_)]], scored[best].low);
        const X next = *std::upper_bound(values.begin(), values.end(), scored[best].low);
        EXPECT_EQ(column.cutPoint(true), midpoint(scored[best].low, next));
        if (scored[best].direction < 0) ++tally.reversed;
    }
}

class SurrogateAssociationOracle : public ::testing::TestWithParam<OracleCase> {};

TEST_P(SurrogateAssociationOracle, BestAssociationMatchesBruteForce)
{
    const OracleCase c = GetParam();
    Tally tally;
    for (unsigned seed = 1; seed <= 120; ++seed) {
        runCase<double, double, double>(c, seed, tally);
        runCase<float, float, float>(c, seed + 1000, tally);
        runCase<float, double, double>(c, seed + 2000, tally);
        runCase<double, float, float>(c, seed + 3000, tally);
    }
    // The random nodes reach every outcome.
    EXPECT_GT(tally.found, 100u);
    EXPECT_GT(tally.reversed, 20u);
    EXPECT_GT(tally.notFound, 20u);
}

INSTANTIATE_TEST_SUITE_P(Nodes, SurrogateAssociationOracle,
                         ::testing::Values(OracleCase{"mse", "mse", false, false, 0.0, 0.0},
                                           OracleCase{"mse_weights_missing", "mse", false, true, 0.2, 0.15},
                                           OracleCase{"gini_missing", "gini", false, false, 0.15, 0.1},
                                           OracleCase{"gini_cost_weights_missing", "gini", true, true, 0.2, 0.15},
                                           OracleCase{"deviance_weights", "deviance", false, true, 0.0, 0.1}),
                         [](const ::testing::TestParamInfo<OracleCase>& info) { return info.param.name; });

} // namespace
} // namespace zezirodatree
