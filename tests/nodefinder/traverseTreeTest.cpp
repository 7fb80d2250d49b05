/*
 * Runs hand-made decision trees through traverseTree and checks, for each observation and each
 * pruning level, the one-based number of the node where the observation stops. Each test builds a
 * tree and its rows, turns them into host arrays with makeInputs, and passes these to route, which
 * unpacks them, makes the call and copies the result into a Routed. The trace tests run the same
 * path inside an output capture and compare the printed text as well. The template arguments X and
 * T must match the element types given to observations and makeInputs, because route casts the raw
 * data pointers without checking them.
 */
#include "nodefinder/traverseTree.h"

#include "calvora/host_api.h"
#include "nodefinder/HandMadeTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace handmade;

// A plain copy of the result, so it stays valid after the host array is released. There is one row
// per observation and one column per subtree level.
struct Routed {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> nodes; // column-major
    std::vector<double> column(std::size_t s) const
    {
        // Column s occupies the elements from s * rows up to (s + 1) * rows. With 13 rows, column
        // 1 is elements 13 to 25. The index is not checked, so s must be below cols; with zero
        // rows the slice is empty.
        return std::vector<double>(nodes.begin() + s * rows, nodes.begin() + (s + 1) * rows);
    }
};

// Calls traverseTree<X, T> on keldup's inputs the way the entry point does.
template <class X, class T> Routed route(const KeldupInputs& in)
{
    // The child table has two rows and one column per node, so the column count taken here is also
    // the number of nodes the view covers.
    const qzArray* children = in[inChildren];
    const zezirodatree::MatrixView<double> view{qzGetDoubles(children), 2, static_cast<unsigned>(qzGetN(children))};
    const std::vector<bool> mask = calvora::readLogicals(in[inIsCategorical]);
    // A std::vector<bool> packs its bits and has no bool pointer to hand out, so the mask is
    // copied into a real bool array. The extra element keeps the allocation from having zero
    // length.
    std::unique_ptr<bool[]> flags(new bool[mask.size() + 1]);
    for (std::size_t i = 0; i < mask.size(); ++i) flags[i] = mask[i];
    const qzArray* levels = in[inNodePruneLevels];
    const qzArray* subtrees = in[inSubtreePruneLevels];
    // The data pointers are cast to X and T unchecked, so a wrong pair would reinterpret the bytes
    // instead of converting the values. The flag before the level data is false for an empty
    // array, which means that the tree is not pruned at all. The smart pointer owns the result, so
    // it is released on return even when an expectation fails.
    calvora::ArrayPtr out(zezirodatree::traverseTree<X, T>(
        static_cast<unsigned>(qzGetM(in[inX])), static_cast<const X*>(qzGetData(in[inX])),
        static_cast<const T*>(qzGetData(in[inCutPoint])), static_cast<unsigned>(qzGetNumberOfElements(subtrees)),
        static_cast<const double*>(qzGetData(subtrees)), !qzIsEmpty(levels),
        static_cast<const double*>(qzGetData(levels)), view, flags.get(), qzGetDoubles(in[inCutVar]),
        in[inCutCategories], in[inSurrogateCutFlip], in[inSurrogateCutVar], in[inSurrogateCutPoint],
        in[inSurrogateCutCategories], static_cast<unsigned>(qzGetScalar(in[inVerbose]))));
    Routed r;
    EXPECT_EQ(calvora::classOf(out.get()), qzDOUBLE_CLASS);
    r.rows = qzGetM(out.get());
    r.cols = qzGetN(out.get());
    r.nodes = calvora::readDoubles(out.get());
    return r;
}

// Observations of the sample tree (x1, x2, x3) with the node where each
// stops for subtree levels 0 (full tree), 1 (node 3 pruned), 2 (root pruned)
// and NaN (prunes nothing).
struct Observation {
    // The values are kept as double and turned into the tested X by observations, so one table
    // serves every instance.
    std::vector<double> x;
    double full, level1, level2;
    const char* why;
};
const std::vector<Observation>& sampleObservations()
{
    // Built once, on the first call, and then shared by reference. Columns follow the member
    // order: for {3, 2, 0}, x1 = 3 goes right at the root and x2 = 2 goes right at node 3, giving
    // node 5. With node 3 pruned the row stops at 3, and with the root pruned at 1.
    static const std::vector<Observation> obs = {
        {{1, 9, 0}, 2, 2, 1, "below the cut goes left"},
        {{3, 2, 0}, 5, 3, 1, "right, then right level"},
        {{3, 3, 0}, 4, 3, 1, "right, then left level"},
        {{2.5, 1, 0}, 4, 3, 1, "equal to the primary cut goes right"},
        {{nan(), 2, 12}, 2, 2, 1, "first surrogate (flip -1) decides though the second says right"},
        {{nan(), 2, nan()}, 5, 3, 1, "second surrogate (nominal) routes when the first is missing"},
        {{nan(), 7, nan()}, 1, 1, 1, "no split can route: stops at the branch node"},
        {{nan(), nan(), 10}, 3, 3, 1, "equal to a flip -1 surrogate cut goes right; then nothing routes"},
        {{5, 9, 0}, 5, 3, 1, "level in neither list falls through to the surrogate"},
        {{3, 4, 0}, 4, 3, 1, "unknown level, surrogate sends left"},
        {{4, 5, 0}, 5, 3, 1, "equal to a flip +1 surrogate cut goes right"},
        {{-inf(), 1, 0}, 2, 2, 1, "-inf is a value"},
        {{inf(), 3, 0}, 4, 3, 1, "+inf is a value"},
    };
    return obs;
}

std::vector<std::vector<double>> rowsOf(const std::vector<Observation>& obs)
{
    std::vector<std::vector<double>> rows;
    for (const Observation& o : obs) rows.push_back(o.x);
    return rows;
}

template <class P> class TraverseTreeTest : public ::testing::Test {
};
// A typed test takes a single type parameter, so the observation type and the cut point type
// travel together in one struct.
template <class X_, class T_> struct Pair {
    using X = X_;
    using T = T_;
};
using Instances = ::testing::Types<Pair<double, double>, Pair<double, float>, Pair<float, double>, Pair<float, float>>;
TYPED_TEST_SUITE(TraverseTreeTest, Instances);

TYPED_TEST(TraverseTreeTest, SampleTreeForEveryPruningLevel)
{
    using X = typename TypeParam::X;
    using T = typename TypeParam::T;
    const std::vector<Observation>& obs = sampleObservations();
    // Taken before any host array of this test exists. The inner block destroys the inputs and the
    // result before the second count, so an array left alive by the traversal shows up as a
    // difference.
    const std::size_t before = calvora::liveArrayCount();
    {
        const KeldupInputs in = makeInputs<T>(sampleTree(), observations<X>(rowsOf(obs), 3), {0, 1, 2, nan()});
        const Routed r = route<X, T>(in);
        ASSERT_EQ(r.rows, obs.size());
        ASSERT_EQ(r.cols, 4u);
        for (std::size_t i = 0; i < obs.size(); ++i) {
            SCOPED_TRACE(::testing::Message() << "observation " << i << ": " << obs[i].why);
            EXPECT_EQ(r.column(0)[i], obs[i].full);
            EXPECT_EQ(r.column(1)[i], obs[i].level1);
            EXPECT_EQ(r.column(2)[i], obs[i].level2);
            // The fourth level is NaN. A node is pruned when its level is at most the subtree
            // level, and a comparison with NaN is false, so this column must equal the one for the
            // full tree.
            EXPECT_EQ(r.column(3)[i], obs[i].full);
        }
    }
    EXPECT_EQ(calvora::liveArrayCount(), before);
}

TYPED_TEST(TraverseTreeTest, WithoutSurrogatesMissingValuesStopAtTheBranch)
{
    using X = typename TypeParam::X;
    using T = typename TypeParam::T;
    TreeSpec tree = sampleTree();
    tree.surrogates = false;
    // In row order: x1 is missing, so the row stays at the root; level 9 is in neither list of
    // node 3; x2 is missing at node 3; and x1 = 1 goes left to node 2. Only the last row reaches a
    // leaf.
    const KeldupInputs in =
        makeInputs<T>(tree, observations<X>({{nan(), 2, 12}, {3, 9, 0}, {3, nan(), 0}, {1, 1, 1}}, 3), {0});
    const Routed r = route<X, T>(in);
    EXPECT_EQ(r.nodes, (std::vector<double>{1, 3, 3, 2}));
}

TEST(TraverseTreePruning, LevelTable)
{
    const std::vector<Observation>& obs = sampleObservations();
    std::vector<double> full, atNode3, atRoot;
    for (const Observation& o : obs) {
        full.push_back(o.full);
        atNode3.push_back(o.level1);
        // With the root pruned each observation stays at node 1, whatever its values are.
        atRoot.push_back(1);
    }
    struct Case {
        const char* name;
        bool pruning;
        std::vector<double> nodeLevels; // per node, when pruning
        std::vector<double> subtreeLevels;
        std::vector<std::vector<double>> expected;
    };
    // A branch node is pruned when its level is less than or equal to the subtree level. For node
    // levels {2, 0, 1, 0, 0}, subtree level 1 leaves the root open (2 > 1) and closes node 3 (1 <=
    // 1). Columns follow the order in which the subtree levels are given, not their size.
    const Case cases[] = {
        {"no pruning: every subtree is the full tree", false, {}, {5, 0, -1}, {full, full, full}},
        {"levels in either order", true, {2, 0, 1, 0, 0}, {2, 0, 1}, {atRoot, full, atNode3}},
        {"root level at the subtree level prunes everything", true, {3, 0, 3, 0, 0}, {3}, {atRoot}},
        {"NaN at a node prunes nothing there", true, {2, 0, nan(), 0, 0}, {1.5}, {full}},
        {"a level below every node prunes nothing", true, {2, 0, 1, 0, 0}, {-inf()}, {full}},
        {"leaf levels above the subtree's do not matter", true, {9, 9, 1, 9, 9}, {1}, {atNode3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeSpec tree = sampleTree();
        tree.pruning = c.pruning;
        // Entry n belongs to node n + 1. In the case without pruning the list is empty and the
        // loop leaves the sample tree's levels alone.
        for (std::size_t n = 0; n < c.nodeLevels.size(); ++n) tree.nodes[n].pruneLevel = c.nodeLevels[n];
        const KeldupInputs in = makeInputs<double>(tree, observations<double>(rowsOf(obs), 3), c.subtreeLevels);
        const Routed r = route<double, double>(in);
        ASSERT_EQ(r.cols, c.expected.size());
        for (std::size_t s = 0; s < c.expected.size(); ++s) EXPECT_EQ(r.column(s), c.expected[s]) << "subtree " << s;
    }
}

TEST(TraverseTreeShape, NoSubtreesGivesNoColumnsButStillTraces)
{
    // The last argument is the verbosity, where 1 prints the cuts. The trace numbers nodes from
    // zero, so its "Node 2" is node 3 of the tree.
    const KeldupInputs in = makeInputs<double>(sampleTree(), observations<double>({{1, 1, 1}, {3, 2, 0}}, 3), {}, 1);
    calvora::OutputCapture capture;
    const Routed r = route<double, double>(in);
    EXPECT_EQ(r.rows, 2u);
    EXPECT_EQ(r.cols, 0u);
    const std::string text = capture.text();
    EXPECT_NE(text.find("Node 0 will impose following cuts:\n"), std::string::npos);
    EXPECT_NE(text.find("Node 2 will impose following cuts:\n"), std::string::npos);
}

TEST(TraverseTreeShape, NoObservationsGivesNoRows)
{
    const KeldupInputs in = makeInputs<float>(sampleTree(), observations<float>({}, 3), {0, 1, 2});
    const Routed r = route<float, float>(in);
    EXPECT_EQ(r.rows, 0u);
    EXPECT_EQ(r.cols, 3u);
}

TEST(TraverseTreeShape, RootAloneHoldsEveryone)
{
    TreeSpec tree;
    tree.nodes = {leaf()};
    tree.isCategorical = {false};
    const KeldupInputs in = makeInputs<double>(tree, observations<double>({{1}, {nan()}, {-4}}, 1), {0, 7});
    const Routed r = route<double, double>(in);
    // Three observations times two subtrees give six entries. A leaf has nothing to test, so
    // neither the missing value nor the subtree level matters.
    EXPECT_EQ(r.nodes, (std::vector<double>(6, 1.0)));
}

// Root: x1 at 0.1 (single), node 3: x2 levels {0.3} left, {0.7} right.
TreeSpec singleCutTree()
{
    TreeSpec tree;
    tree.nodes = {numericNode(1, 0.1, 2, 3), leaf(), nominalNode(2, {0.3}, {0.7}, 4, 5), leaf(), leaf()};
    tree.isCategorical = {false, true};
    return tree;
}

TEST(TraverseTreeConversion, DoubleValuesAreRoundedToSingleCutsBeforeComparison)
{
    const double cut = static_cast<double>(0.1f); // 0.10000000149...
    // The nearest single below the cut. It is the closest value that still goes left after
    // rounding, whereas 0.1 - 1e-12 rounds back up to the cut.
    const double below = static_cast<double>(std::nextafter(0.1f, 0.0f));
    struct Case {
        double x1, x2, node;
        const char* why;
    };
    // Node 2 is the left leaf of the root, while 4 and 5 are reached through the nominal split at
    // node 3. Compared in double, 0.1 would lie below 0.10000000149 and end at node 2; rounded
    // first, it equals the cut and goes right. A level that matches neither list stops at node 3,
    // which has no surrogate.
    const Case cases[] = {
        {0.1, 0.3, 4, "0.1 rounds to the cut: right; 0.3 rounds to the level 0.3f"},
        {cut, 0.7, 5, "exactly the cut: right"},
        {0.1 - 1e-12, 0.3, 4, "below the cut in double, but rounds to it: right"},
        {below, 0.3, 2, "rounds below the cut: left"},
        {0.5, 0.3 + 1e-9, 4, "0.3 + 1e-9 rounds to the level 0.3f"},
        {1.0, 0.31, 3, "0.31 is no level"},
    };
    std::vector<std::vector<double>> rows;
    for (const Case& c : cases) rows.push_back({c.x1, c.x2});
    const KeldupInputs in = makeInputs<float>(singleCutTree(), observations<double>(rows, 2), {0});
    const Routed r = route<double, float>(in);
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(r.nodes[i], cases[i].node) << cases[i].why;
}

TEST(TraverseTreeConversion, SingleValuesAreComparedWithDoubleCutsInDouble)
{
    // 0.1f lies below this cut in double, but would equal it if the cut
    // were rounded to single.
    TreeSpec tree;
    tree.nodes = {numericNode(1, 0.1000000015, 2, 3), leaf(), leaf()};
    tree.isCategorical = {false};
    // The single nearest to 0.1 is about 0.10000000149, which is less than 0.1000000015, so the
    // first row goes left to node 2. The second, 0.2, goes right to node 3.
    const KeldupInputs in = makeInputs<double>(tree, observations<float>({{0.1}, {0.2}}, 1), {0});
    const Routed r = route<float, double>(in);
    EXPECT_EQ(r.nodes, (std::vector<double>{2, 3}));
}

// Root: x1 at 2.5 with the nominal surrogate x2 {1} | {2}; node 3: x1 at 5.
// Both branch nodes have prune level 1.
TreeSpec traceTree()
{
    TreeSpec tree;
    // A surrogate lists its predictor, flip, cut, left levels and right levels. This one is
    // nominal, so its cut is NaN and only the level lists route. Predictors count from one here
    // but from zero in the trace.
    tree.nodes = {numericNode(1, 2.5, 2, 3, {{2, 0, nan(), {1}, {2}}}, 1), leaf(), numericNode(1, 5, 4, 5, {}, 1),
                  leaf(), leaf()};
    tree.isCategorical = {false, true};
    tree.surrogates = true;
    tree.pruning = true;
    return tree;
}

std::string traceOf(const KeldupInputs& in)
{
    // The capture must be in place before route runs, and the text is read while it still is. The
    // routed nodes are discarded.
    calvora::OutputCapture capture;
    route<double, double>(in);
    return capture.text();
}

TEST(TraverseTreeTrace, Levels)
{
    // Observation 4 lacks both predictors, so it stays at the root and no move line mentions it.
    // Observations 1 and 3 lack only x1 and are sent by the surrogate, which is why they come
    // after 0 and 2.
    const std::vector<std::vector<double>> rows = {{1, 1}, {nan(), 2}, {3, 2}, {nan(), 1}, {nan(), nan()}};
    const std::string cuts = "Node 0 will impose following cuts:\n"
                             "   Predictor: 0  Numeric/Nominal (0/1): 0\n"
                             "      CutPoint=2.5   Flip=1\n"
                             "   Predictor: 1  Numeric/Nominal (0/1): 1\n"
                             "      Left: 1   Right: 2\n";
    const std::string node2Cuts = "Node 2 will impose following cuts:\n"
                                  "   Predictor: 0  Numeric/Nominal (0/1): 0\n"
                                  "      CutPoint=5   Flip=1\n";
    // Per split, per subtree, in list order: the primary's moves first.
    const std::string rootMoves = "           --> Observation 0 sent left by predictor 0 at subtree 0\n"
                                  "           --> Observation 2 sent right by predictor 0 at subtree 0\n"
                                  "           --> Observation 0 sent left by predictor 0 at subtree 1\n"
                                  "           --> Observation 2 sent right by predictor 0 at subtree 1\n"
                                  "           --> Observation 1 sent right by predictor 1 at subtree 0\n"
                                  "           --> Observation 3 sent left by predictor 1 at subtree 0\n"
                                  "           --> Observation 1 sent right by predictor 1 at subtree 1\n"
                                  "           --> Observation 3 sent left by predictor 1 at subtree 1\n";
    // Observation 1 (x1 missing) reaches node 3 but x1 has no surrogate there.
    const std::string node2Moves = "           --> Observation 2 sent left by predictor 0 at subtree 0\n"
                                   "           --> Observation 2 sent left by predictor 0 at subtree 1\n";
    struct Case {
        const char* name;
        double verbose;
        std::vector<double> subtreeLevels;
        std::string expected;
    };
    // Two equal subtree levels make each move appear once per subtree. At level 1 both branch
    // nodes are pruned, so nothing moves, yet the cuts are still printed. The last verbosity is
    // the largest 32-bit unsigned value; route's cast must keep it intact.
    const Case cases[] = {
        {"off", 0, {0, 0}, ""},
        {"cuts", 1, {0, 0}, cuts + node2Cuts},
        {"cuts below a pruned root too", 1, {1}, cuts + node2Cuts},
        {"moves", 2, {0, 0}, cuts + rootMoves + node2Cuts + node2Moves},
        {"no moves below a pruned root", 2, {1}, cuts + node2Cuts},
        {"2^32 - 1 traces everything", 4294967295.0, {0, 0}, cuts + rootMoves + node2Cuts + node2Moves},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const KeldupInputs in =
            makeInputs<double>(traceTree(), observations<double>(rows, 2), c.subtreeLevels, c.verbose);
        EXPECT_EQ(traceOf(in), c.expected);
    }
}

// Three layers over x1 (numeric), x2 (categorical) and x3 (numeric), with
// surrogates everywhere, so that rows sent on by a surrogate come after
// those of the primary split in a child's list:
//   node 1: x1 < 5, surrogates x3 < 0, then x2 {1} | {2, 3}; level 3
//   node 2: x3 < 0, surrogate x1 > 2 (flip -1); level 2
//   node 3: x2 {1, 2} | {3}, surrogate x1 < 7; level 1
//   node 5: x1 < 3, surrogate x3 > 5 (flip -1); level 1
//   nodes 4, 6 to 9: leaves
TreeSpec deepTraceTree()
{
    TreeSpec t;
    // List position i holds node i + 1, and the child arguments are these one-based numbers. Row
    // {4, 2, 3} goes left at node 1, right at node 2 and right at node 5, ending at 9. It stops at
    // 5 for subtree level 1 and at 2 for level 2.
    t.nodes = {numericNode(1, 5, 2, 3, {{3, 1, 0, {}, {}}, {2, 0, nan(), {1}, {2, 3}}}, 3),
               numericNode(3, 0, 4, 5, {{1, -1, 2, {}, {}}}, 2),
               nominalNode(2, {1, 2}, {3}, 6, 7, {{1, 1, 7, {}, {}}}, 1),
               leaf(),
               numericNode(1, 3, 8, 9, {{3, -1, 5, {}, {}}}, 1),
               leaf(),
               leaf(),
               leaf(),
               leaf()};
    t.isCategorical = {false, true, false};
    t.surrogates = true;
    t.pruning = true;
    return t;
}

// Node 4 is a child of both node 2 (level 1) and node 3 (level 2), so at
// subtree level 1 it gets only node 3's rows; both its children are node 7,
// which gets them in list order, whichever side they were sent to.
TreeSpec sharedChildTree()
{
    TreeSpec t;
    // Row {6, -1} goes right to node 3, left to 4, right to 7, and then to 9, as -1 is not below
    // -1.5. At subtree level 1 it stops at 7, whose level is 0.5. Node 4 has level NaN and so is
    // not pruned at any level.
    t.nodes = {numericNode(1, 5, 2, 3, {}, 2),
               numericNode(2, 0, 4, 5, {}, 1),
               numericNode(2, 0, 4, 6, {}, 2),
               numericNode(1, 3, 7, 7, {}, nan()),
               leaf(),
               leaf(),
               numericNode(2, -1.5, 8, 9, {}, 0.5),
               leaf(),
               leaf()};
    t.isCategorical = {false, false};
    t.pruning = true;
    return t;
}

std::string recordedTrace(const std::string& name)
{
    std::ifstream in(std::string(ZT_SOURCE_DIR) + "/tests/nodefinder/traces/" + name);
    // A failed open is reported with the file name but does not stop the test; the function then
    // returns an empty string.
    EXPECT_TRUE(in) << name;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string withoutMoves(const std::string& trace)
{
    std::istringstream in(trace);
    std::string kept;
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, 14, "           -->") != 0) kept += line + "\n";
    return kept;
}

// The traces of these trees, recorded when each subtree had lists of its
// own, fix the order of the moves: per split, per subtree, in list order.
TEST(TraverseTreeTrace, RecordedTracesOfPrunedAndSharedNodes)
{
    struct Case {
        const char* name;
        TreeSpec tree;
        std::vector<std::vector<double>> rows;
        std::vector<double> subtreeLevels;
        const char* traceFile;
        std::vector<double> nodes;
    };
    // The expected nodes are column-major: one run of values per subtree level, each as long as
    // the list of rows. In the deep tree that is 15 rows by 5 levels. The first and last runs
    // agree because level 1 occurs twice, and the runs for NaN and 0 agree because neither prunes
    // anything.
    const Case cases[] = {
        {"deep tree, levels out of order with NaN and a duplicate",
         deepTraceTree(),
         {{1, 1, -1},
          {nan(), 3, -2},
          {4, 2, 3},
          {nan(), 1, nan()},
          {2, 2, nan()},
          {nan(), 2, 4},
          {6, 3, 1},
          {8, 5, 1},
          {nan(), nan(), nan()},
          {1.5, 1, 6},
          {nan(), 3, 0.5},
          {3, 1, nan()},
          {nan(), 1, 7},
          {nan(), 2, nan()},
          {2.5, 3, nan()}},
         {1, nan(), 2, 0, 1},
         "deepTree.txt",
         {4, 4, 5, 2, 5, 3, 3, 3, 1, 5, 3, 4, 3, 3, 4, 4, 4, 9, 2, 8, 6, 7, 7, 1, 8,
          7, 4, 6, 6, 4, 2, 2, 2, 2, 2, 3, 3, 3, 1, 2, 3, 2, 3, 3, 2, 4, 4, 9, 2, 8,
          6, 7, 7, 1, 8, 7, 4, 6, 6, 4, 4, 4, 5, 2, 5, 3, 3, 3, 1, 5, 3, 4, 3, 3, 4}},
        {"shared child",
         sharedChildTree(),
         {{1, -1}, {6, -1}, {2, 1}, {7, 2}, {nan(), 1}, {4, -3}, {9, -2}, {0.5, -1}},
         {0, 1, nan()},
         "sharedChild.txt",
         {9, 9, 5, 6, 1, 8, 8, 9, 2, 7, 2, 6, 1, 2, 7, 2, 9, 9, 5, 6, 1, 8, 8, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string moves = recordedTrace(c.traceFile);
        // Indexed by verbosity: silent, cuts only, cuts and moves. One recorded file serves all
        // three, and the nodes must come out the same whatever is printed.
        const std::string expected[] = {"", withoutMoves(moves), moves};
        for (unsigned verbose = 0; verbose <= 2; ++verbose) {
            SCOPED_TRACE(::testing::Message() << "verbose " << verbose);
            const std::size_t nPredictors = c.rows.front().size();
            const KeldupInputs in =
                makeInputs<double>(c.tree, observations<double>(c.rows, nPredictors), c.subtreeLevels, verbose);
            calvora::OutputCapture capture;
            const Routed r = route<double, double>(in);
            EXPECT_EQ(capture.text(), expected[verbose]);
            EXPECT_EQ(r.nodes, c.nodes);
        }
    }
}

} // namespace
