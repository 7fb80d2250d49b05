// The search value by value against the search row by row: on small random
// nodes with many ties, a numeric column coded by the rank of its values
// (its present rows in node order) and the same column with its present rows
// sorted by value find the same divisions, the same best split and cut, and
// the same surrogate split; criteria and gains agree within rounding (the
// sums are added in another order), exactly where every sum is exact.
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/MSE.h"
#include "engine/criteria/SplitCriteriaFactory.h"
#include "splits/numeric/IndexedColumn.h"

#include "common/CriteriaTestSupport.h"
#include "common/OwnedCriteria.h"
#include "common/SplitMix64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <numeric>
#include <ostream>
#include <string>
#include <vector>

namespace zezirodatree {
namespace {

struct WalkCase {
    std::string criterion; // "gini", "deviance", "twoing", "error", "mse"
    bool cost;
    bool weights;     // random weights (multiples of 1/4, so class sums stay exact)
    bool realWeights; // random weights whose sums round
    double missingRate;
    unsigned minLeaf;
};

void PrintTo(const WalkCase& c, std::ostream* os)
{
    *os << c.criterion << (c.cost ? " cost" : "") << (c.weights ? " weights" : "")
        << (c.realWeights ? " real weights" : "") << " missing " << c.missingRate << " minLeaf " << c.minLeaf;
}

template <class T> bool sameBits(T a, T b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class X, class Y, class W> void runCase(const WalkCase& c, std::uint64_t seed)
{
    zt_test::SplitMix64 rnd(seed);
    const bool regression = c.criterion == "mse";
    const unsigned N = 6 + static_cast<unsigned>(rnd.below(60));
    const unsigned K = regression ? 1 : 2 + static_cast<unsigned>(rnd.below(3));
    const unsigned levels = 2 + static_cast<unsigned>(rnd.below(7));
    std::vector<X> x(N);
    std::vector<Y> y(N);
    std::vector<W> w(N, W(1));
    for (unsigned r = 0; r < N; ++r) {
        // Codes of a few values, some of them neighbours that cannot be cut
        // apart, infinities among them.
        const unsigned v = static_cast<unsigned>(rnd.below(levels));
        X value = static_cast<X>(v) * X(0.5);
        if (v == 1 && rnd.chance(50)) value = std::nextafter(X(0), X(1));
        if (v == levels - 1 && rnd.chance(20)) value = std::numeric_limits<X>::infinity();
        x[r] = rnd.chance(static_cast<unsigned>(c.missingRate * 100)) ? std::numeric_limits<X>::quiet_NaN() : value;
        y[r] = regression ? static_cast<Y>(rnd.below(5)) * Y(0.75) : static_cast<Y>(rnd.below(K));
        if (c.weights) w[r] = static_cast<W>(1 + rnd.below(8)) * W(0.25);
        if (c.realWeights) w[r] = static_cast<W>(0.1 + static_cast<double>(rnd.below(1000)) / 337.0);
    }
    if (!regression) y[0] = static_cast<Y>(K - 1);

    const zt_test::CostMatrix<W> costs(K, 1, 2);
    const MatrixView<W> costView = costs.view();
    const MatrixView<W>* cost = c.cost ? &costView : nullptr;
    const zt_test::OwnedCriteria<Y, W> owned(c.criterion, cost);
    const CriterionPair<Y, W>& criteria = owned.pair;
    const std::unique_ptr<SplitTask<Y, W>>& task = owned.task;

    // A node of the rows in a random order; its present rows in node order
    // (coded) and sorted by value, equal values in node order (row walk).
    RowList nodeRows(N);
    std::iota(nodeRows.begin(), nodeRows.end(), 0u);
    for (unsigned i = N; i > 1; --i) std::swap(nodeRows[i - 1], nodeRows[rnd.below(i)]);
    RowList present, missing, sorted;
    for (unsigned r : nodeRows) (std::isnan(static_cast<double>(x[r])) ? missing : present).push_back(r);
    sorted = present;
    std::stable_sort(sorted.begin(), sorted.end(), [&](unsigned a, unsigned b) { return x[a] < x[b]; });
    std::vector<X> values;
    for (unsigned r : sorted)
        if (values.empty() || !(values.back() == x[r])) values.push_back(x[r]);
    std::vector<unsigned char> codes(N, ValueHistogram<Y, W>::kMissing);
    for (unsigned r : present)
        codes[r] = static_cast<unsigned char>(std::lower_bound(values.begin(), values.end(), x[r]) - values.begin());

    W nodeProb = W(0);
    W risk = W(0);
    withTask(*task, [&](const auto& t) { nodeProb = t.totalProbability(K, y.data(), w.data(), RowRange(nodeRows)); });
    if (regression)
        risk = criteria.second->parent(y.data(), w.data(), nodeRows);
    else
        risk = nodeProb;
    const W center = regression ? zt_test::nodeCenter(y.data(), w.data(), RowRange(nodeRows)) : W(0);
    RowList missingForRows = missing;
    RowList missingForCodes = missing;
    ColumnCodes<X, Y, W> coded;
    coded.codes = codes.data();
    coded.levels = values.data();
    coded.nLevels = static_cast<unsigned>(values.size());
    ColumnSettings settings;
    settings.minLeaf = c.minLeaf;
    settings.maxLevelsForExact = 10;
    IndexedColumn<X, Y, W> byRows(false, x.data(), y.data(), w.data(), N, RowRange(sorted), RowSpan(missingForRows), K,
                                  risk, nodeProb, center, &criteria, task.get(), true, settings);
    IndexedColumn<X, Y, W> byValues(false, x.data(), y.data(), w.data(), N, RowRange(present), RowSpan(missingForCodes),
                                    K, risk, nodeProb, center, &criteria, task.get(), true, settings, false, coded);
    SCOPED_TRACE("seed " + std::to_string(seed) + " N " + std::to_string(N) + " levels " + std::to_string(levels));

    byRows.divide();
    byValues.divide();
    ASSERT_EQ(std::vector<unsigned>(byValues.divisions_.begin(), byValues.divisions_.end()),
              std::vector<unsigned>(byRows.divisions_.begin(), byRows.divisions_.end()));
    byRows.search(nullptr);
    byValues.search(nullptr);
    const bool exact = !c.realWeights && !regression;
    const double scale = std::max(1.0, std::fabs(static_cast<double>(risk)));
    const double tol = exact ? 0 : (std::is_same<W, float>::value ? 1e-4 : 1e-11) * scale;
    EXPECT_NEAR(static_cast<double>(byValues.gain_), static_cast<double>(byRows.gain_), tol);
    if (exact) {
        EXPECT_TRUE(sameBits(byValues.gain_, byRows.gain_));
    }
    if (exact || byRows.cutPosition_ < 0) {
        EXPECT_EQ(byValues.cutPosition_, byRows.cutPosition_);
        EXPECT_TRUE(sameBits(byValues.cutPoint(false), byRows.cutPoint(false)));
    }
    // The same cut sends the same rows each way.
    if (byRows.cutPosition_ >= 0 && byValues.cutPosition_ == byRows.cutPosition_) {
        KidRows a = byRows.splitRows(false);
        KidRows b = byValues.splitRows(false);
        for (RowList* l : {&a.first, &a.second, &b.first, &b.second}) std::sort(l->begin(), l->end());
        EXPECT_EQ(a, b);
    }

    // A surrogate for a random split of the node's rows, ascending.
    KidRows kids;
    for (unsigned r = 0; r < N; ++r) (rnd.chance(45) ? kids.first : kids.second).push_back(r);
    if (kids.first.empty() || kids.second.empty()) return;
    const W minP = zt_test::smallerKidShare(*task, K, y.data(), w.data(), kids, nodeProb);
    if (!(minP > 0)) return;
    const SurrogateResult<W> sa = byRows.findSurrogate(kids, minP);
    const SurrogateResult<W> sb = byValues.findSurrogate(kids, minP);
    EXPECT_EQ(sb.found, sa.found);
    if (!sa.found || !sb.found) return;
    EXPECT_NEAR(static_cast<double>(sb.association), static_cast<double>(sa.association),
                exact ? 0 : (std::is_same<W, float>::value ? 1e-4 : 1e-11));
    if (exact) {
        EXPECT_EQ(byValues.surrogateCutPosition_, byRows.surrogateCutPosition_);
        EXPECT_EQ(byValues.surrogateDirection_, byRows.surrogateDirection_);
        EXPECT_TRUE(sameBits(byValues.cutPoint(true), byRows.cutPoint(true)));
        EXPECT_TRUE(sameBits(byValues.surrogateGain_, byRows.surrogateGain_));
    }
}

class ValueWalkOracle : public ::testing::TestWithParam<WalkCase> {};

TEST_P(ValueWalkOracle, SameDivisionsSplitAndSurrogateAsTheRowWalk)
{
    const WalkCase c = GetParam();
    for (std::uint64_t seed = 1; seed <= 150; ++seed) {
        runCase<double, double, double>(c, seed);
        runCase<float, float, float>(c, seed + 1000);
        runCase<double, float, double>(c, seed + 2000);
        runCase<float, double, float>(c, seed + 3000);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Criteria, ValueWalkOracle,
    ::testing::Values(WalkCase{"gini", false, false, false, 0.0, 1}, WalkCase{"gini", false, true, false, 0.15, 2},
                      WalkCase{"deviance", false, true, false, 0.1, 1}, WalkCase{"twoing", false, true, false, 0.0, 3},
                      WalkCase{"error", true, true, false, 0.1, 1}, WalkCase{"gini", true, false, true, 0.1, 2},
                      WalkCase{"mse", false, false, false, 0.0, 1}, WalkCase{"mse", false, true, true, 0.15, 2},
                      WalkCase{"mse", false, true, false, 0.0, 4}),
    [](const ::testing::TestParamInfo<WalkCase>& info) {
        return info.param.criterion + (info.param.cost ? "_cost" : "") + (info.param.weights ? "_weights" : "") +
               (info.param.realWeights ? "_realWeights" : "") + (info.param.missingRate > 0 ? "_missing" : "") +
               "_minleaf" + std::to_string(info.param.minLeaf);
    });

} // namespace
} // namespace zezirodatree
