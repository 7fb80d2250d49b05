// The categorical search level by level against the search row by row: on
// small random nodes of a categorical predictor (2 to 40 levels, levels of a
// single class and mixed ones, rows of no weight among them), a column coded
// by level (its present rows in node order) and the same column with its
// present rows sorted by value find the same level groups, their order, the
// same split and level lists, and the same nominal surrogate for a split of
// the node, with every method of the classification search. Where every sum
// is exact (unit and quarter weights) they agree bit for bit; with real
// weights the sums are added in another order, and the values agree within
// rounding (the choices too, unless two of them tie within it).
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/KidMarks.h"
#include "engine/criteria/SplitCriteriaFactory.h"
#include "splits/numeric/IndexedColumn.h"

#include "common/CriteriaTestSupport.h"
#include "common/NodeColumnRows.h"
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

enum class Weights { unit, quarter, real };

struct NominalCase {
    std::string criterion; // a classification criterion, or "mse"
    bool cost;
    Weights weights;
    double missingRate;
    unsigned algCat; // 0 auto, 1 exact, 2 pull-left, 3 principal components, 4 one versus all
    // Regression: weights near the top of W's range, so that a level's sum
    // of w y overflows while its weight does not (the mean is then formed
    // from the rows' shares of the weight).
    bool hugeWeights = false;
};

void PrintTo(const NominalCase& c, std::ostream* os)
{
    *os << c.criterion << (c.cost ? " cost" : "") << " weights " << static_cast<int>(c.weights) << " missing "
        << c.missingRate << " algCat " << c.algCat << (c.hugeWeights ? " huge weights" : "");
}

std::string weightsName(Weights w) { return w == Weights::unit ? "unit" : w == Weights::quarter ? "quarter" : "real"; }

template <class T> bool sameBits(T a, T b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class T> std::vector<std::vector<T>> table(const ScalableVector<std::vector<T>>& t)
{
    return std::vector<std::vector<T>>(t.begin(), t.end());
}

template <class W>
void expectNear(const std::vector<std::vector<W>>& a, const std::vector<std::vector<W>>& b, double tol)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t g = 0; g < a.size(); ++g) {
        ASSERT_EQ(a[g].size(), b[g].size());
        for (std::size_t k = 0; k < a[g].size(); ++k)
            EXPECT_NEAR(static_cast<double>(a[g][k]), static_cast<double>(b[g][k]), tol) << "group " << g;
    }
}

struct Tally {
    unsigned splits = 0;
    unsigned surrogates = 0;
    unsigned overflowing = 0; // nodes with a level whose sum of w y overflows
};

template <class X, class Y, class W> void runCase(const NominalCase& c, std::uint64_t seed, Tally& tally)
{
    zt_test::SplitMix64 rnd(seed);
    const bool regression = c.criterion == "mse";
    // The exact search tries every partition of the groups: few levels.
    const unsigned nLevels = 2 + static_cast<unsigned>(rnd.below(c.hugeWeights ? 4 : c.algCat == 1 ? 9 : 39));
    const unsigned N = 8 + static_cast<unsigned>(rnd.below(c.hugeWeights ? 52 : 140));
    const unsigned K = regression ? 1 : 2 + static_cast<unsigned>(rnd.below(3));
    const unsigned minLeaf = 1 + static_cast<unsigned>(rnd.below(rnd.chance(70) ? 2 : 6));

    // Level values around 0 (+0 among them); a third of the levels hold a
    // single class.
    std::vector<int> pureClass(nLevels, -1);
    for (int& k : pureClass)
        if (rnd.chance(33)) k = static_cast<int>(rnd.below(K));
    std::vector<X> x(N);
    std::vector<Y> y(N);
    std::vector<W> w(N, W(1));
    for (unsigned r = 0; r < N; ++r) {
        const unsigned v = static_cast<unsigned>(rnd.below(nLevels));
        const bool missing = rnd.chance(static_cast<unsigned>(c.missingRate * 100));
        x[r] = missing ? std::numeric_limits<X>::quiet_NaN() : (static_cast<X>(v) - X(3)) * X(1.5);
        if (regression)
            y[r] = static_cast<Y>(rnd.below(7)) * Y(0.75) + static_cast<Y>(v % 3);
        else
            y[r] = static_cast<Y>(pureClass[v] >= 0 ? static_cast<unsigned>(pureClass[v]) : rnd.below(K));
        if (c.weights == Weights::quarter) w[r] = static_cast<W>(rnd.below(8)) * W(0.25);
        if (c.weights == Weights::real) w[r] = static_cast<W>(0.1 + static_cast<double>(rnd.below(1000)) / 337.0);
        if (c.hugeWeights) {
            // At most 60 rows of at most 2^(top - 9): the weights' sum stays
            // in range, and so do the centred sums (responses 2 apart).
            w[r] = std::ldexp(static_cast<W>(1 + rnd.below(7)), std::numeric_limits<W>::max_exponent - 12);
            y[r] = Y(64) + static_cast<Y>(v % 8) * Y(0.25);
        }
    }
    if (!regression) y[0] = static_cast<Y>(K - 1);

    const zt_test::CostMatrix<W> costs(K, 1, 2);
    const MatrixView<W> costView = costs.view();
    const MatrixView<W>* cost = c.cost ? &costView : nullptr;
    const zt_test::OwnedCriteria<Y, W> owned(c.criterion, cost);
    const CriterionPair<Y, W>& criteria = owned.pair;
    const std::unique_ptr<SplitTask<Y, W>>& task = owned.task;

    // The codes rank the levels of all rows (the root's), the node holds
    // most of them in a random order: some codes do not occur in it.
    std::vector<X> levels;
    for (const X v : x)
        if (!std::isnan(static_cast<double>(v))) levels.push_back(v);
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    std::vector<unsigned char> codes(N, ValueCodes::kMissingCode);
    for (unsigned r = 0; r < N; ++r)
        if (!std::isnan(static_cast<double>(x[r])))
            codes[r] =
                static_cast<unsigned char>(std::lower_bound(levels.begin(), levels.end(), x[r]) - levels.begin());
    RowList nodeRows;
    for (unsigned r = 0; r < N; ++r)
        if (rnd.chance(85)) nodeRows.push_back(r);
    for (std::size_t i = nodeRows.size(); i > 1; --i) std::swap(nodeRows[i - 1], nodeRows[rnd.below(i)]);
    RowList present, missing;
    for (unsigned r : nodeRows) (std::isnan(static_cast<double>(x[r])) ? missing : present).push_back(r);
    RowList sorted = present;
    std::stable_sort(sorted.begin(), sorted.end(), [&](unsigned a, unsigned b) { return x[a] < x[b]; });

    W nodeProb = W(0);
    withTask(*task, [&](const auto& t) { nodeProb = t.totalProbability(K, y.data(), w.data(), RowRange(nodeRows)); });
    if (!(nodeProb > 0)) return;
    const W risk = regression ? criteria.second->parent(y.data(), w.data(), nodeRows) : nodeProb;
    const W center = regression ? zt_test::nodeCenter(y.data(), w.data(), RowRange(nodeRows)) : W(0);
    ColumnCodes<X, Y, W> coded;
    coded.codes = codes.data();
    coded.levels = levels.data();
    coded.nLevels = static_cast<unsigned>(levels.size());
    ColumnSettings settings;
    settings.minLeaf = minLeaf;
    settings.maxLevelsForExact = 10;
    settings.algCat = c.algCat;
    IndexedColumn<X, Y, W> byRows(true, x.data(), y.data(), w.data(), N, RowRange(sorted), RowSpan(missing), K, risk,
                                  nodeProb, center, &criteria, task.get(), true, settings, true);
    IndexedColumn<X, Y, W> byLevels(true, x.data(), y.data(), w.data(), N, RowRange(present), RowSpan(missing), K, risk,
                                    nodeProb, center, &criteria, task.get(), true, settings, true, coded);
    SCOPED_TRACE("seed " + std::to_string(seed) + " N " + std::to_string(N) + " levels " + std::to_string(nLevels) +
                 " K " + std::to_string(K) + " minLeaf " + std::to_string(minLeaf));

    // The node's search, as growth runs it.
    byRows.search(nullptr);
    byLevels.search(nullptr);
    const bool exact = c.weights != Weights::real && !c.hugeWeights;
    if (c.hugeWeights) {
        std::vector<W> sumWY(levels.size(), W(0));
        for (unsigned r : present) sumWY[codes[r]] += w[r] * static_cast<W>(y[r]);
        if (std::any_of(sumWY.begin(), sumWY.end(), [](W v) { return !std::isfinite(v); })) ++tally.overflowing;
    }
    const double scale = std::max(1.0, std::fabs(static_cast<double>(risk)));
    const double tol = exact ? 0 : (std::is_same<W, float>::value ? 2e-4 : 1e-11) * scale;
    EXPECT_EQ(table(byLevels.levelGroups_), table(byRows.levelGroups_));
    EXPECT_EQ(table(byLevels.groupClassCounts_), table(byRows.groupClassCounts_));
    expectNear(table(byLevels.groupClassWeights_), table(byRows.groupClassWeights_), tol);
    if (exact) {
        EXPECT_EQ(table(byLevels.classGroupOrder_), table(byRows.classGroupOrder_));
        EXPECT_EQ(byLevels.leftLevels_, byRows.leftLevels_);
        EXPECT_EQ(byLevels.rightLevels_, byRows.rightLevels_);
        EXPECT_TRUE(sameBits(byLevels.gain_, byRows.gain_)) << byLevels.gain_ << " vs " << byRows.gain_;
        EXPECT_TRUE(sameBits(byLevels.pNotnan_, byRows.pNotnan_));
    } else {
        EXPECT_NEAR(static_cast<double>(byLevels.gain_), static_cast<double>(byRows.gain_), tol);
    }
    if (!byRows.leftLevels_.empty()) ++tally.splits;
    // The same level lists send the same rows each way.
    if (!byRows.leftLevels_.empty() && byLevels.leftLevels_ == byRows.leftLevels_ &&
        byLevels.rightLevels_ == byRows.rightLevels_) {
        KidRows a = byRows.splitRows(false);
        KidRows b = byLevels.splitRows(false);
        for (RowList* l : {&a.first, &a.second, &b.first, &b.second}) std::sort(l->begin(), l->end());
        EXPECT_EQ(a, b);
    }

    // A surrogate for a random split of the node's rows (ascending kids;
    // rows of neither kid lack the split value), by masks and by marks.
    const zt_test::RandomKids random(rnd, nodeRows, N);
    const KidRows& kids = random.kids;
    if (kids.first.empty() || kids.second.empty()) return;
    const W minP = zt_test::smallerKidShare(*task, K, y.data(), w.data(), kids, nodeProb);
    if (!(minP > 0)) return;
    const KidMarks marks = random.marks();
    const SurrogateResult<W> sa = byRows.findSurrogate(kids, minP);
    const SurrogateResult<W> sb = byLevels.findSurrogate(kids, minP, &marks);
    EXPECT_EQ(sb.found, sa.found);
    if (sa.found) ++tally.surrogates;
    if (exact) {
        EXPECT_TRUE(sameBits(sb.association, sa.association)) << sb.association << " vs " << sa.association;
        EXPECT_EQ(byLevels.surrogateLeftLevels_, byRows.surrogateLeftLevels_);
        EXPECT_EQ(byLevels.surrogateRightLevels_, byRows.surrogateRightLevels_);
        EXPECT_TRUE(sameBits(byLevels.surrogateGain_, byRows.surrogateGain_));
    } else if (sa.found && sb.found) {
        const double assocTol = std::is_same<W, float>::value ? 2e-4 : 1e-11;
        EXPECT_NEAR(static_cast<double>(sb.association), static_cast<double>(sa.association), assocTol);
    }
}

class CodedNominalOracle : public ::testing::TestWithParam<NominalCase> {};

TEST_P(CodedNominalOracle, SameGroupsSplitAndSurrogateAsTheRowList)
{
    const NominalCase c = GetParam();
    Tally tally;
    for (std::uint64_t seed = 1; seed <= 120; ++seed) {
        runCase<double, double, double>(c, seed, tally);
        runCase<float, float, float>(c, seed + 1000, tally);
        runCase<double, float, double>(c, seed + 2000, tally);
        runCase<float, double, float>(c, seed + 3000, tally);
    }
    // Most nodes split, and many find a surrogate.
    EXPECT_GT(tally.splits, 300u);
    EXPECT_GT(tally.surrogates, 100u);
    if (c.hugeWeights) {
        EXPECT_GT(tally.overflowing, 50u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Methods, CodedNominalOracle,
    ::testing::Values(
        NominalCase{"gini", false, Weights::unit, 0.0, 0}, NominalCase{"gini", false, Weights::quarter, 0.15, 0},
        NominalCase{"deviance", false, Weights::quarter, 0.1, 1}, NominalCase{"twoing", false, Weights::unit, 0.1, 2},
        NominalCase{"gini", true, Weights::quarter, 0.1, 3}, NominalCase{"error", false, Weights::unit, 0.0, 4},
        NominalCase{"deviance", true, Weights::real, 0.1, 0}, NominalCase{"gini", false, Weights::real, 0.0, 3},
        NominalCase{"mse", false, Weights::unit, 0.0, 0}, NominalCase{"mse", false, Weights::quarter, 0.15, 0},
        NominalCase{"mse", false, Weights::real, 0.1, 0}, NominalCase{"mse", false, Weights::quarter, 0.1, 0, true}),
    [](const ::testing::TestParamInfo<NominalCase>& info) {
        return info.param.criterion + (info.param.cost ? "_cost" : "") + "_" + weightsName(info.param.weights) +
               (info.param.missingRate > 0 ? "_missing" : "") + "_algcat" + std::to_string(info.param.algCat) +
               (info.param.hugeWeights ? "_hugeWeights" : "");
    });

} // namespace
} // namespace zezirodatree
