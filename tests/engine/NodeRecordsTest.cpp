// The compact store of a tree's finished nodes: every reported field read back
// as the node record held it, category lists and surrogates found for the
// nodes that have them across chunk boundaries, and the memory a fully grown
// tree keeps per node.
#include "engine/NodeColumn.h"
#include "engine/NodeRecords.h"
#include "engine/Tree.h"
#include "engine/TreeNode.h"
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/Gini.h"
#include "engine/criteria/MSE.h"

#include "calvora/host_api.h"

#include "common/CriteriaTestSupport.h"
#include "common/ElementTypes.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace zezirodatree {
namespace {

using zt_test::allRows;

// Three checks approach the store from its smallest part up. The first fills one chunked column
// and reads it back whole and by range. The second copies a prototype node, sets its fields by
// hand, appends six such nodes and walks the records beside the table of cases they came from:
// dense fields are looked up by node number, while category lists and surrogates are reached
// through running counters that advance only at nodes that have them. The third grows real trees
// and divides the bytes they keep by their node count.
TEST(NodeColumnTest, ValuesSurviveChunkBoundaries)
{
    NodeColumn<double> c;
    // With the chunk of 1024 that the range check below relies on, this is 2055 values: two full
    // chunks and 7 values in a third, so the pushes cross two boundaries and end in a chunk that
    // is mostly unused.
    const std::uint64_t n = 2 * NodeColumn<double>::kChunk + 7;
    for (std::uint64_t i = 0; i < n; ++i) c.push_back(0.5 * static_cast<double>(i));
    ASSERT_EQ(c.size(), n);
    std::vector<float> all(static_cast<std::size_t>(n));
    c.copyTo(all.data());
    for (std::uint64_t i = 0; i < n; ++i) ASSERT_EQ(all[static_cast<std::size_t>(i)], 0.5f * static_cast<float>(i));
    std::vector<double> part;
    const std::uint64_t first = NodeColumn<double>::kChunk - 2;
    // The range is half open and starts two values before the first boundary: 1022 up to but not
    // including 1027, so two values come from the first chunk and three from the second.
    c.copyRange(first, first + 5, part);
    EXPECT_EQ(part, (std::vector<double>{0.5 * 1022, 0.5 * 1023, 0.5 * 1024, 0.5 * 1025, 0.5 * 1026}));
    // An empty range must also clear the five values that the call before left in the vector.
    c.copyRange(3, 3, part);
    EXPECT_TRUE(part.empty());
    EXPECT_GE(c.bytes(), n * sizeof(double));
    // The unused part of the last chunk may cost up to one chunk, and 64 bytes are left for
    // bookkeeping. Three chunks of doubles take 24576 bytes and the limit is 24696, so a fourth
    // chunk would fail here.
    EXPECT_LT(c.bytes(), (n + NodeColumn<double>::kChunk) * sizeof(double) + 64);
}

// The fixture is empty because it only carries the type parameter, whose members X, Y and W give
// the predictor, response and weight types of a run.
template <class T> class NodeRecordsTest : public ::testing::Test {
};
TYPED_TEST_SUITE(NodeRecordsTest, zt_test::ColumnTypes, zt_test::TypeNames);

// What one node of the hand-made tree holds beyond its statistics.
template <class X, class W> struct Surrogate {
    unsigned predictor;
    // NaN for a surrogate on categories, which is described by its two level lists instead; a
    // numeric surrogate leaves those lists empty.
    double cut;
    // -1 or 1 for the numeric surrogates in the table, 0 for the nominal one.
    int direction;
    double gain;
    double association;
    std::vector<X> left;
    std::vector<X> right;
};

template <class X, class W> struct NodeCase {
    // Number of the left child, with 0 for a leaf: node 0 is the root and so can't be anyone's
    // child.
    unsigned left;
    int parent;
    int cutVar;
    double cutPoint;
    std::vector<X> leftLevels;
    std::vector<X> rightLevels;
    bool unassigned;
    std::vector<Surrogate<X, W>> surrogates;
};

TYPED_TEST(NodeRecordsTest, EveryReportedFieldReadsBackAndSparsePartsFindTheirNodes)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    const double NaN = std::numeric_limits<double>::quiet_NaN();
    const std::vector<X> x = zt_test::vectorOf<X>({0.1, 0.2, 0.3, 0.4, 0.5, 0.6});
    const std::vector<Y> y = zt_test::vectorOf<Y>({0, 1, 2, 2, 1, 0});
    const std::vector<W> w(6, W(1));
    Gini<Y, W> gini;
    // Classification criteria go in the first slot and regression criteria in the second, with the
    // other left null; the regression tree further down fills it the other way round.
    const CriterionPair<Y, W> criteria(&gini, nullptr);
    // The splits below are on predictors 0 and 1 (categorical) and 2
    // (numeric); the records tell them apart by the predictor's kind.
    const bool mask[3] = {true, true, false};
    const MatrixView<X> view{x.data(), 6, 1};
    const auto task = makeSplitTask(criteria);
    GrowthSettings settings;
    settings.maxLevelsForExact = 10;
    settings.nVarToSample = 1;
    settings.maxSurrogates = 3;
    // Built for 3 classes, so that each copy has room for the three counts and probabilities
    // written below. No split search is run on it: cuts, categories and surrogates are all set by
    // hand.
    const TreeNode<X, Y, W> prototype(view, y.data(), w.data(), mask, 3, criteria, task.get(), allRows(6), 0, -1,
                                      settings, W(0), nullptr);

    using S = Surrogate<X, W>;
    // The links are plain numbers to store and compare, not a tree to walk: node 5 names 7 as its
    // left child although only six nodes are appended.
    const std::vector<NodeCase<X, W>> cases = {
        // numeric split, a numeric and a nominal surrogate
        {1, -1, 2, 0.5, {}, {}, true, {S{1, 0.25, -1, 0.125, 0.75, {}, {}}, S{4, NaN, 0, 0.0625, 0.5, {1, 3}, {2}}}},
        {0, 0, -1, NaN, {}, {}, false, {}},
        // categorical split without surrogates
        {3, 0, 0, NaN, {2}, {1, 5, 7}, false, {}},
        {0, 2, -1, NaN, {}, {}, false, {}},
        {0, 2, -1, NaN, {}, {}, false, {}},
        // categorical split with one numeric surrogate
        {7, 3, 1, NaN, {4, 6}, {8}, false, {S{2, 1.5, 1, 0.25, 0.25, {}, {}}}},
    };
    NodeRecords<X, Y, W> records;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        const NodeCase<X, W>& c = cases[n];
        // A fresh copy for each case, since the surrogate lists are filled by push_back and would
        // otherwise still hold the entries of earlier nodes.
        TreeNode<X, Y, W> node(prototype);
        node.id_ = static_cast<int>(n);
        node.parent_ = c.parent;
        node.left_ = c.left;
        // Children are numbered side by side, so the left number gives both: left 3 means right 4,
        // and a leaf has 0 for both.
        node.right_ = c.left == 0 ? 0 : c.left + 1;
        node.cutVar_ = c.cutVar;
        node.cutPoint_ = static_cast<X>(c.cutPoint);
        node.leftCategories_ = c.leftLevels;
        node.rightCategories_ = c.rightLevels;
        node.hasUnassignedMissing_ = c.unassigned;
        node.gain_ = static_cast<W>(0.5 * static_cast<double>(n));
        node.nObs_ = static_cast<unsigned>(10 + n);
        node.nodeFit_ = static_cast<W>(n % 3);
        node.nodeProb_ = static_cast<W>(0.25 * static_cast<double>(n + 1));
        node.risk_ = static_cast<W>(0.125 * static_cast<double>(n));
        for (std::size_t k = 0; k < 3; ++k) {
            node.classCounts_[k] = static_cast<Y>(n + k);
            node.classProb_[k] = static_cast<W>(0.1 * static_cast<double>(k + 1));
        }
        for (const S& s : c.surrogates) {
            node.surrogates_.predictors_.push_back(s.predictor);
            node.surrogates_.cutPoints_.push_back(static_cast<X>(s.cut));
            node.surrogates_.directions_.push_back(s.direction);
            node.surrogates_.gains_.push_back(static_cast<W>(s.gain));
            node.surrogates_.associations_.push_back(static_cast<W>(s.association));
            node.surrogates_.levelSets_.emplace_back(s.left, s.right);
        }
        records.append(node);
    }

    ASSERT_EQ(records.size(), cases.size());
    // Class values lie node after node in one flat column, class k of node n at 3 * n + k: class 2
    // of node 4 is entry 14.
    ASSERT_EQ(records.classCounts().size(), 3 * cases.size());
    std::size_t categorical = 0;
    std::size_t withSurrogates = 0;
    std::uint64_t entry = 0;
    std::vector<X> left;
    std::vector<X> right;
    for (std::size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE("node " + std::to_string(n));
        const NodeCase<X, W>& c = cases[n];
        EXPECT_EQ(records.left()[n], c.left);
        EXPECT_EQ(records.parent()[n], c.parent);
        EXPECT_EQ(records.cutVar()[n], c.cutVar);
        // Leaves and categorical splits have a NaN cut, which an ordinary comparison would report
        // as different from itself.
        EXPECT_TRUE(zt_test::sameValue(records.cutPoint()[n], static_cast<X>(c.cutPoint)));
        EXPECT_EQ(records.hasUnassignedMissing()[n] != 0, c.unassigned);
        EXPECT_EQ(records.gain()[n], static_cast<W>(0.5 * static_cast<double>(n)));
        EXPECT_EQ(records.nObs()[n], 10 + n);
        EXPECT_EQ(records.nodeFit()[n], static_cast<W>(n % 3));
        EXPECT_EQ(records.nodeProb()[n], static_cast<W>(0.25 * static_cast<double>(n + 1)));
        EXPECT_EQ(records.risk()[n], static_cast<W>(0.125 * static_cast<double>(n)));
        for (std::size_t k = 0; k < 3; ++k) {
            EXPECT_EQ(records.classCounts()[3 * n + k], static_cast<Y>(n + k));
            EXPECT_EQ(records.classProb()[3 * n + k], static_cast<W>(0.1 * static_cast<double>(k + 1)));
        }
        if (!c.leftLevels.empty()) {
            ASSERT_LT(categorical, records.categoricalCount());
            EXPECT_EQ(records.categoricalNode(categorical), n);
            // The same two vectors serve every read, so a call has to replace their contents:
            // after node 2 they hold {2} and {1, 5, 7}, and node 5 must give exactly {4, 6} and
            // {8}.
            records.categories(categorical++, left, right);
            EXPECT_EQ(left, c.leftLevels);
            EXPECT_EQ(right, c.rightLevels);
        }
        if (!c.surrogates.empty()) {
            ASSERT_LT(withSurrogates, records.surrogateNodeCount());
            EXPECT_EQ(records.surrogateNode(withSurrogates), n);
            // Entries of all nodes are numbered in one sequence, and a node owns a half-open range
            // of it: node 0 has entries 0 and 1, node 5 has entry 2. Each range must start where
            // the previous one ended.
            const auto range = records.surrogateEntries(withSurrogates++);
            ASSERT_EQ(range.first, entry);
            ASSERT_EQ(range.second, entry + c.surrogates.size());
            for (const S& s : c.surrogates) {
                EXPECT_EQ(records.surrogatePredictors()[entry], s.predictor);
                EXPECT_TRUE(zt_test::sameValue(records.surrogateCutPoints()[entry], static_cast<X>(s.cut)));
                EXPECT_EQ(records.surrogateDirections()[entry], s.direction);
                EXPECT_EQ(records.surrogateGains()[entry], static_cast<W>(s.gain));
                EXPECT_EQ(records.surrogateAssociations()[entry], static_cast<W>(s.association));
                // A numeric surrogate must come back with empty lists. At node 5 the vectors still
                // hold that node's own categories from the read above, so a call that left them
                // alone would fail.
                records.surrogateLevels(entry++, left, right);
                EXPECT_EQ(left, s.left);
                EXPECT_EQ(right, s.right);
            }
        }
    }
    // Both counters must have reached the end, which shows that the store holds no extra entries
    // for nodes without categories or surrogates.
    EXPECT_EQ(categorical, records.categoricalCount());
    EXPECT_EQ(withSurrogates, records.surrogateNodeCount());
}

// A fully grown tree without surrogates on noisy data: no working record is
// left once it has grown, and its stores hold at most 200 bytes per node
// (the columns' last partly filled chunks included).
TYPED_TEST(NodeRecordsTest, FullyGrownTreeKeepsAtMost200BytesPerNode)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    const unsigned N = 20000;
    const unsigned D = 3;
    std::mt19937 gen(7);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<X> x(static_cast<std::size_t>(N) * D);
    for (X& v : x) v = static_cast<X>(u(gen));
    const bool mask[D] = {false, false, false};
    const std::vector<W> w(N, W(1));
    Gini<Y, W> gini;
    MSE<Y, W> mse;
    for (unsigned K : {1u, 2u, 3u}) {
        SCOPED_TRACE("classes " + std::to_string(K));
        std::vector<Y> y(N);
        // Regression draws from 1001 responses, so equal ones are rare and nodes seldom become
        // pure early; classification draws the classes 0 to K - 1.
        std::uniform_int_distribution<unsigned> cls(0, K == 1 ? 1000 : K - 1);
        for (Y& v : y) v = static_cast<Y>(cls(gen));
        // K = 1 stands for a regression tree on the same data.
        const CriterionPair<Y, W> criteria = K == 1 ? CriterionPair<Y, W>(nullptr, &mse)
                                                    : CriterionPair<Y, W>(&gini, nullptr);
        GrowthSettings settings;
        settings.minLeaf = 1;
        settings.minParent = 2;
        // Splitting 20000 rows down to single ones takes 19999 splits, so this limit never stops
        // growth.
        settings.maxSplits = N;
        settings.nVarToSample = D;
        settings.maxLevelsForExact = 10;
        Tree<X, Y, W> tree(x.data(), y.data(), w.data(), N, D, mask, &criteria, settings, nullptr);
        tree.grow(allRows(N));
        EXPECT_EQ(tree.nodes_.size(), 0u);
        const std::size_t nodes = tree.order().size();
        // More than 5000 nodes are required, so that the partly filled last chunks are spread over
        // many nodes and don't decide the average.
        ASSERT_GT(nodes, N / 4);
        const double perNode = static_cast<double>(tree.recordBytes()) / static_cast<double>(nodes);
        EXPECT_LE(perNode, 200.0) << nodes << " nodes";
    }
}

} // namespace
} // namespace zezirodatree
