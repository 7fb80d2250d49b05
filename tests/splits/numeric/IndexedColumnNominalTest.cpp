// A categorical column seen through one node: the choice of the nominal
// split methods, the winner among them, the orientation of its two level
// sets, and the nominal surrogate, against small nodes with known answers
// and a brute force over every assignment of the levels to the two kids.
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/Gini.h"
#include "engine/criteria/MSE.h"
#include "splits/numeric/IndexedColumn.h"

#include "calvora/host_api.h"

#include "common/CriteriaTestSupport.h"
#include "common/ElementTypes.h"
#include "common/HostErrorCheck.h"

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

using zt_test::ColumnTypes;
using zt_test::TypeNames;

const double NaN = std::numeric_limits<double>::quiet_NaN();

// One node and one categorical column of it, built as the node's split driver
// builds them. The response is a class index with gini, or a value with mse.
template <class X, class Y, class W> struct NominalColumn {
    std::vector<X> x;
    std::vector<Y> y;
    std::vector<W> w;
    RowList present, missing;
    Gini<Y, W> gini;
    MSE<Y, W> mse;
    CriterionPair<Y, W> criteria;
    W nodeProb = W(0);
    std::unique_ptr<SplitTask<Y, W>> task;
    std::unique_ptr<IndexedColumn<X, Y, W>> column;

    struct Settings {
        bool classification = true;
        unsigned nClasses = 2;
        unsigned minLeaf = 1;
        unsigned maxLevelsForExact = 10;
        unsigned algCat = 0;
        unsigned verbose = 0;
    };

    NominalColumn(const std::vector<double>& values, const std::vector<double>& response,
                  const std::vector<double>& weights, const Settings& s)
        : criteria(s.classification ? CriterionPair<Y, W>{&gini, nullptr} : CriterionPair<Y, W>{nullptr, &mse})
    {
        const std::size_t n = values.size();
        for (std::size_t r = 0; r < n; ++r) {
            x.push_back(static_cast<X>(values[r]));
            y.push_back(static_cast<Y>(response[r]));
            w.push_back(weights.empty() ? W(1) : static_cast<W>(weights[r]));
            (std::isnan(values[r]) ? missing : present).push_back(static_cast<unsigned>(r));
            nodeProb += w.back();
        }
        std::stable_sort(present.begin(), present.end(), [&](unsigned a, unsigned b) { return x[a] < x[b]; });
        task = makeSplitTask(criteria);
        const RowList rows = zt_test::allRows(static_cast<unsigned>(n));
        const W center = s.classification ? W(0) : zt_test::nodeCenter(y.data(), w.data(), RowRange(rows));
        ColumnSettings settings;
        settings.minLeaf = s.minLeaf;
        settings.maxLevelsForExact = s.maxLevelsForExact;
        settings.algCat = s.algCat;
        settings.verbose = s.verbose;
        column = std::make_unique<IndexedColumn<X, Y, W>>(true, x.data(), y.data(), w.data(), static_cast<unsigned>(n),
                                                          RowRange(present), RowSpan(missing), s.nClasses, W(0),
                                                          nodeProb, center, &criteria, task.get(), true, settings);
        column->divide();
    }
};

// The finder methods run for each setting, in run order.
TEST(NominalMethodChoice, TableOfSettings)
{
    using Search = NominalSplitSearch<double, double, double>;
    using F = ClassificationNominalSplitFinder<double, double, double>;
    struct Case {
        unsigned nClasses, algCat, nGroups, limit;
        std::vector<unsigned> methods;
    };
    const std::vector<Case> cases = {
        // One or two classes: pull-left whatever the code, also a code out of range.
        {2, 1, 4, 10, {F::kPullLeft}},
        {2, 3, 4, 10, {F::kPullLeft}},
        {2, 4, 4, 10, {F::kPullLeft}},
        {2, 7, 4, 10, {F::kPullLeft}},
        {1, 0, 40, 10, {F::kPullLeft}},
        // Explicit codes with three or more classes.
        {3, 1, 4, 10, {F::kExact}},
        {3, 2, 4, 10, {F::kPullLeft}},
        {3, 3, 4, 10, {F::kPca}},
        {6, 4, 4, 10, {F::kOneVsAllByClass}},
        // Automatic: the limit itself still runs exact.
        {3, 0, 10, 10, {F::kExact}},
        {3, 0, 11, 10, {F::kPca, F::kOneVsAllByClass}},
        {4, 0, 11, 10, {F::kPca, F::kOneVsAllByClass}},
        {5, 0, 11, 10, {F::kPullLeft, F::kPca}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Search::selectMethods(c.nClasses, c.algCat, c.nGroups, c.limit), c.methods)
            << "K=" << c.nClasses << " algCat=" << c.algCat << " L=" << c.nGroups;
}

TEST(NominalMethodChoice, UnknownCodeWithThreeClassesIsAnError)
{
    using Search = NominalSplitSearch<double, double, double>;
    for (const unsigned code : {5u, 6u, 4294967295u}) {
        const calvora::HostError e = zt_test::hostErrorOf([&] { Search::selectMethods(3, code, 4, 10); });
        EXPECT_TRUE(zt_test::isTreeutilsError(e, "IndexedColumn:findNominalSplitWithBestGain:BadAlgCat"));
    }
}

// The fixture of both suites: the element types of one case and the column
// they make.
template <class T> class NominalColumnTest : public ::testing::Test {
public:
    using X = typename T::X;
    using Y = typename T::Y;
    using W = typename T::W;
    using Column = NominalColumn<X, Y, W>;
    using Settings = typename Column::Settings;
};

template <class T> class NominalColumnSplit : public NominalColumnTest<T> {
};
TYPED_TEST_SUITE(NominalColumnSplit, ColumnTypes, TypeNames);

// Levels 3 and 5 are mixed groups 0 and 1, levels 1 and 2 the single-class
// group 2 of class 2. Exact keeps the last group on the right, so the method
// puts {3, 5} left and {1, 2} right; the lower side ends up on the left.
TYPED_TEST(NominalColumnSplit, LowerLevelsGoLeftWhenTheSidesDoNotInterleave)
{
    using X = typename TestFixture::X;
    using W = typename TestFixture::W;
    typename TestFixture::Settings s;
    s.nClasses = 3;
    s.algCat = 1;
    s.verbose = 2;
    typename TestFixture::Column c({3, 3, 5, 5, 1, 2}, {0, 1, 0, 1, 2, 2}, {}, s);
    ASSERT_EQ(c.column->levelGroups_.size(), 3u);
    calvora::OutputCapture capture;
    c.column->search(nullptr);
    EXPECT_EQ(capture.text().find("     Found nominal split with 2 and 1 levels by method Exact.\n") !=
                  std::string::npos,
              true)
        << capture.text();
    EXPECT_EQ(c.column->leftLevels_, (std::vector<X>{1, 2}));
    EXPECT_EQ(c.column->rightLevels_, (std::vector<X>{3, 5}));
    EXPECT_GT(c.column->gain_, std::numeric_limits<W>::lowest());
}

// Two groups above a limit of 0 with three classes: pca and one-versus-all
// both find the only split, and the tie goes to pca, which ran first.
TYPED_TEST(NominalColumnSplit, TieGoesToTheMethodThatRanFirst)
{
    using X = typename TestFixture::X;
    typename TestFixture::Settings s;
    s.nClasses = 3;
    s.maxLevelsForExact = 0;
    s.verbose = 2;
    typename TestFixture::Column c({1, 1, 1, 2, 2, 2}, {0, 1, 2, 0, 2, 2}, {}, s);
    ASSERT_EQ(c.column->levelGroups_.size(), 2u);
    calvora::OutputCapture capture;
    c.column->search(nullptr);
    EXPECT_NE(capture.text().find("by method PCA.\n"), std::string::npos) << capture.text();
    EXPECT_EQ(c.column->leftLevels_, (std::vector<X>{1}));
    EXPECT_EQ(c.column->rightLevels_, (std::vector<X>{2}));
}

TYPED_TEST(NominalColumnSplit, RegressionIgnoresTheAlgorithmCode)
{
    using X = typename TestFixture::X;
    typename TestFixture::Settings s;
    s.classification = false;
    s.nClasses = 1;
    s.algCat = 9;
    s.verbose = 2;
    typename TestFixture::Column c({7, 7, 2, 2, 9, 9}, {1, 1, 5, 5, 6, 6}, {}, s);
    calvora::OutputCapture capture;
    c.column->search(nullptr);
    EXPECT_NE(capture.text().find("     Found nominal split with 1 and 2 levels by method Regression.\n"),
              std::string::npos)
        << capture.text();
    EXPECT_EQ(c.column->leftLevels_, (std::vector<X>{7}));
    EXPECT_EQ(c.column->rightLevels_, (std::vector<X>{2, 9}));
}

TYPED_TEST(NominalColumnSplit, SingleLevelOffersNoSplit)
{
    using W = typename TestFixture::W;
    typename TestFixture::Settings s;
    typename TestFixture::Column c({4, 4, 4, NaN}, {0, 1, 0, 1}, {}, s);
    c.column->search(nullptr);
    EXPECT_TRUE(c.column->levelGroups_.empty());
    EXPECT_EQ(c.column->gain_, std::numeric_limits<W>::lowest());
    EXPECT_TRUE(c.column->leftLevels_.empty());
}

// Values that are not whole numbers are levels like any other.
TYPED_TEST(NominalColumnSplit, FractionalValuesAreLevels)
{
    using X = typename TestFixture::X;
    typename TestFixture::Settings s;
    typename TestFixture::Column c({0.25, 0.25, -1.5, -1.5, 0.25}, {1, 1, 0, 0, 1}, {}, s);
    c.column->search(nullptr);
    EXPECT_EQ(c.column->leftLevels_, (std::vector<X>{X(-1.5)}));
    EXPECT_EQ(c.column->rightLevels_, (std::vector<X>{X(0.25)}));
    const KidRows kids = c.column->splitRows(false);
    EXPECT_EQ(kids.first, (RowList{2, 3}));
    EXPECT_EQ(kids.second, (RowList{0, 1, 4}));
}

template <class T> class NominalSurrogate : public NominalColumnTest<T> {
};
TYPED_TEST_SUITE(NominalSurrogate, ColumnTypes, TypeNames);

// Regression, unit weights, node probability 8: left kid rows 0-3 with levels
// 1 1 2 1, right kid rows 4-6 with levels 2 5 5, row 7 (level 3) missing on
// the primary. Level 2 ties and level 3 weighs nothing: both go left.
TYPED_TEST(NominalSurrogate, WorkedExampleAssociationIsOneThird)
{
    using X = typename TestFixture::X;
    using W = typename TestFixture::W;
    typename TestFixture::Settings s;
    s.classification = false;
    s.nClasses = 1;
    typename TestFixture::Column c({1, 1, 2, 1, 2, 5, 5, 3}, {0, 1, 2, 3, 4, 5, 6, 7}, {}, s);
    const KidRows kids(RowList{0, 1, 2, 3}, RowList{4, 5, 6});
    const W minP = W(3) / W(8);
    const W assoc = c.column->findNominalSurrogate(kids, minP);
    EXPECT_EQ(c.column->surrogateLeftLevels_, (std::vector<X>{1, 2, 3}));
    EXPECT_EQ(c.column->surrogateRightLevels_, (std::vector<X>{5}));
    const W expected = (minP - ((W(1) - W(0.5)) - W(0.25))) / minP;
    EXPECT_EQ(assoc, expected);
    EXPECT_NEAR(static_cast<double>(assoc), 1.0 / 3.0, 1e-6);
}

// Over random nodes, the association equals the best over every assignment
// of the levels to the two kids, and the level sets are that assignment.
TYPED_TEST(NominalSurrogate, AssociationIsTheBestOverEveryAssignment)
{
    using X = typename TestFixture::X;
    using W = typename TestFixture::W;
    std::mt19937 rng(20261231);
    for (int trial = 0; trial < 200; ++trial) {
        const unsigned n = 6 + rng() % 14;
        const unsigned nLevels = 2 + rng() % 6;
        const bool classification = trial % 2 == 0;
        std::vector<double> values(n), response(n), weights(n);
        for (unsigned r = 0; r < n; ++r) {
            values[r] = rng() % 9 == 0 ? NaN : static_cast<double>(rng() % nLevels);
            response[r] = classification ? static_cast<double>(rng() % 3) : static_cast<double>(rng() % 100) / 8;
            weights[r] = static_cast<double>(rng() % 5) / 2;
        }
        typename TestFixture::Settings s;
        s.classification = classification;
        s.nClasses = classification ? 3 : 1;
        typename TestFixture::Column c(values, response, weights, s);
        if (c.column->levelGroups_.empty()) continue;
        // A primary split on the row number, with some rows missing on it.
        KidRows kids;
        for (unsigned r = 0; r < n; ++r) {
            if (rng() % 7 == 0) continue;
            if (std::isnan(values[r])) continue;
            (rng() % 2 == 0 ? kids.first : kids.second).push_back(r);
        }
        if (kids.first.empty() || kids.second.empty()) continue;
        W pL = W(0), pR = W(0);
        for (unsigned r : kids.first) pL += c.w[r];
        for (unsigned r : kids.second) pR += c.w[r];
        const W minP = std::min(pL, pR) / c.nodeProb;
        if (!(minP > 0)) continue;
        const W assoc = c.column->findNominalSurrogate(kids, minP);

        std::vector<X> levels;
        for (const auto& g : c.column->levelGroups_) levels.insert(levels.end(), g.begin(), g.end());
        std::sort(levels.begin(), levels.end());
        double best = -std::numeric_limits<double>::infinity();
        for (unsigned mask = 0; mask < (1u << levels.size()); ++mask) {
            double agree = 0;
            for (std::size_t l = 0; l < levels.size(); ++l) {
                const bool left = (mask >> l & 1u) != 0;
                for (unsigned r : left ? kids.first : kids.second)
                    if (c.x[r] == levels[l]) agree += static_cast<double>(c.w[r]);
            }
            best = std::max(best, agree);
        }
        const double m = static_cast<double>(minP);
        const double expected = (m - (1 - best / static_cast<double>(c.nodeProb))) / m;
        EXPECT_NEAR(static_cast<double>(assoc), expected, 1e-4 * (1 + std::fabs(expected))) << "trial " << trial;
        std::vector<X> both(c.column->surrogateLeftLevels_);
        both.insert(both.end(), c.column->surrogateRightLevels_.begin(), c.column->surrogateRightLevels_.end());
        std::sort(both.begin(), both.end());
        EXPECT_EQ(both, levels) << "trial " << trial;
    }
}

} // namespace
} // namespace zezirodatree
