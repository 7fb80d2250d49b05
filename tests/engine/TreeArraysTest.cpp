// The 20 tree arrays that sorvane returns: their classes and shapes for every
// combination of element types, the arrays of small trees whose values can be
// worked out by hand, and the invariants that bind the arrays of a grown tree.
#include "common/GrowingData.h"
#include "common/HostArrayCompare.h"
#include "common/SorvaneRequest.h"
#include "common/SplitMix64.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace zt_test;
using calvora::ArrayPtr;

// The flag is one of the three in Precision; the result is the class that checkLayout expects of
// arrays that follow that input's type.
qzClassID classFor(bool single) { return single ? qzSINGLE_CLASS : qzDOUBLE_CLASS; }

::testing::AssertionResult hasShape(const qzArray* a, qzClassID cls, std::size_t m, std::size_t n)
{
    // The null test has to come first, because the queries below read the array. A missing output
    // then fails with a message rather than ending the run.
    if (a == nullptr) return ::testing::AssertionFailure() << "missing array";
    const std::vector<std::size_t> dims = calvora::dimensionsOf(a);
    // The dimensions are compared as a whole list, so an array with a third dimension fails even
    // when its first two match m and n.
    if (qzGetClassID(a) != cls || dims != std::vector<std::size_t>{m, n})
        return ::testing::AssertionFailure() << shapeText(a) << ", expected class " << cls << ", " << m << " x " << n;
    return ::testing::AssertionSuccess();
}

// Equal element by element, NaN matching NaN.
::testing::AssertionResult sameValues(const std::vector<double>& a, const std::vector<double>& b, double relTol = 0)
{
    if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " values vs " << b.size();
    for (std::size_t k = 0; k < a.size(); ++k) {
        // One NaN against a number fails, because comparisons with NaN are false. With the default
        // relTol of 0 just equal values pass. The tolerance scales with b, so the expected value
        // belongs in second place, and an expected 0 accepts nothing but 0.
        const bool same = (std::isnan(a[k]) && std::isnan(b[k])) || a[k] == b[k] ||
                          std::fabs(a[k] - b[k]) <= relTol * std::fabs(b[k]);
        if (!same)
            return ::testing::AssertionFailure()
                   << "element " << k << ": " << ::testing::PrintToString(a) << " vs " << ::testing::PrintToString(b);
    }
    return ::testing::AssertionSuccess();
}

// Reads output k as a flat list. Matrices come column by column: in a 2 x 3 children array,
// elements 0 and 1 belong to node 1, elements 2 and 3 to node 2.
std::vector<double> values(const std::vector<ArrayPtr>& out, int k) { return calvora::readDoubles(out.at(k).get()); }

// Holds one flag per input array of a request; the tests copy them to xSingle, ySingle and
// wSingle. It is filled by position, so the order of the fields matters to each braced list.
struct Precision {
    bool x, y, w; // true: single
};

// Builds the trace label, for instance {true, false, true} gives "MNM". The first letter is
// wrapped in a std::string so that + joins text instead of adding pointers.
std::string precisionName(const Precision& p)
{
    return std::string(p.x ? "M" : "N") + (p.y ? "M" : "N") + (p.w ? "M" : "N");
}

// Counts in binary with w as the lowest digit. Entry 0 must stay all double: several tests pass
// kAllPrecisions[0] as the layout of a request whose types they leave alone.
const Precision kAllPrecisions[8] = {{false, false, false}, {false, false, true}, {false, true, false},
                                     {false, true, true},   {true, false, false}, {true, false, true},
                                     {true, true, false},   {true, true, true}};

// Checks classes and shapes of all 20 arrays; returns the surrogate count of
// each node (from surrogateCutVar), or nothing when surrogates are off.
std::vector<std::size_t> checkLayout(const std::vector<ArrayPtr>& out, const Precision& p, std::size_t K,
                                     bool surrogatesOn)
{
    EXPECT_EQ(out.size(), 20u);
    // The node count comes from the children array itself, and the other shapes are checked
    // against it. A tree of the wrong size can therefore pass here, so callers test M or the
    // contents separately.
    const std::size_t M = calvora::dimensionsOf(out.at(sorvane::outChildren).get()).at(1);
    const qzClassID X = classFor(p.x), Y = classFor(p.y), W = classFor(p.w);
    EXPECT_TRUE(hasShape(out[sorvane::outChildren].get(), qzDOUBLE_CLASS, 2, M)) << "children";
    EXPECT_TRUE(hasShape(out[sorvane::outClassCounts].get(), Y, K, M)) << "classCounts";
    EXPECT_TRUE(hasShape(out[sorvane::outClassProbabilities].get(), W, K, M)) << "classProbabilities";
    EXPECT_TRUE(hasShape(out[sorvane::outCutCategories].get(), qzCELL_CLASS, M, 2)) << "cutCategories";
    // The outputs with one row per node. Those of class W hold statistics computed with the
    // weights; sizes, parents and predictor numbers stay double whatever the input types are.
    const struct {
        int k;
        qzClassID cls;
    } columns[] = {{sorvane::outCutPoint, X},
                   {sorvane::outCutVar, qzDOUBLE_CLASS},
                   {sorvane::outHasUnassignedMissing, qzLOGICAL_CLASS},
                   {sorvane::outIsBranch, qzLOGICAL_CLASS},
                   {sorvane::outNodeFit, W},
                   {sorvane::outNodeProbability, W},
                   {sorvane::outNodeSize, qzDOUBLE_CLASS},
                   {sorvane::outParent, qzDOUBLE_CLASS},
                   {sorvane::outRisk, W},
                   {sorvane::outSplitGain, W}};
    for (const auto& c : columns) EXPECT_TRUE(hasShape(out[c.k].get(), c.cls, M, 1)) << "output " << c.k;
    // Numeric splits only: every level list is a 0 x 0 array of X's class.
    for (std::size_t e = 0; e < 2 * M; ++e)
        EXPECT_TRUE(hasShape(qzGetCell(out[sorvane::outCutCategories].get(), e), X, 0, 0)) << e;

    std::vector<std::size_t> counts;
    // The surrogate outputs are the last ones in the index order, so one loop from
    // outSurrogateCutCategories to the end covers them. With surrogates off they are 0 x 0 cells,
    // not cells of M empty entries.
    if (!surrogatesOn) {
        for (int k = sorvane::outSurrogateCutCategories; k < sorvane::nSorvaneOutputs; ++k)
            EXPECT_TRUE(hasShape(out[k].get(), qzCELL_CLASS, 0, 0)) << "output " << k;
        return counts;
    }
    for (int k = sorvane::outSurrogateCutCategories; k < sorvane::nSorvaneOutputs; ++k)
        EXPECT_TRUE(hasShape(out[k].get(), qzCELL_CLASS, M, 1)) << "output " << k;
    // Looked up by distance from outSurrogateCutCategories, so the order here must follow the
    // order of the output indexes.
    const qzClassID entryClass[6] = {qzCELL_CLASS, qzDOUBLE_CLASS, X, qzDOUBLE_CLASS, W, W};
    for (std::size_t n = 0; n < M; ++n) {
        // The length of the surrogateCutVar entry sets the width expected of the node's other
        // surrogate entries, so outputs that disagree on the number of surrogates fail. A node
        // without any must hold 0 x 0 entries, not 1 x 0: hence s ? 1 : 0 below.
        const std::size_t s = qzGetNumberOfElements(qzGetCell(out[sorvane::outSurrogateCutVar].get(), n));
        counts.push_back(s);
        for (int k = sorvane::outSurrogateCutCategories; k < sorvane::nSorvaneOutputs; ++k)
            EXPECT_TRUE(
                hasShape(qzGetCell(out[k].get(), n), entryClass[k - sorvane::outSurrogateCutCategories], s ? 1 : 0, s))
                << "output " << k << ", node " << n + 1;
        // A numeric surrogate has an empty character array for its levels.
        for (std::size_t j = 0; j < s; ++j)
            EXPECT_TRUE(
                hasShape(qzGetCell(qzGetCell(out[sorvane::outSurrogateCutCategories].get(), n), j), qzCHAR_CLASS, 0, 0))
                << n << ", " << j;
    }
    return counts;
}

TEST(TreeArrays, EveryElementTypeCombinationGivesItsClassesAndTheSameTree)
{
    // Values of X, Y and W are exact in single precision; only the criterion
    // arithmetic rounds differently.
    SorvaneRequest base = surrogateRequest();
    base.maxSurrogates = 2;
    const std::vector<ArrayPtr> reference = base.call(20);
    const std::size_t M = calvora::dimensionsOf(reference.at(sorvane::outChildren).get()).at(1);
    // A tree of a node or two would leave little to compare between the element types.
    ASSERT_GE(M, 5u);
    const std::vector<std::size_t> referenceCounts = checkLayout(reference, kAllPrecisions[0], 2, true);
    // Stops the test here if the list is empty, since the next line reads its first element.
    ASSERT_FALSE(referenceCounts.empty());
    EXPECT_GT(referenceCounts[0], 0u) << "the root should keep a surrogate";
    // Structure and data-typed arrays agree exactly, weight-typed ones to
    // single-precision rounding.
    const bool weightTyped[20] = {false, false, true, false, false, false, false, false, true, true,
                                  false, false, true, true,  false, false, false, false, true, true};
    // Counted while reference is alive, so its arrays are part of the number that each round must
    // return to.
    const std::size_t before = calvora::liveArrayCount();
    // The first round is all double, like the reference, and so also checks that a repeated call
    // gives the same tree.
    for (const Precision& p : kAllPrecisions) {
        SCOPED_TRACE(precisionName(p));
        SorvaneRequest r = base;
        r.xSingle = p.x;
        r.ySingle = p.y;
        r.wSingle = p.w;
        {
            // The inner braces end the life of out before the live arrays are counted again;
            // without them its 20 arrays would still be included.
            const std::vector<ArrayPtr> out = r.call(20);
            EXPECT_EQ(checkLayout(out, p, 2, true), referenceCounts);
            for (int k = 0; k < sorvane::nSorvaneOutputs; ++k) {
                // Level lists: all empty, checked above.
                if (k == sorvane::outCutCategories || k == sorvane::outSurrogateCutCategories) continue;
                // Rounding is allowed for just the weight-typed outputs of a single-precision W.
                // Single X or Y with double W must still match exactly.
                const double tol = weightTyped[k] && p.w ? 1e-5 : 0;
                if (k < sorvane::outSurrogateCutCategories) {
                    EXPECT_TRUE(sameValues(values(out, k), values(reference, k), tol)) << "output " << k;
                    continue;
                }
                // From here on an output is a cell with one entry per node, so the values are
                // compared node by node; a cell cannot be read as one list of numbers.
                for (std::size_t n = 0; n < M; ++n)
                    EXPECT_TRUE(sameValues(calvora::readDoubles(qzGetCell(out[k].get(), n)),
                                           calvora::readDoubles(qzGetCell(reference[k].get(), n)), tol))
                        << "output " << k << ", node " << n + 1;
            }
        }
        EXPECT_EQ(calvora::liveArrayCount(), before);
    }
}

TEST(TreeArrays, RootOnlyTree)
{
    // Weights make the two classes weigh 4 each: the fit is the tie's lower
    // class and the Gini risk is (1 - 0.5) x 8.
    SorvaneRequest base = twoClassRequest();
    // The weights of the first three rows and of the last three each add up to 4, which makes the
    // tie. They are powers of two, so the expected values below are exact.
    base.w = {1, 1, 2, 2, 1, 1};
    // With no split allowed the root stays a leaf, although the data could be split.
    base.maxSplits = 0;
    for (const Precision& p :
         {Precision{false, false, false}, Precision{true, false, true}, Precision{false, true, false}}) {
        for (double maxSurrogates : {0.0, 1.0}) {
            SCOPED_TRACE(precisionName(p) + (maxSurrogates > 0 ? ", surrogates on" : ", surrogates off"));
            SorvaneRequest r = base;
            r.xSingle = p.x;
            r.ySingle = p.y;
            r.wSingle = p.w;
            r.maxSurrogates = maxSurrogates;
            const std::vector<ArrayPtr> out = r.call(20);
            const std::vector<std::size_t> counts = checkLayout(out, p, 2, maxSurrogates > 0);
            ASSERT_EQ(calvora::dimensionsOf(out[sorvane::outChildren].get()).at(1), 1u);
            EXPECT_EQ(values(out, sorvane::outChildren), (std::vector<double>{0, 0}));
            // Class counts are numbers of rows, not weights: 3 and 3 here, while the weights are 4
            // and 4.
            EXPECT_EQ(values(out, sorvane::outClassCounts), (std::vector<double>{3, 3}));
            EXPECT_EQ(values(out, sorvane::outClassProbabilities), (std::vector<double>{0.5, 0.5}));
            // Tested apart from the table below, because NaN never equals itself and EXPECT_EQ
            // would fail.
            EXPECT_TRUE(std::isnan(values(out, sorvane::outCutPoint).at(0)));
            // In a one-node tree these outputs are single numbers. Node probability is the plain
            // weight sum 8, not a share of the total, while node size counts the 6 rows; the risk
            // is 0.5 x 8 = 4.
            const struct {
                int k;
                double value;
            } scalars[] = {{sorvane::outCutVar, 0},          {sorvane::outHasUnassignedMissing, 0},
                           {sorvane::outIsBranch, 0},        {sorvane::outNodeFit, 0},
                           {sorvane::outNodeProbability, 8}, {sorvane::outNodeSize, 6},
                           {sorvane::outParent, 0},          {sorvane::outRisk, 4},
                           {sorvane::outSplitGain, 0}};
            for (const auto& s : scalars) EXPECT_EQ(values(out, s.k), std::vector<double>{s.value}) << "output " << s.k;
            // With surrogates on: one node, no surrogate, 0 x 0 entries.
            if (maxSurrogates > 0) {
                EXPECT_EQ(counts, std::vector<std::size_t>{0});
            }
        }
    }
}

TEST(TreeArrays, OneSplitClassificationTree)
{
    // Predictor 1 separates the classes between 3 and 4; the class weights
    // of the root are 4 and 6.
    SorvaneRequest r = twoClassRequest();
    r.w = {1, 1, 2, 1, 1, 4};
    r.maxSplits = 1;
    r.maxSurrogates = 1;
    const std::vector<ArrayPtr> out = r.call(20);
    const std::vector<std::size_t> counts = checkLayout(out, kAllPrecisions[0], 2, true);
    ASSERT_EQ(calvora::dimensionsOf(out[sorvane::outChildren].get()).at(1), 3u);
    // The shares are 0.4 and 0.6, so the Gini impurity is 1 - (0.16 + 0.36) = 0.48, and times the
    // node weight 10 the root risk is 4.8.
    const double q0 = 4.0 / 10, q1 = 6.0 / 10;
    const double rootRisk = (1 - (q0 * q0 + q1 * q1)) * 10;
    const double nan = nanValue();
    EXPECT_EQ(values(out, sorvane::outChildren), (std::vector<double>{2, 3, 0, 0, 0, 0}));
    // Two values per node, in node order: the root has 3 rows of each class, node 2 has 3 of the
    // first class, node 3 has 3 of the second.
    EXPECT_EQ(values(out, sorvane::outClassCounts), (std::vector<double>{3, 3, 3, 0, 0, 3}));
    EXPECT_TRUE(sameValues(values(out, sorvane::outClassProbabilities), {q0, q1, 1, 0, 0, 1}));
    // The cut is the midpoint of the neighbouring values 3 and 4. Leaves have NaN here, which is
    // why sameValues is used.
    EXPECT_TRUE(sameValues(values(out, sorvane::outCutPoint), {3.5, nan, nan}));
    EXPECT_EQ(values(out, sorvane::outCutVar), (std::vector<double>{1, 0, 0}));
    EXPECT_EQ(values(out, sorvane::outHasUnassignedMissing), (std::vector<double>{0, 0, 0}));
    EXPECT_EQ(values(out, sorvane::outIsBranch), (std::vector<double>{1, 0, 0}));
    // The root goes to class 1 by weight, 6 against 4; by rows it would be a tie of 3 and 3.
    EXPECT_EQ(values(out, sorvane::outNodeFit), (std::vector<double>{1, 0, 1}));
    EXPECT_EQ(values(out, sorvane::outNodeProbability), (std::vector<double>{10, 4, 6}));
    EXPECT_EQ(values(out, sorvane::outNodeSize), (std::vector<double>{6, 3, 3}));
    EXPECT_EQ(values(out, sorvane::outParent), (std::vector<double>{0, 1, 1}));
    EXPECT_TRUE(sameValues(values(out, sorvane::outRisk), {rootRisk, 0, 0}, 1e-15));
    // Both children are pure and have risk 0, so the split gains the whole root risk, 4.8.
    EXPECT_TRUE(sameValues(values(out, sorvane::outSplitGain), {rootRisk, 0, 0}, 1e-15));
    // Predictor 2 at or above 4.5 picks rows 0 and 2 of the left child and
    // misplaces only row 1 (weight 1): a reversed surrogate of the root.
    ASSERT_EQ(counts, (std::vector<std::size_t>{1, 0, 0}));
    const TreeArrays t = TreeArrays::read(out);
    EXPECT_EQ(t.surrogateCutVar[0], std::vector<double>{2});
    EXPECT_EQ(t.surrogateCutFlip[0], std::vector<double>{-1});
    EXPECT_EQ(t.surrogateCutPoint[0], std::vector<double>{4.5});
    // The smaller child holds 0.4 of the weight, which is the error of sending all rows to the
    // larger one. The surrogate misplaces 0.1, so the association is 0.3 / 0.4 = 0.75, up to
    // rounding.
    EXPECT_TRUE(sameValues(t.surrogateVarAssociation[0], {(0.4 - 0.1) / 0.4}, 1e-12));
}

TEST(TreeArrays, MissingSplitValuesWithoutSurrogatesStayUnassigned)
{
    // Row 6 lacks predictor 1: it belongs to the root but to neither child.
    SorvaneRequest r = twoClassRequest();
    r.nObs = 7;
    // Stored one predictor after the other: seven values of predictor 1, then, after the empty
    // comment, seven of predictor 2. The length must be nObs times the number of predictors.
    r.x = {1, 2, 3, 4, 5, 6, nanValue(), /**/ 6, 1, 5, 2, 4, 3, 3};
    r.y = {0, 0, 0, 1, 1, 1, 1};
    r.maxSplits = 1;
    const TreeArrays t = TreeArrays::read(r.call(20));
    ASSERT_EQ(t.nNodes, 3u);
    EXPECT_EQ(t.cutVar[0], 1.0);
    // The children add up to 6 of the root's 7 rows. The lost row shows again in the class counts
    // below, where the root has 4 rows of class 1 and the right child 3.
    EXPECT_EQ(t.nodeSize, (std::vector<double>{7, 3, 3}));
    EXPECT_EQ(t.hasUnassignedMissing, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(t.classCounts, (std::vector<double>{3, 4, 3, 0, 0, 3}));
}

TEST(TreeArrays, OneSplitRegressionTree)
{
    // Y single, W double: counts in single, statistics in double.
    SorvaneRequest r = budgetRegressionRequest();
    r.ySingle = true;
    r.w = {1, 2, 1, 1, 1, 1, 3, 1};
    r.maxSplits = 1;
    const std::vector<ArrayPtr> out = r.call(20);
    checkLayout(out, {false, true, false}, 1, false);
    ASSERT_EQ(calvora::dimensionsOf(out[sorvane::outChildren].get()).at(1), 3u);
    // The response as the tree sees it: rounded to single.
    std::vector<double> y;
    // The expected statistics start from the same rounded values as the tree. Where a response has
    // no exact single form, the unrounded one would be off by far more than the 1e-12 allowed
    // below.
    for (double v : r.y) y.push_back(static_cast<float>(v));
    // Weighted statistics of rows from up to, but not including, to. The mean must be complete
    // before the second loop. The risk is the weighted sum of squares, not divided by the weight,
    // which is the scale of the risk output.
    auto stats = [&](std::size_t from, std::size_t to, double& weight, double& mean, double& risk) {
        weight = 0;
        double sum = 0;
        for (std::size_t i = from; i < to; ++i) weight += r.w[i], sum += r.w[i] * y[i];
        mean = sum / weight;
        risk = 0;
        for (std::size_t i = from; i < to; ++i) risk += r.w[i] * (y[i] - mean) * (y[i] - mean);
    };
    double w0, m0, r0, w1, m1, r1, w2, m2, r2;
    stats(0, 8, w0, m0, r0);
    // Rows 0 to 3 and 4 to 7 are the two children of the expected cut at 4.5; their weights are 5
    // and 6, out of 11 for the root.
    stats(0, 4, w1, m1, r1);
    stats(4, 8, w2, m2, r2);
    EXPECT_EQ(values(out, sorvane::outChildren), (std::vector<double>{2, 3, 0, 0, 0, 0}));
    EXPECT_TRUE(hasShape(out[sorvane::outClassCounts].get(), qzSINGLE_CLASS, 1, 3));
    EXPECT_EQ(values(out, sorvane::outClassCounts), (std::vector<double>{8, 4, 4}));
    EXPECT_EQ(values(out, sorvane::outClassProbabilities), (std::vector<double>{1, 1, 1}));
    EXPECT_TRUE(sameValues(values(out, sorvane::outCutPoint), {4.5, nanValue(), nanValue()}));
    EXPECT_EQ(values(out, sorvane::outCutVar), (std::vector<double>{1, 0, 0}));
    EXPECT_TRUE(sameValues(values(out, sorvane::outNodeFit), {m0, m1, m2}, 1e-12));
    EXPECT_EQ(values(out, sorvane::outNodeProbability), (std::vector<double>{w0, w1, w2}));
    EXPECT_EQ(values(out, sorvane::outNodeSize), (std::vector<double>{8, 4, 4}));
    EXPECT_TRUE(sameValues(values(out, sorvane::outRisk), {r0, r1, r2}, 1e-12));
    // A looser tolerance than for the risks: the gain is a difference of sums, so their rounding
    // errors weigh more against the smaller result.
    EXPECT_TRUE(sameValues(values(out, sorvane::outSplitGain), {r0 - r1 - r2, 0, 0}, 1e-9));
}

TEST(TreeArrays, ADroppedSplitLooksLikeALeaf)
{
    // Two splits allowed: the root's, then the better of its halves' (the
    // left half gains 104.04, the right 88.36), so node 3 found a split
    // and lost it.
    SorvaneRequest r = budgetRegressionRequest();
    r.maxSplits = 2;
    r.maxSurrogates = 1;
    const std::vector<ArrayPtr> out = r.call(20);
    const std::vector<std::size_t> counts = checkLayout(out, kAllPrecisions[0], 1, true);
    const TreeArrays t = TreeArrays::read(out);
    ASSERT_EQ(t.nNodes, 5u);
    // Pairs of children by node: node 1 has 2 and 3, node 2 has 4 and 5, and the rest are zeros,
    // node 3 included.
    EXPECT_EQ(t.children, (std::vector<double>{2, 3, 4, 5, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(t.parent, (std::vector<double>{0, 1, 1, 2, 2}));
    EXPECT_EQ(t.cutVar, (std::vector<double>{1, 1, 0, 0, 0}));
    EXPECT_TRUE(sameValues(t.cutPoint, {4.5, 2.5, nanValue(), nanValue(), nanValue()}));
    EXPECT_EQ(t.isBranch, (std::vector<bool>{true, true, false, false, false}));
    EXPECT_EQ(t.hasUnassignedMissing, std::vector<bool>(5, false));
    // The gain of 88.36 that was found for node 3 must not remain in the output once its split is
    // dropped.
    EXPECT_EQ(t.splitGain[2], 0.0);
    EXPECT_NEAR(t.splitGain[1], 104.04, 1e-9);
    EXPECT_EQ(t.nodeSize, (std::vector<double>{8, 4, 4, 2, 2}));
    // One surrogate is allowed, yet no node has one. The list still has five entries, since with
    // surrogates on each node is counted, leaves too.
    EXPECT_EQ(counts, std::vector<std::size_t>(5, 0));
}

TEST(TreeArrays, ArraysOfAGrownTreeAgree)
{
    // A deep tree with surrogates on: every node-wise relation that the
    // node finder and host-side code rely on.
    SorvaneRequest r = manyLayersRequest(200, 4, 3);
    r.maxSurrogates = 3;
    // Some missing values, so that surrogates route rows and some stay
    // unassigned.
    for (std::size_t i = 0; i < r.nObs; i += 7) r.x[i] = nanValue();
    // Adding nObs moves the index to predictor 2. Row 14 is in both series (2 x 7 and 3 + 11), so
    // it lacks both predictors at once.
    for (std::size_t i = 3; i < r.nObs; i += 11) r.x[r.nObs + i] = nanValue();
    const std::vector<ArrayPtr> out = r.call(20);
    const std::vector<std::size_t> counts = checkLayout(out, kAllPrecisions[0], 3, true);
    const TreeArrays t = TreeArrays::read(out);
    const std::size_t M = t.nNodes, K = t.nClasses;
    ASSERT_GT(M, 15u);
    ASSERT_EQ(K, 3u);
    EXPECT_EQ(t.parent[0], 0.0);
    std::size_t withSurrogates = 0;
    for (std::size_t n = 0; n < M; ++n) {
        SCOPED_TRACE(::testing::Message() << "node " << n + 1);
        const double left = t.leftChild(n), right = t.rightChild(n);
        // A left child of 0 marks a leaf, as node numbers start at 1. The other signs of a branch,
        // namely isBranch, cutVar and cutPoint, must agree with it.
        const bool branch = left != 0;
        EXPECT_EQ(t.isBranch[n], branch);
        EXPECT_EQ(t.cutVar[n] != 0, branch);
        EXPECT_EQ(std::isnan(t.cutPoint[n]), !branch);
        if (branch) {
            EXPECT_EQ(right, left + 1);
            // Children have higher numbers than their parent, so a pass in node order meets a
            // parent before its children and the links cannot form a cycle.
            EXPECT_GT(left, static_cast<double>(n + 1));
            // Fatal, unlike the checks around it, because l and rr index the arrays next.
            ASSERT_LE(right, static_cast<double>(M));
            const std::size_t l = static_cast<std::size_t>(left) - 1, rr = l + 1;
            EXPECT_EQ(t.parent[l], static_cast<double>(n + 1));
            EXPECT_EQ(t.parent[rr], static_cast<double>(n + 1));
            EXPECT_GE(t.cutVar[n], 1.0);
            EXPECT_LE(t.cutVar[n], 4.0);
            // Rows that no child took are exactly the unassigned ones.
            const double kept = t.nodeSize[l] + t.nodeSize[rr];
            EXPECT_EQ(kept < t.nodeSize[n], static_cast<bool>(t.hasUnassignedMissing[n]));
            EXPECT_LE(kept, t.nodeSize[n]);
        } else {
            EXPECT_EQ(right, 0.0);
            EXPECT_EQ(t.splitGain[n], 0.0);
            EXPECT_FALSE(t.hasUnassignedMissing[n]);
            EXPECT_EQ(counts[n], 0u);
        }
        // The root is left out: its parent is 0, and subtracting 1 from that would wrap to a huge
        // index.
        if (n > 0) {
            const std::size_t p = static_cast<std::size_t>(t.parent[n]) - 1;
            EXPECT_TRUE(t.leftChild(p) == n + 1 || t.rightChild(p) == n + 1);
        }
        // Starting below any probability lets class 0 be taken first, and the strict comparison
        // keeps the lower class on a tie, the same rule as nodeFit follows.
        double countSum = 0, probSum = 0, best = -1;
        std::size_t fit = 0;
        for (std::size_t c = 0; c < K; ++c) {
            // Node n has its K values from K * n on; with K = 3, class 1 of the node at index 2 is
            // element 7.
            countSum += t.classCounts[K * n + c];
            probSum += t.classProbabilities[K * n + c];
            if (t.classProbabilities[K * n + c] > best) best = t.classProbabilities[K * n + c], fit = c;
        }
        EXPECT_EQ(countSum, t.nodeSize[n]);
        EXPECT_NEAR(probSum, 1.0, 1e-12);
        EXPECT_EQ(t.nodeFit[n], static_cast<double>(fit));

        const std::size_t s = counts[n];
        EXPECT_LE(s, 3u);
        withSurrogates += s > 0;
        std::set<double> seen;
        for (std::size_t j = 0; j < s; ++j) {
            const double var = t.surrogateCutVar[n][j];
            // A surrogate stands in where the split's own predictor is missing, so it must use
            // another one.
            EXPECT_TRUE(var >= 1 && var <= 4 && var != t.cutVar[n]) << var;
            EXPECT_TRUE(seen.insert(var).second) << "repeated surrogate " << var;
            EXPECT_TRUE(t.surrogateCutFlip[n][j] == 1 || t.surrogateCutFlip[n][j] == -1);
            EXPECT_FALSE(std::isnan(t.surrogateCutPoint[n][j]));
            EXPECT_GT(t.surrogateVarAssociation[n][j], 0.0);
            if (j > 0) {
                // Surrogates are listed from the strongest association down, and equal neighbours
                // are allowed.
                EXPECT_LE(t.surrogateVarAssociation[n][j], t.surrogateVarAssociation[n][j - 1]);
            }
        }
    }
    // Without this a tree that kept no surrogates would pass, as the inner loop would never run.
    EXPECT_GT(withSurrogates, 0u);
}

// A full regression tree of more nodes than one block holds: its numeric
// arrays are filled in blocks side by side. Every relation between them holds,
// and they are those of one thread, bit for bit.
TEST(TreeArrays, ArraysOfALargeTreeAgreeAtEveryThreadCount)
{
    SorvaneRequest r;
    r.nObs = 50000;
    r.nPred = 2;
    r.criterion = "mse";
    // Zero tolerance keeps nodes from becoming leaves because their error is already small, which
    // the node count needed below depends on.
    r.regressionTolerance = 0;
    // The fixed seed gives the same data on each run, and X is drawn before Y from one sequence,
    // so changing the order of the loops changes the tree.
    SplitMix64 draw(11);
    // The shift leaves 53 bits, which a double holds exactly, so no draw is rounded. The responses
    // get the same shift and are scaled by 2^-53 into the range from 0 up to but not including 1.
    for (std::size_t i = 0; i < r.nPred * r.nObs; ++i) r.x.push_back(static_cast<double>(draw.next() >> 11));
    for (std::size_t i = 0; i < r.nObs; ++i) r.y.push_back(static_cast<double>(draw.next() >> 11) * 0x1p-53);
    auto grow = [&r](std::size_t threads) {
        // The limit lasts as long as this object, that is for one call, so the thread counts of
        // successive calls do not mix.
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        return r.call(20);
    };
    const std::vector<ArrayPtr> one = grow(1);
    const TreeArrays t = TreeArrays::read(one);
    const std::size_t M = t.nNodes;
    // More than 65536 nodes are needed to go past one block. A binary tree with 50000 non-empty
    // leaves has 99999 nodes, so the data leave room for that.
    ASSERT_GT(M, std::size_t(1) << 16);
    EXPECT_EQ(t.nodeSize[0], static_cast<double>(r.nObs));
    for (std::size_t n = 0; n < M; ++n) {
        SCOPED_TRACE(::testing::Message() << "node " << n + 1);
        const double left = t.leftChild(n);
        EXPECT_EQ(t.isBranch[n], left != 0);
        // A regression tree has one count and one probability per node, so n indexes these arrays
        // directly, without the factor K.
        EXPECT_EQ(t.classCounts[n], t.nodeSize[n]);
        EXPECT_EQ(t.classProbabilities[n], 1.0);
        EXPECT_FALSE(t.hasUnassignedMissing[n]);
        if (left != 0) {
            EXPECT_EQ(t.rightChild(n), left + 1);
            const std::size_t l = static_cast<std::size_t>(left) - 1;
            ASSERT_LT(l + 1, M);
            EXPECT_EQ(t.parent[l], static_cast<double>(n + 1));
            EXPECT_EQ(t.parent[l + 1], static_cast<double>(n + 1));
            // No value is missing, so each row of a branch goes to one of its children and the
            // sizes add up exactly.
            EXPECT_EQ(t.nodeSize[l] + t.nodeSize[l + 1], t.nodeSize[n]);
            EXPECT_GE(t.cutVar[n], 1.0);
        } else {
            EXPECT_GE(t.nodeSize[n], 1.0);
            EXPECT_EQ(t.cutVar[n], 0.0);
            EXPECT_EQ(t.splitGain[n], 0.0);
        }
    }
    for (const std::size_t threads : {std::size_t(2), std::size_t(8)}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        // The relations above are checked on the one-thread tree alone; equal outputs carry them
        // over to the other thread counts.
        EXPECT_TRUE(sameOutputs(one, grow(threads)));
    }
}

} // namespace
