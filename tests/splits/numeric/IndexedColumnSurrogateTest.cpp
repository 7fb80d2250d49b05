// The surrogate search of one numeric column: the association of its best
// surrogate cut with a given primary split, its direction, cut point, kids and
// gain, on small nodes whose associations are known exactly.
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/MSE.h"
#include "engine/criteria/RegressionSplitCriterionEvaluator.h"
#include "splits/numeric/IndexedColumn.h"

#include "calvora/host_api.h"

#include "common/ElementTypes.h"

#include "common/CriteriaTestSupport.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace zezirodatree {
namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();

using zt_test::ColumnTypes;
using zt_test::TypeNames;

// One regression node and one numeric column of it, built as the node's split
// driver builds them: present rows stably sorted by value, missing rows in
// node order, the parent criterion and probability of the node's rows.
template <class X, class Y, class W> struct RegressionColumn {
    std::vector<X> x;
    std::vector<Y> y;
    std::vector<W> w;
    RowList present, missing;
    MSE<Y, W> mse;
    CriterionPair<Y, W> criteria{nullptr, &mse};
    W risk = W(0), nodeProb = W(0), center = W(0);
    std::unique_ptr<SplitTask<Y, W>> task;
    std::unique_ptr<IndexedColumn<X, Y, W>> column;

    // y defaults to the row number, so that the response changes between any
    // two rows and every separable position is a division.
    RegressionColumn(const std::vector<double>& values, const std::vector<double>& weights, const RowList& nodeRows,
                     unsigned minLeaf, unsigned verbose = 0)
    {
        const std::size_t n = values.size();
        for (std::size_t r = 0; r < n; ++r) {
            x.push_back(static_cast<X>(values[r]));
            y.push_back(static_cast<Y>(r));
            w.push_back(weights.empty() ? W(1) : static_cast<W>(weights[r]));
        }
        for (unsigned r : nodeRows) (std::isnan(values[r]) ? missing : present).push_back(r);
        std::stable_sort(present.begin(), present.end(), [&](unsigned a, unsigned b) { return x[a] < x[b]; });
        risk = mse.parent(y.data(), w.data(), nodeRows);
        for (unsigned r : nodeRows) nodeProb += w[r];
        center = zt_test::nodeCenter(y.data(), w.data(), RowRange(nodeRows));
        task = makeSplitTask(criteria);
        ColumnSettings settings;
        settings.minLeaf = minLeaf;
        settings.maxLevelsForExact = 10;
        settings.verbose = verbose;
        column = std::make_unique<IndexedColumn<X, Y, W>>(false, x.data(), y.data(), w.data(), static_cast<unsigned>(n),
                                                          RowRange(present), RowSpan(missing), 1, risk, nodeProb,
                                                          center, &criteria, task.get(), true, settings);
        column->divide();
        column->search(nullptr);
    }

    // minP as the node's driver computes it, from the unrestricted kids.
    W minP(const KidRows& kids) const
    {
        W pL = W(0), pR = W(0);
        for (unsigned r : kids.first) pL += w[r];
        for (unsigned r : kids.second) pR += w[r];
        return (pL <= pR ? pL : pR) / nodeProb;
    }

    // The regression criterion of two row sets, as the split search scores it.
    W kidsCriterion(const RowList& a, const RowList& b) const
    {
        RowList all(a);
        all.insert(all.end(), b.begin(), b.end());
        RegressionSplitCriterionEvaluator<Y, W> ev(all, y.data(), w.data(), center, &mse);
        ev.addObservations(a.data(), a.data() + a.size());
        W crit = W(0);
        EXPECT_EQ(ev.evaluate(&crit), 2);
        return crit;
    }
};

using zt_test::allRows;
using zt_test::rowList;

struct AssociationCase {
    const char* name;
    std::vector<double> values;  // one per row of the node (rows 0 .. n-1), NaN missing
    std::vector<double> weights; // empty: all 1
    RowList left, right;         // primary kids (rows missing on the primary are in neither)
    unsigned minLeaf;
    bool found;
    // Expected association num / den, computed in W as the search does.
    double assocNum, assocDen;
    int direction;
    int cutPosition;
    double cut;
};

const std::vector<AssociationCase>& associationCases()
{
    static const std::vector<AssociationCase> cases = {
        // The worked example: rows a, b, c, d ordered a b c d, one division
        // after the second row.
        {"OrderedAsKids", {1, 2, 3, 4}, {}, rowList({0, 1}), rowList({2, 3}), 2, true, 1, 1, +1, 1, 2.5},
        // Ordered c d a b: the low side goes with the right kid.
        {"OrderedAgainstKids", {3, 4, 1, 2}, {}, rowList({0, 1}), rowList({2, 3}), 2, true, 1, 1, -1, 1, 2.5},
        // Ordered a c b d: both directions agree on half the node, an
        // association of exactly 0, which is never taken.
        {"ZeroAssociation", {1, 3, 2, 4}, {}, rowList({0, 1}), rowList({2, 3}), 2, false, 0, 0, 0, -1, NaN},
        // Labels along the values L L L R L R R R: the cuts after positions 2
        // and 4 both misplace one row; the earlier wins.
        {"EqualBestEarlierWins",
         {1, 2, 3, 5, 4, 6, 7, 8},
         {},
         rowList({0, 1, 2, 3}),
         rowList({4, 5, 6, 7}),
         1,
         true,
         0.375,
         0.5,
         +1,
         2,
         3.5},
        // Weights move the best cut to the last division (pLL 4/8, pRR 3/8).
        {"WeightsChooseTheCut",
         {1, 3, 2, 4},
         {1, 3, 1, 3},
         rowList({0, 1}),
         rowList({2, 3}),
         1,
         true,
         0.375,
         0.5,
         +1,
         2,
         3.5},
        // Row 0 missing on this predictor counts as a disagreement.
        {"MissingOnSurrogate",
         {NaN, 2, 3, 4, 5, 6, 7, 8},
         {},
         rowList({0, 1, 2, 3}),
         rowList({4, 5, 6, 7}),
         1,
         true,
         0.375,
         0.5,
         +1,
         2,
         4.5},
        // Row 7 is missing on the primary: it lies in neither kid but is part
        // of the node (minP 3/8, 1 - agree = 1/8).
        {"MissingOnPrimary",
         {1, 2, 3, 4, 5, 6, 7, 8},
         {},
         rowList({0, 1, 2, 3}),
         rowList({4, 5, 6}),
         1,
         true,
         0.25,
         0.375,
         +1,
         3,
         4.5},
        // Reversed with a missing row: low values go right.
        {"ReversedWithMissing",
         {5, 6, NaN, 8, 1, 2, 3, 4},
         {},
         rowList({0, 1, 2, 3}),
         rowList({4, 5, 6, 7}),
         1,
         true,
         0.375,
         0.5,
         -1,
         3,
         4.5},
        // Every left-kid row missing here: the restricted left kid is empty.
        {"LeftKidAllMissing", {NaN, NaN, 3, 4, 5}, {}, rowList({0, 1}), rowList({2, 3, 4}), 1, false, 0, 0, 0, -1, NaN},
    };
    return cases;
}

template <class T> class ColumnSurrogate : public ::testing::Test {
};
TYPED_TEST_SUITE(ColumnSurrogate, ColumnTypes, TypeNames);

TYPED_TEST(ColumnSurrogate, AssociationDirectionCutAndKids)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    for (const AssociationCase& c : associationCases()) {
        SCOPED_TRACE(c.name);
        const unsigned n = static_cast<unsigned>(c.values.size());
        RegressionColumn<X, Y, W> f(c.values, c.weights, allRows(n), c.minLeaf);
        const KidRows kids(c.left, c.right);
        const SurrogateResult<W> r = f.column->findSurrogate(kids, f.minP(kids));
        IndexedColumn<X, Y, W>& col = *f.column;
        ASSERT_EQ(r.found, c.found);
        EXPECT_EQ(col.surrogateDirection_, c.direction);
        EXPECT_EQ(col.surrogateCutPosition_, c.cutPosition);
        if (!c.found) {
            EXPECT_EQ(r.association, std::numeric_limits<W>::lowest());
            EXPECT_EQ(col.surrogateGain_, std::numeric_limits<W>::lowest());
            EXPECT_TRUE(std::isnan(col.cutPoint(true)));
            continue;
        }
        EXPECT_EQ(r.association, static_cast<W>(c.assocNum) / static_cast<W>(c.assocDen));
        EXPECT_EQ(col.cutPoint(true), static_cast<X>(c.cut));
        // The surrogate's kids are the low and the high side of its cut,
        // whatever the direction; together exactly the present rows.
        const KidRows sk = col.splitRows(true);
        for (unsigned row : sk.first) EXPECT_LT(f.x[row], col.cutPoint(true));
        for (unsigned row : sk.second) EXPECT_GT(f.x[row], col.cutPoint(true));
        EXPECT_EQ(sk.first.size() + sk.second.size(), f.present.size());
        // Its gain: the present rows' share of the node's criterion minus the
        // criterion of its kids.
        const double expectedGain = static_cast<double>(col.critParent_ - f.kidsCriterion(sk.first, sk.second));
        const double tol = (std::is_same<W, float>::value ? 1e-5 : 1e-12) * std::max(1.0, std::fabs(expectedGain));
        EXPECT_NEAR(static_cast<double>(col.surrogateGain_), expectedGain, tol);
        // The primary split's own rows are untouched.
        EXPECT_EQ(kids.first, c.left);
        EXPECT_EQ(kids.second, c.right);
    }
}

// A NaN minP makes every association NaN, which is not positive.
TYPED_TEST(ColumnSurrogate, NaNAssociationIsNotTaken)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    RegressionColumn<X, Y, W> f({1, 2, 3, 4}, {}, allRows(4), 2);
    const KidRows kids(rowList({0, 1}), rowList({2, 3}));
    const SurrogateResult<W> r = f.column->findSurrogate(kids, std::numeric_limits<W>::quiet_NaN());
    EXPECT_FALSE(r.found);
    EXPECT_FALSE(r.association > 0);
    EXPECT_EQ(f.column->surrogateCutPosition_, -1);
    EXPECT_EQ(f.column->surrogateDirection_, 0);
    EXPECT_EQ(f.column->surrogateGain_, std::numeric_limits<W>::lowest());
}

// Columns that offer no split offer no surrogate either.
TYPED_TEST(ColumnSurrogate, NoDivisionsNoSurrogate)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    const KidRows kids(rowList({0, 1}), rowList({2, 3}));
    struct Case {
        const char* name;
        std::vector<double> values;
        unsigned minLeaf;
    };
    const std::vector<Case> cases = {
        {"OneValue", {7, 7, 7, 7}, 1},
        {"TooFewPresent", {1, NaN, 3, 4}, 2},
        {"AllMissing", {NaN, NaN, NaN, NaN}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegressionColumn<X, Y, W> f(c.values, {}, allRows(4), c.minLeaf);
        const SurrogateResult<W> r = f.column->findSurrogate(kids, f.minP(kids));
        EXPECT_FALSE(r.found);
        EXPECT_EQ(r.association, std::numeric_limits<W>::lowest());
        EXPECT_EQ(f.column->surrogateCutPosition_, -1);
    }
}

// The missing rows of the column end in ascending order; the association does
// not depend on their node order.
TYPED_TEST(ColumnSurrogate, MissingRowsAreSortedInPlace)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    const std::vector<double> values = {NaN, 2, 3, NaN, 5, NaN, 7, 8};
    const RowList nodeRows = rowList({7, 5, 1, 3, 6, 0, 2, 4});
    RegressionColumn<X, Y, W> f(values, {}, nodeRows, 1);
    ASSERT_EQ(f.missing, rowList({5, 3, 0}));
    const KidRows kids(rowList({0, 1, 2, 3}), rowList({4, 5, 6, 7}));
    const SurrogateResult<W> r = f.column->findSurrogate(kids, f.minP(kids));
    EXPECT_EQ(f.missing, rowList({0, 3, 5}));
    ASSERT_TRUE(r.found);
    // Disagreements: rows 0, 3 and 5 (missing): 1 - agree = 3/8.
    EXPECT_EQ(r.association, W(0.125) / W(0.5));
    EXPECT_EQ(f.column->surrogateDirection_, +1);
}

// Verbosity above 3 reports the restricted kids, their probabilities and every
// division; 3 does not.
TEST(ColumnSurrogateTrace, DetailsAboveThree)
{
    const KidRows kids(rowList({0, 1}), rowList({2, 3}));
    {
        calvora::OutputCapture capture;
        RegressionColumn<double, double, double> f({1, 2, 3, 4}, {}, allRows(4), 2, 4);
        f.column->findSurrogate(kids, f.minP(kids));
        const std::string text = capture.text();
        const std::string expected = "      Size of kids 1: 2   Size of kids 2: 2\n"
                                     "      pL=0.5   pR=0.5\n"
                                     "      idiv=0  x=2  pLL=0.5  pRL=0  pLR=0  pRR=0.5  Assoc(-1)=-1  Assoc(+1)=1\n";
        EXPECT_NE(text.find(expected), std::string::npos) << text;
    }
    {
        calvora::OutputCapture capture;
        RegressionColumn<double, double, double> f({NaN, NaN, 3, 4, 5}, {}, allRows(5), 1, 4);
        const SurrogateResult<double> r = f.column->findSurrogate(KidRows(rowList({0, 1}), rowList({2, 3, 4})), 0.4);
        EXPECT_FALSE(r.found);
        const std::string text = capture.text();
        EXPECT_NE(text.find("      Size of kids 1: 0   Size of kids 2: 3\n"), std::string::npos) << text;
        EXPECT_EQ(text.find("pL="), std::string::npos) << text;
    }
    {
        calvora::OutputCapture capture;
        RegressionColumn<double, double, double> f({1, 2, 3, 4}, {}, allRows(4), 2, 3);
        f.column->findSurrogate(kids, f.minP(kids));
        const std::string text = capture.text();
        EXPECT_EQ(text.find("Size of kids"), std::string::npos) << text;
        EXPECT_EQ(text.find("idiv="), std::string::npos) << text;
    }
}

} // namespace
} // namespace zezirodatree
