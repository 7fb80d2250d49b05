// The keldup entry point as the host calls it.
#include "calvora/host_api.h"
#include "nodefinder/HandMadeTree.h"
#include "nodefinder/KeldupModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace handmade;

// Drives the keldup module through its host call interface with a small hand-made tree and checks
// what comes back: node numbers, errors, live array count and trace text. The tests build a set of
// input arrays with makeInputs and pass its raw pointers plus a requested output count to the
// call. Those pointers are borrowed, so the input set has to stay alive until the call returns.
// Six sample rows and their expected nodes are shared between tests.
std::vector<std::vector<double>> sampleRows()
{
    // The NaN entries cover missing predictors. The fifth row has NaN in columns one and three and
    // is expected at node 1 for both pruning levels, so it never leaves the root.
    return {{1, 9, 0}, {3, 2, 0}, {nan(), 2, 12}, {nan(), 2, nan()}, {nan(), 7, nan()}, {5, 9, 0}};
}
// Full tree, node 3 pruned.
const std::vector<double> kSampleNodes = {2, 5, 2, 5, 1, 5, 2, 3, 2, 3, 1, 3};

TEST(Keldup, ArgumentCounts)
{
    const KeldupInputs in = makeInputs<double>(sampleTree(), observations<double>(sampleRows(), 3), {0});
    std::vector<const qzArray*> twelve = in.pointers();
    twelve.pop_back();
    std::vector<const qzArray*> fourteen = in.pointers();
    // Repeating a valid array keeps the count as the only thing wrong with this list.
    fourteen.push_back(in[inVerbose]);
    struct Case {
        int nlhs;
        const std::vector<const qzArray*>* inputs;
        std::string id;
        std::int64_t argument;
    };
    const std::vector<const qzArray*> thirteen = in.pointers();
    // Two outputs with fourteen inputs must still report the input error, which pins the input
    // count as the first check.
    const Case cases[] = {
        {1, &twelve, "BadNumberOfInputArgs", 13},   {0, &twelve, "BadNumberOfInputArgs", 13},
        {1, &fourteen, "BadNumberOfInputArgs", 13}, {2, &fourteen, "BadNumberOfInputArgs", 13},
        {2, &thirteen, "BadNumberOfOutputArgs", 1}, {5, &thirteen, "BadNumberOfOutputArgs", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inputs->size() << " inputs, " << c.nlhs << " outputs");
        const calvora::HostError e = keldupError(c.nlhs, *c.inputs);
        EXPECT_EQ(e.identifier(), kKeldupIdPrefix + c.id);
        // Fatal on purpose, since the next line indexes the first argument.
        ASSERT_EQ(e.arguments().size(), 1u);
        EXPECT_EQ(std::get<std::int64_t>(e.arguments()[0]), c.argument);
    }
}

TEST(Keldup, RoutesWithOneOutputForEveryInstance)
{
    // Taken before any array exists; inputs and outputs die inside the inner loop, so the closing
    // comparison exposes leaks.
    const std::size_t before = calvora::liveArrayCount();
    for (bool xSingle : {false, true}) {
        for (bool cutSingle : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "X single " << xSingle << ", cuts single " << cutSingle);
            ArrayPtr x = xSingle ? observations<float>(sampleRows(), 3) : observations<double>(sampleRows(), 3);
            const KeldupInputs in = cutSingle ? makeInputs<float>(sampleTree(), std::move(x), {0, 1})
                                              : makeInputs<double>(sampleTree(), std::move(x), {0, 1});
            const std::vector<ArrayPtr> out = keldupModule().call(1, in.pointers());
            ASSERT_EQ(out.size(), 1u);
            ASSERT_NE(out[0], nullptr);
            EXPECT_EQ(calvora::classOf(out[0].get()), qzDOUBLE_CLASS);
            // One row per observation and one column per pruning level, stored column by column.
            // The second observation reads 5 in column one and 3 in column two.
            EXPECT_EQ(calvora::dimensionsOf(out[0].get()), (std::vector<std::size_t>{6, 2}));
            EXPECT_EQ(calvora::readDoubles(out[0].get()), kSampleNodes);
        }
    }
    EXPECT_EQ(calvora::liveArrayCount(), before);
}

TEST(Keldup, InstanceFollowsTheClassesOfXAndCutPoint)
{
    // Root cut at 0.1: 0.1 in double goes left of a double cut 0.1 + 1e-10
    // but, rounded to single, equals the single cut 0.1f and goes right.
    TreeSpec tree;
    tree.nodes = {numericNode(1, 0.1 + 1e-10, 2, 3), leaf(), leaf()};
    tree.isCategorical = {false};
    struct Case {
        bool xSingle, cutSingle;
        double node;
    };
    // The second case is the telling one: compared in double, 0.1 would lie below the cut 0.1f
    // (about 0.1000000015) and give node 2. Expecting 3 means X is rounded to single as well.
    const Case cases[] = {{false, false, 2}, {false, true, 3}, {true, true, 3}, {true, false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "X single " << c.xSingle << ", cuts single " << c.cutSingle);
        ArrayPtr x = c.xSingle ? observations<float>({{0.1}}, 1) : observations<double>({{0.1}}, 1);
        const KeldupInputs in = c.cutSingle ? makeInputs<float>(tree, std::move(x), {0})
                                            : makeInputs<double>(tree, std::move(x), {0});
        const std::vector<ArrayPtr> out = keldupModule().call(1, in.pointers());
        EXPECT_EQ(calvora::readDoubles(out[0].get()), (std::vector<double>{c.node}));
    }
}

TEST(Keldup, NoOutputRequestedRoutesAndPrintsNothing)
{
    const KeldupInputs in = makeInputs<double>(sampleTree(), observations<double>(sampleRows(), 3), {0}, 2);
    calvora::OutputCapture capture;
    const std::vector<ArrayPtr> out = keldupModule().call(0, in.pointers());
    // Zero requested outputs still yield one slot, left null.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(capture.text(), "");
}

TEST(Keldup, TraceLevelIsTruncatedToUnsigned)
{
    struct Case {
        ArrayPtr verbose;
        bool cuts, moves;
    };
    // 0.9 truncates to 0 and prints nothing, 1.9 to 1 and prints cuts only. -1 acts like a high
    // level, a two-element single array counts by its first element, and NaN behaves as 0.
    Case cases[] = {
        {calvora::makeDoubleScalar(0.9), false, false},   {calvora::makeDoubleScalar(1.9), true, false},
        {calvora::makeDoubleScalar(-1), true, true},      {calvora::makeSingleRow({2.0f, 0.0f}), true, true},
        {calvora::makeDoubleScalar(nan()), false, false},
    };
    for (Case& c : cases) {
        // Must read the value before it is moved into the inputs below.
        SCOPED_TRACE(calvora::readDoubles(c.verbose.get())[0]);
        KeldupInputs in = makeInputs<double>(sampleTree(), observations<double>(sampleRows(), 3), {0});
        in.set(inVerbose, std::move(c.verbose));
        calvora::OutputCapture capture;
        keldupModule().call(1, in.pointers());
        const std::string text = capture.text();
        EXPECT_EQ(text.find("Node 0 will impose following cuts:\n") != std::string::npos, c.cuts);
        // Trace text counts from zero, while returned node numbers start at 1.
        EXPECT_EQ(text.find("--> Observation 0 sent left by predictor 0 at subtree 0\n") != std::string::npos, c.moves);
    }
}

} // namespace
