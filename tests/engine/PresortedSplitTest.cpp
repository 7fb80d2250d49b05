// Layers grown by hand: every node splits through the presorted rows that
// the layers before it handed down, and, as the reference, on its own rows
// alone, sorted afresh at the node (equal values in the order of the root's
// rows, as the presorted lists keep them). Both give exactly the same split,
// gain, cut, kids (in the same order) and surrogates, with numeric and
// categorical predictors, ties, missing values, rows listed twice,
// surrogates and large leaves.
#include "common/NodeSplit.h"
#include "common/PresortedLayers.h"
#include "engine/SplitWorkspacePool.h"
#include "engine/TreeNode.h"
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/SplitCriteriaFactory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace zezirodatree {
namespace {

// Each case grows trees on random data layer by layer and splits every node twice from identical
// copies: once with a row order sorted for that node alone, once with the shared order built at
// the root. The two results are compared bit for bit before the kids of the second enter the next
// layer. A node's index in the layer is also its index in the shared order, so all nodes of a
// layer must be split, and their splits reported in layer order, before the order moves on to the
// next layer.
struct GrowCase {
    std::string criterion;
    unsigned minLeaf;
    unsigned maxSurrogates;
    bool categorical;
};

// GoogleTest finds this overload by the argument's namespace and uses it to show the parameter of
// a failing case in words.
void PrintTo(const GrowCase& c, std::ostream* os)
{
    *os << c.criterion << " minLeaf " << c.minLeaf << " surrogates " << c.maxSurrogates
        << (c.categorical ? " categorical" : "");
}

// Comparing bytes lets a NaN cut equal an identical NaN, and tells 0.0 from -0.0, which == would
// not.
template <class T> bool sameBits(T a, T b) { return std::memcmp(&a, &b, sizeof a) == 0; }

template <class T> bool sameBits(const std::vector<T>& a, const std::vector<T>& b)
{
    // Sizes are compared first because the loop indexes both vectors by the length of a.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (!sameBits(a[i], b[i])) return false;
    return true;
}

template <class X, class Y, class W>
void expectSameSplit(const TreeNode<X, Y, W>& a, const TreeNode<X, Y, W>& b, const KidRows& ka, const KidRows& kb)
{
    // Comparing the lists directly checks the order of the rows as well as which rows went to each
    // side.
    EXPECT_EQ(ka.first, kb.first);
    EXPECT_EQ(ka.second, kb.second);
    EXPECT_EQ(a.cutVar_, b.cutVar_);
    EXPECT_TRUE(sameBits(a.cutPoint_, b.cutPoint_));
    EXPECT_TRUE(sameBits(a.gain_, b.gain_));
    EXPECT_EQ(a.leftCategories_, b.leftCategories_);
    EXPECT_EQ(a.rightCategories_, b.rightCategories_);
    EXPECT_EQ(a.hasUnassignedMissing_, b.hasUnassignedMissing_);
    const auto& sa = a.surrogates_;
    const auto& sb = b.surrogates_;
    EXPECT_EQ(sa.predictors_, sb.predictors_);
    EXPECT_TRUE(sameBits(sa.cutPoints_, sb.cutPoints_));
    EXPECT_EQ(sa.levelSets_, sb.levelSets_);
    EXPECT_EQ(sa.directions_, sb.directions_);
    EXPECT_TRUE(sameBits(sa.gains_, sb.gains_));
    EXPECT_TRUE(sameBits(sa.associations_, sb.associations_));
}

// The node's rows in the order of their places among the root's rows; the
// copies of a row listed twice go with it, each to a place of its own.
RowList inRootOrder(const RowList& rows, const RowList& rootRows, unsigned nObs)
{
    // Every entry of rows must occur at least as often in rootRows, or the lookup below runs past
    // its list of places. With rootRows {4, 2, 4} and rows {4, 4, 2}, row 4 has places 0 and 2 and
    // row 2 has place 1, so the result is {4, 2, 4}.
    std::vector<std::vector<std::size_t>> places(nObs);
    for (std::size_t i = 0; i < rootRows.size(); ++i) places[rootRows[i]].push_back(i);
    std::vector<std::size_t> seen(nObs, 0);
    std::vector<std::pair<std::size_t, unsigned>> placed;
    for (unsigned r : rows) placed.emplace_back(places[r][seen[r]++], r);
    std::sort(placed.begin(), placed.end());
    RowList ordered;
    for (const auto& p : placed) ordered.push_back(p.second);
    return ordered;
}

template <class X, class Y, class W> void grow(const GrowCase& c, unsigned seed)
{
    std::mt19937 gen(seed);
    const bool regression = c.criterion == "mse";
    // Between 30 and 329 rows, or 400 to 699 when leaves need at least 100, so that the root still
    // has room to split.
    const unsigned nObs = (c.minLeaf >= 100 ? 400 : 30) + gen() % 300;
    const unsigned nPred = 2 + gen() % 6;
    const unsigned K = regression ? 1 : 2 + gen() % 3;
    const int repeats = static_cast<int>(gen() % 4);
    const zt_test::PresortedData d = zt_test::randomPresortedData(gen, nObs, nPred, (gen() % 3) * 0.06, repeats);
    const std::vector<X> x = zt_test::valuesAs<X>(d);
    std::vector<Y> y(nObs);
    std::vector<W> w(nObs);
    for (unsigned i = 0; i < nObs; ++i) {
        double score = static_cast<double>(gen() % 5);
        for (unsigned j = 0; j < nPred && j < 3; ++j) {
            const double v = d.x[static_cast<std::size_t>(nObs) * j + i];
            // False only for NaN, so a missing value adds nothing to the score instead of making
            // it NaN.
            if (v == v) score += v * (j == 0 ? 0.01 : 1.0);
        }
        // The absolute value comes first because converting a negative double to unsigned is
        // undefined. A score of -4.7 with K = 3 becomes 4, then class 1.
        y[i] = regression ? static_cast<Y>(score) : static_cast<Y>(static_cast<unsigned>(std::fabs(score)) % K);
        // Weights are 0.5, 1, 1.5 or 2, all exact in binary, so sums of them carry no rounding
        // even in float.
        w[i] = static_cast<W>(1 + gen() % 4) * W(0.5);
    }
    // Makes sure that the highest class occurs among the root's rows, whatever the draw gave.
    if (!regression) y[d.rootRows[0]] = static_cast<Y>(K - 1);
    // The trailing parentheses set every flag to false. A std::vector<bool> could not supply the
    // plain bool pointer that the node takes.
    std::unique_ptr<bool[]> mask(new bool[nPred]());
    // Coarse columns (kinds 1 and 2) as categorical ones.
    if (c.categorical)
        for (unsigned j = 0; j < nPred; ++j) mask[j] = j % 5 == 1 || j % 5 == 2;
    const CriterionPair<Y, W> made = SplitCriteriaFactory::make<Y, W>(c.criterion, nullptr, "", "");
    // The two owners take over the raw pointers in made, which is still used below and is valid
    // only while they live.
    std::unique_ptr<ClassificationSplitCriterion<Y, W>> cc(made.first);
    std::unique_ptr<RegressionSplitCriterion<Y, W>> rc(made.second);
    SCOPED_TRACE(c.criterion + " seed " + std::to_string(seed) + " N " + std::to_string(nObs) + " D " +
                 std::to_string(nPred) + " repeats " + std::to_string(repeats));

    const MatrixView<X> view{x.data(), nObs, nPred};
    const auto task = makeSplitTask(made);
    GrowthSettings settings;
    settings.maxLevelsForExact = 10;
    settings.nVarToSample = nPred;
    settings.maxSurrogates = c.maxSurrogates;
    const TreeNode<X, Y, W> root(view, y.data(), w.data(), mask.get(), K, made, task.get(), d.rootRows, 0, -1, settings,
                                 W(0), nullptr);
    PresortedRows<X> sorted(view, d.rootRows, c.minLeaf);
    // Shared by all nodes of the tree, while each reference split gets a new pool, so anything
    // left over from an earlier node that changed a result would show as a difference.
    SplitWorkspacePool<X, Y, W> pool;
    std::vector<TreeNode<X, Y, W>> layer(1, root);
    std::vector<RowList> rows(1, d.rootRows);
    unsigned splitNodes = 0;
    for (int depth = 0; depth < 6 && !layer.empty(); ++depth) {
        std::vector<typename PresortedRows<X>::Split> splits;
        std::vector<TreeNode<X, Y, W>> next;
        std::vector<RowList> nextRows;
        for (std::size_t k = 0; k < layer.size(); ++k) {
            SCOPED_TRACE("layer " + std::to_string(depth) + " node " + std::to_string(k));
            // Splitting writes into the node, so each of the two runs needs its own copy of the
            // unsplit one.
            TreeNode<X, Y, W> own = layer[k];
            PresortedRows<X> ownSorted(view, inRootOrder(rows[k], d.rootRows, nObs), c.minLeaf);
            SplitWorkspacePool<X, Y, W> ownPool;
            const KidRows reference = zt_test::splitNode(own, rows[k], c.minLeaf, 2, ownSorted, 0, ownPool);
            TreeNode<X, Y, W> handedDown = layer[k];
            const KidRows kids = zt_test::splitNode(handedDown, rows[k], c.minLeaf, 2, sorted, k, pool);
            expectSameSplit(handedDown, own, kids, reference);
            // An empty first kid means that no split was made. The comparison has already run, so
            // both ways must agree on that too.
            if (kids.first.empty()) continue;
            ++splitNodes;
            // Only nodes that split are listed, and their kids are numbered in this order: if
            // nodes 0 and 2 split, the next layer has the kids of 0 at 0 and 1 and those of 2 at 2
            // and 3.
            splits.push_back(typename PresortedRows<X>::Split{k, kids.first.size(), kids.second.size()});
            for (const RowList* kid : {&kids.first, &kids.second}) {
                // A copy of the root brings the data, criterion and settings; its statistics are
                // then recomputed from the kid's own rows.
                next.push_back(root);
                next.back().computeProbabilities(*kid);
                nextRows.push_back(*kid);
            }
        }
        if (splits.empty()) break;
        sorted.nextLayer(splits);
        layer.swap(next);
        rows.swap(nextRows);
    }
    // Without a single split the comparisons above would have shown nothing.
    EXPECT_GT(splitNodes, 0u);
}

class PresortedSplit : public ::testing::TestWithParam<GrowCase> {};

TEST_P(PresortedSplit, EveryNodeSplitsAsOnItsOwnRows)
{
    for (unsigned seed = 1; seed <= 12; ++seed) {
        grow<double, double, double>(GetParam(), seed);
        // Seeds 101 to 112 give the float run data of its own.
        grow<float, double, float>(GetParam(), seed + 100);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PresortedSplit,
                         ::testing::Values(GrowCase{"gini", 1, 0, false}, GrowCase{"gini", 2, 2, true},
                                           GrowCase{"deviance", 1, 3, false}, GrowCase{"mse", 1, 0, true},
                                           GrowCase{"mse", 3, 2, false}, GrowCase{"gini", 100, 0, false},
                                           GrowCase{"mse", 110, 0, true}),
                         [](const ::testing::TestParamInfo<GrowCase>& info) {
                             // Test names may hold only letters, digits and underscores and must
                             // differ between cases, as in gini_minLeaf2_surrogates2_categorical.
                             return info.param.criterion + "_minLeaf" + std::to_string(info.param.minLeaf) +
                                    "_surrogates" + std::to_string(info.param.maxSurrogates) +
                                    (info.param.categorical ? "_categorical" : "");
                         });

} // namespace
} // namespace zezirodatree
