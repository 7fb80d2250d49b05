// The sorvane entry point as the host calls it: argument counts, the number
// of outputs, the integer rule, the criterion input and the checks of bad
// input.
#include "common/GrowingData.h"
#include "common/HostArrayCompare.h"
#include "common/HostErrorCheck.h"
#include "common/RegisteredFunction.h"
#include "common/SorvaneRequest.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace zt_test;
using calvora::ArrayPtr;

const double kInf = std::numeric_limits<double>::infinity();

// Asks for the full set of 20 outputs by default, so errors raised late, while the tree grows, are
// met as well as those of the input checks.
calvora::HostError sorvaneError(const SorvaneRequest& r, int nlhs = 20)
{
    return hostErrorOf([&] { r.call(nlhs); });
}

// The children output has one column per node, so its second dimension is the number of nodes. It
// has to be among the requested outputs, or at() throws.
std::size_t nodeCount(const std::vector<ArrayPtr>& out)
{
    return calvora::dimensionsOf(out.at(sorvane::outChildren).get()).at(1);
}

TEST(SorvaneEntry, WrongCountsOfInputsOrOutputs)
{
    const SorvaneRequest r = twoClassRequest();
    std::vector<ArrayPtr> storage;
    // These are bare pointers. The arrays belong to storage, which must outlive the calls below.
    const std::vector<const qzArray*> seventeen = r.inputs(storage);
    std::vector<const qzArray*> sixteen(seventeen.begin(), seventeen.end() - 1);
    std::vector<const qzArray*> eighteen(seventeen);
    // The extra argument is a valid array already in the list, so only the count is wrong.
    eighteen.push_back(seventeen[sorvane::inX]);
    const std::vector<const qzArray*> none;
    struct Case {
        const std::vector<const qzArray*>* inputs;
        int nlhs;
        std::string id;
        // The count that the error reports as right: 17 inputs or 20 outputs.
        std::int64_t argument;
    };
    // With both counts wrong the inputs are reported first: 16 inputs with 21 outputs name the
    // input count. The output count is named only once there are 17 inputs.
    const Case cases[] = {
        {&sixteen, 1, "sorvane:BadNumberOfInputArgs", 17},       {&eighteen, 1, "sorvane:BadNumberOfInputArgs", 17},
        {&sixteen, 21, "sorvane:BadNumberOfInputArgs", 17},      {&eighteen, 21, "sorvane:BadNumberOfInputArgs", 17},
        {&none, 0, "sorvane:BadNumberOfInputArgs", 17},          {&seventeen, 21, "sorvane:BadNumberOfOutputArgs", 20},
        {&seventeen, 1000, "sorvane:BadNumberOfOutputArgs", 20},
    };
    // Comparing the number of live arrays before and after the loop shows that a refused call
    // leaves nothing allocated.
    const std::size_t before = calvora::liveArrayCount();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.inputs->size() << " inputs, " << c.nlhs << " outputs");
        const calvora::HostError e = hostErrorOf([&] { callSorvane(c.nlhs, *c.inputs); });
        EXPECT_TRUE(isTreeutilsError(e, c.id, {intArg(c.argument)}));
    }
    EXPECT_EQ(calvora::liveArrayCount(), before);
}

TEST(SorvaneEntry, BuildsExactlyTheRequestedOutputs)
{
    const SorvaneRequest r = twoClassRequest();
    // The full set serves as reference: a call with fewer outputs must give the same leading
    // arrays, so the number requested cannot influence the tree.
    const std::vector<ArrayPtr> all = r.call(20);
    ASSERT_EQ(all.size(), 20u);
    for (int nlhs : {0, 1, 5, 20}) {
        SCOPED_TRACE(::testing::Message() << nlhs << " outputs");
        const std::vector<ArrayPtr> out = r.call(nlhs);
        // The host always offers at least one slot.
        ASSERT_EQ(out.size(), static_cast<std::size_t>(nlhs > 0 ? nlhs : 1));
        // The slot offered by the host stays null when nothing was requested, so no output is
        // built behind the caller's back.
        if (nlhs == 0) {
            EXPECT_EQ(out[sorvane::outChildren], nullptr);
        }
        for (int k = 0; k < nlhs; ++k)
            EXPECT_TRUE(sameArray(out[static_cast<std::size_t>(k)].get(), all[static_cast<std::size_t>(k)].get(),
                                  "output " + std::to_string(k)));
    }
}

TEST(SorvaneEntry, WithoutOutputsTheTreeIsStillGrown)
{
    SorvaneRequest r = twoClassRequest();
    r.verbose = 1;
    {
        calvora::OutputCapture capture;
        r.call(0);
        // The trace is the only evidence of growing here, as there is no output to look at.
        EXPECT_NE(capture.text().find("    Found 1 split candidates.\n"), std::string::npos) << capture.text();
    }
    // A failure of the split search still ends the request.
    r.verbose = 0;
    r.nVarToSample = 3; // more than D: no stream is obtained, sampling then fails
    // The error comes from using the stream that was not obtained, so the search must have been
    // entered even with no output requested.
    EXPECT_TRUE(isHostError(sorvaneError(r, 0), "calvora:contextmgr:NullResource", {}));
}

TEST(SorvaneEntry, RowValuesFollowTheIntegerRule)
{
    // Weights are powers of two, so the root's total weight names its rows.
    SorvaneRequest r = twoClassRequest();
    // For example, rows 2 and 0 weigh 4 + 1 = 5, a sum that no other pair of rows gives.
    r.w = {1, 2, 4, 8, 16, 32};
    // Keeps the tree to its root, so the first entry of each output describes exactly the listed
    // rows.
    r.maxSplits = 0;
    struct Case {
        std::vector<double> rows;
        double weight;
    };
    const Case cases[] = {
        {{2.9, -0.5}, 4 + 1},           // truncated toward zero
        {{5.999}, 32},                  //
        {{-0.999, 1}, 1 + 2},           //
        {{nanValue(), kInf, -kInf}, 3}, // NaN and the infinities read 0
        {{4294967296.0 + 1}, 2},        // wraps modulo 2^32
        {{1e19}, 1},                    // 2^63 or more reads 0
        {{3, 3, 3}, 24},                // repeats count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.rows));
        r.rows = c.rows;
        const TreeArrays t = TreeArrays::read(r.call(20));
        ASSERT_EQ(t.nNodes, 1u);
        // The size counts list entries and not distinct rows: {3, 3, 3} has size 3 and weight 3 x
        // 8 = 24.
        EXPECT_EQ(t.nodeSize[0], static_cast<double>(c.rows.size()));
        EXPECT_EQ(t.nodeProbability[0], c.weight);
    }
}

// An empty row list leaves the root without observations, whose
// probabilities would be 0/0.
TEST(SorvaneEntry, AnEmptyRowListIsNoObservations)
{
    // Created before the count is taken and kept for both requests, as the override holds only a
    // pointer to it.
    ArrayPtr empty = calvora::makeEmptyDouble();
    // Runs one classification and one regression request, since both must be stopped before their
    // root statistics are computed.
    for (SorvaneRequest r : {twoClassRequest(), budgetRegressionRequest()}) {
        SCOPED_TRACE(r.criterion);
        r.overrides = {{sorvane::inRows, empty.get()}};
        const std::size_t before = calvora::liveArrayCount();
        EXPECT_TRUE(isTreeutilsError(sorvaneError(r), "sorvane:NoObservations"));
        EXPECT_EQ(calvora::liveArrayCount(), before);
    }
}

TEST(SorvaneEntry, OptionsFollowTheIntegerRule)
{
    // The full tree of this data has 13 nodes; one split gives 3.
    const SorvaneRequest base = budgetRegressionRequest();
    // Checks the baseline first; a 13 in the table means that the option value leaves the tree as
    // it is.
    ASSERT_EQ(nodeCount(base.call(1)), 13u);
    struct Case {
        const char* option;
        // A pointer to member lets one table set a different option in each case.
        double SorvaneRequest::*field;
        double value;
        std::size_t nodes;
        bool surrogatesOn;
    };
    const double two32 = 4294967296.0;
    // Each value is truncated and taken modulo 2^32, and NaN and the infinities read 0. So
    // maxSplits of 2^32 + 1 reads 1 and gives 3 nodes, while NaN and -0.5 read 0 and leave the
    // root alone. For minLeaf of 2^31 the doubling matters: in 32 bits 2 x 2^31 is 0, which would
    // hold back no node, yet one node is expected.
    const Case cases[] = {
        {"maxSplits", &SorvaneRequest::maxSplits, -1, 13, false}, // 4294967295
        {"maxSplits", &SorvaneRequest::maxSplits, 1.9, 3, false},
        {"maxSplits", &SorvaneRequest::maxSplits, two32 + 1, 3, false},
        {"maxSplits", &SorvaneRequest::maxSplits, -0.5, 1, false},
        {"maxSplits", &SorvaneRequest::maxSplits, nanValue(), 1, false},
        {"maxSurrogates", &SorvaneRequest::maxSurrogates, nanValue(), 13, false},
        {"maxSurrogates", &SorvaneRequest::maxSurrogates, kInf, 13, false},
        {"maxSurrogates", &SorvaneRequest::maxSurrogates, -kInf, 13, false},
        {"maxSurrogates", &SorvaneRequest::maxSurrogates, 0.9, 13, false},
        {"maxSurrogates", &SorvaneRequest::maxSurrogates, 1.5, 13, true},
        {"maxSurrogates", &SorvaneRequest::maxSurrogates, two32 + 2, 13, true},
        {"minParent", &SorvaneRequest::minParent, -1, 1, false}, // 4294967295: no node is large enough
        {"minParent", &SorvaneRequest::minParent, 2.99, 13, false},
        {"minLeaf", &SorvaneRequest::minLeaf, two32 + 1, 13, false},
        {"minLeaf", &SorvaneRequest::minLeaf, 1.99, 13, false},
        {"minLeaf", &SorvaneRequest::minLeaf, 2.99, 7, false}, // 2: the pairs of rows cannot split
        {"minLeaf", &SorvaneRequest::minLeaf, -1, 1, false},
        {"minLeaf", &SorvaneRequest::minLeaf, 2147483648.0, 1, false}, // 2 x minLeaf is 2^32
        {"nVarToSample", &SorvaneRequest::nVarToSample, 1.7, 13, false},
        {"nVarToSample", &SorvaneRequest::nVarToSample, two32 + 1, 13, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.option << " = " << c.value);
        SorvaneRequest r = base;
        r.*(c.field) = c.value;
        const std::vector<ArrayPtr> out = r.call(20);
        EXPECT_EQ(nodeCount(out), c.nodes);
        // The surrogate output is non-empty exactly when maxSurrogates reads 1 or more: 0.9 reads
        // 0 and leaves it empty, 1.5 reads 1 and fills it.
        EXPECT_EQ(qzGetNumberOfElements(out[sorvane::outSurrogateCutVar].get()) > 0, c.surrogatesOn);
    }
}

TEST(SorvaneEntry, TraceLevelFollowsTheIntegerRule)
{
    SorvaneRequest r = twoClassRequest();
    // Changes the captured request itself, which is harmless because each call sets the level
    // anew.
    auto trace = [&r](double verbose) {
        r.verbose = verbose;
        calvora::OutputCapture capture;
        r.call(1);
        return capture.text();
    };
    // Level 1 reports the layers but not the predictors tried in them. This text is the reference
    // for the other values that read as 1.
    const std::string one = trace(1);
    EXPECT_NE(one.find("Processing layer 0"), std::string::npos);
    EXPECT_EQ(one.find("Dividing variable"), std::string::npos);
    // 0.9 truncates to 0 and NaN reads 0, and level 0 prints nothing at all.
    EXPECT_EQ(trace(0.9), "");
    EXPECT_EQ(trace(nanValue()), "");
    EXPECT_EQ(trace(1.9), one);
    EXPECT_EQ(trace(4294967296.0 + 1), one);
    // -1 reads as the highest level: the per-predictor lines appear too.
    EXPECT_NE(trace(-1).find("Dividing variable 0...\n"), std::string::npos);
}

// A host function that computes the Gini criterion of a class-weight vector
// exactly as the built-in criterion does.
void giniParent(int nlhs, qzArray* plhs[], int nrhs, const qzArray* const prhs[])
{
    // If an assertion fails the function returns without a result, so the call that reached it
    // fails as well.
    ASSERT_EQ(nrhs, 1);
    ASSERT_EQ(nlhs, 1);
    const std::vector<double> p = calvora::readDoubles(prhs[0]);
    double s = 0;
    for (double v : p) s = s + v;
    // Weights {3, 1} give s = 4 and q2 = 9/16 + 1/16 = 0.625, so the result is 0.375 * 4 = 1.5.
    // The loops run in index order to match the built-in criterion to the last bit.
    double q2 = 0;
    for (double v : p) q2 = q2 + (v / s) * (v / s);
    // release() hands the new array over to the host; keeping it in the ArrayPtr would destroy it
    // on return.
    plhs[0] = calvora::makeDoubleScalar((1 - q2) * s).release();
}

TEST(SorvaneEntry, CriterionInputForms)
{
    const SorvaneRequest base = manyLayersRequest(60, 2, 2);
    const std::vector<ArrayPtr> gini = base.call(20);
    // A tree of more than one split is needed, or the comparison would hardly exercise the scoring
    // of children.
    ASSERT_GT(nodeCount(gini), 3u);

    // A cell with an empty kids name: "custom", the named parent function
    // scoring each child.
    calvora::registerFunction("zt_gini_parent", giniParent);
    SorvaneRequest cell = base;
    cell.customCell = true;
    cell.parentFunction = "zt_gini_parent";
    // With no kids function, a division is scored by calling the parent function on each child.
    // For Gini the sum of the two is the built-in value, hence the same tree.
    cell.kidsFunction = "";
    const std::vector<ArrayPtr> custom = cell.call(20);
    // Unregistered before the checks, so the name is free again for later tests even if one of
    // them fails.
    calvora::unregisterFunction("zt_gini_parent");
    for (int k : {sorvane::outChildren, sorvane::outCutPoint, sorvane::outCutVar, sorvane::outNodeSize})
        EXPECT_TRUE(sameArray(custom[k].get(), gini[k].get(), "output " + std::to_string(k)));

    // The text "custom": a custom criterion whose function names are empty,
    // so the root's statistics already call the host function "".
    SorvaneRequest text = base;
    text.criterion = "custom";
    // The empty name is looked up like any other and reported as an undefined function, so the
    // text form cannot fall back on a built-in criterion.
    EXPECT_TRUE(isHostError(sorvaneError(text), "calvora:UndefinedFunction", {textArg("")}));

    // Anything but text or a cell leaves the name empty.
    const std::size_t before = calvora::liveArrayCount();
    ArrayPtr emptyDouble = calvora::makeEmptyDouble();
    ArrayPtr number = calvora::makeDoubleScalar(1);
    ArrayPtr emptyText = calvora::makeString("");
    // None of the three inputs yields a name, and the empty name matches no known criterion.
    // Numbers are not converted to text.
    for (const qzArray* criterion : {emptyDouble.get(), number.get(), emptyText.get()}) {
        SCOPED_TRACE(shapeText(criterion));
        SorvaneRequest r = base;
        r.overrides = {{sorvane::inCriterion, criterion}};
        EXPECT_TRUE(isTreeutilsError(sorvaneError(r), "SplitCriteriaFactory:make:BadCriterion"));
    }
    // The three surplus arrays are the inputs made above and still held; the failed calls added
    // none.
    EXPECT_EQ(calvora::liveArrayCount(), before + 3);
}

// A host function of the custom criterion that hands its argument back as
// its result, or destroys it, ends the request with an error: the process
// goes on and no array is left behind.
TEST(SorvaneEntry, CustomCriterionFunctionsThatMisuseTheirArguments)
{
    const RegisteredFunction gini("zt_gini_parent", giniParent);
    // Returns its last argument, which is the only one of the parent function and the right side
    // for the kids function. Accepting it would leave one array with two owners.
    const RegisteredFunction echo("zt_echo", [](int, qzArray* plhs[], int nrhs, const qzArray* const prhs[]) {
        plhs[0] = const_cast<qzArray*>(prhs[nrhs - 1]);
    });
    const RegisteredFunction destroyer("zt_destroyer", [](int, qzArray* plhs[], int, const qzArray* const prhs[]) {
        // The refusal has to come from this very call, since the argument is only lent. The
        // expected error therefore names qzDestroyArray and not the user function.
        qzDestroyArray(const_cast<qzArray*>(prhs[0]));
        plhs[0] = calvora::makeDoubleScalar(1).release();
    });
    const std::string prefix = kTreeutilsIdPrefix + "CustomClassificationSplitCriterion:";
    const std::string notItsArgument = "must return a new array, not its argument";
    struct Case {
        const char* parentFunction;
        const char* kidsFunction;
        // The echo case is run in both precisions of the weights, because the class of the
        // arguments handed to the function follows W.
        bool wSingle;
        std::string id;
        MsgArgs arguments;
    };
    const MsgArgs echoed = {textArg("zt_echo"), textArg(notItsArgument)};
    const MsgArgs refused = {textArg("qzDestroyArray")};
    // clang-format off
    const Case cases[] = {
        {"zt_echo",        "",             false, prefix + "parent:BadUserFunctionResult", echoed},
        {"zt_echo",        "",             true,  prefix + "parent:BadUserFunctionResult", echoed},
        {"zt_gini_parent", "zt_echo",      false, prefix + "kids:BadUserFunctionResult",   echoed},
        {"zt_destroyer",   "",             false, "calvora:array:LentArgument",            refused},
        {"zt_gini_parent", "zt_destroyer", false, "calvora:array:LentArgument",            refused},
    };
    // clang-format on
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.parentFunction << ", " << c.kidsFunction << (c.wSingle ? ", single" : ""));
        SorvaneRequest r = twoClassRequest();
        r.customCell = true;
        r.parentFunction = c.parentFunction;
        r.kidsFunction = c.kidsFunction;
        r.wSingle = c.wSingle;
        const std::size_t before = calvora::liveArrayCount();
        // The capture keeps what the failing call prints out of the output of the test run.
        calvora::OutputCapture capture; // the failing call's line
        EXPECT_TRUE(isHostError(sorvaneError(r), c.id, c.arguments));
        EXPECT_EQ(calvora::liveArrayCount(), before);
    }
}

// ---- Bad input ----

struct BadInputCase {
    const char* what;
    // Receives a fresh copy of the base request and a vector in which to keep arrays the request
    // points to.
    std::function<void(SorvaneRequest&, std::vector<ArrayPtr>&)> change;
    std::string id;
    MsgArgs arguments;
};

// Applies one fault at a time to a copy of the base, so each error can be traced to a single
// change. The expected argument lists are compared in full.
void expectBadInput(const SorvaneRequest& base, const std::vector<BadInputCase>& cases)
{
    for (const BadInputCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<ArrayPtr> held;
        SorvaneRequest r = base;
        c.change(r, held);
        // Counted after the change has created its replacement arrays, which are still held
        // afterwards; a difference can only come from the call.
        const std::size_t before = calvora::liveArrayCount();
        EXPECT_TRUE(isTreeutilsError(sorvaneError(r), c.id, c.arguments));
        EXPECT_EQ(calvora::liveArrayCount(), before);
    }
}

// Replaces input k by a new array held in `held`.
void replaceInput(SorvaneRequest& r, std::vector<ArrayPtr>& held, sorvane::SorvaneInput k, ArrayPtr a)
{
    held.push_back(std::move(a));
    // The request stores the bare pointer. It stays valid when the vector grows, because moving an
    // ArrayPtr does not move the array it owns.
    r.overrides.emplace_back(k, held.back().get());
}

ArrayPtr int32Column(std::size_t n) { return ArrayPtr(qzCreateNumericMatrix(n, 1, qzINT32_CLASS, qzREAL)); }

TEST(SorvaneEntry, DataOfTheWrongClassOrSize)
{
    // In the expected arguments the first number is the position of the input counted from 1,
    // followed by its name, and then the class or number of elements it needs.
    const SorvaneRequest base = twoClassRequest(); // N = 6, D = 2
    const std::string floating = "a single or double array";
    // clang-format off
    const std::vector<BadInputCase> cases = {
        {"X int32",
         [](SorvaneRequest& r, std::vector<ArrayPtr>& h) {
             // The shape is the right 6 x 2, so the class is the only thing wrong. The logical and
             // cell versions follow the same pattern.
             replaceInput(r, h, sorvane::inX, ArrayPtr(qzCreateNumericMatrix(6, 2, qzINT32_CLASS, qzREAL)));
         },
         "sorvane:BadInputClass", {intArg(1), textArg("X"), textArg(floating)}},
        {"X logical",
         [](SorvaneRequest& r, std::vector<ArrayPtr>& h) {
             replaceInput(r, h, sorvane::inX, calvora::makeLogicalMatrix(6, 2, std::vector<bool>(12, true)));
         },
         "sorvane:BadInputClass", {intArg(1), textArg("X"), textArg(floating)}},
        {"X cell",
         [](SorvaneRequest& r, std::vector<ArrayPtr>& h) {
             replaceInput(r, h, sorvane::inX, calvora::makeCell(6, 2, {}));
         },
         "sorvane:BadInputClass", {intArg(1), textArg("X"), textArg(floating)}},
        {"Y int32",
         [](SorvaneRequest& r, std::vector<ArrayPtr>& h) {
             replaceInput(r, h, sorvane::inY, int32Column(6));
         },
         "sorvane:BadInputClass", {intArg(2), textArg("Y"), textArg(floating)}},
        {"Y char",
         [](SorvaneRequest& r, std::vector<ArrayPtr>& h) {
             // Six characters match N = 6, so the text is refused for its class and not for its
             // length.
             replaceInput(r, h, sorvane::inY, calvora::makeString("abcdef"));
         },
         "sorvane:BadInputClass", {intArg(2), textArg("Y"), textArg(floating)}},
        {"W logical",
         [](SorvaneRequest& r, std::vector<ArrayPtr>& h) {
             replaceInput(r, h, sorvane::inW, calvora::makeLogicalMatrix(6, 1, std::vector<bool>(6, true)));
         },
         "sorvane:BadInputClass", {intArg(3), textArg("W"), textArg(floating)}},
        {"Y with N - 1 elements",
         [](SorvaneRequest& r, std::vector<ArrayPtr>& h) {
             replaceInput(r, h, sorvane::inY, calvora::makeDoubleColumn({0, 0, 0, 1, 1}));
         },
         "sorvane:BadInputSize", {intArg(2), textArg("Y"), intArg(6)}},
        {"Y empty",
         [](SorvaneRequest& r, std::vector<ArrayPtr>& h) {
             // An empty double array has an accepted class and is therefore reported for its size.
             replaceInput(r, h, sorvane::inY, calvora::makeEmptyDouble());
         },
         "sorvane:BadInputSize", {intArg(2), textArg("Y"), intArg(6)}},
        {"W single with N - 1 elements",
         [](SorvaneRequest& r, std::vector<ArrayPtr>& h) {
             // A single row is fine for W in both class and orientation; only the five elements
             // fall short of N = 6.
             replaceInput(r, h, sorvane::inW, calvora::makeSingleRow({1, 1, 1, 1, 1}));
         },
         "sorvane:BadInputSize", {intArg(3), textArg("W"), intArg(6)}},
        {"rows single",
         [](SorvaneRequest& r, std::vector<ArrayPtr>& h) {
             // The rows must be double: even single, which X, Y and W accept, is refused here.
             replaceInput(r, h, sorvane::inRows, calvora::makeSingleRow({0, 1}));
         },
         "sorvane:BadInputClass", {intArg(4), textArg("rows"), textArg("a double array")}},
        {"rows logical",
         [](SorvaneRequest& r, std::vector<ArrayPtr>& h) {
             replaceInput(r, h, sorvane::inRows, calvora::makeLogicalRow({true, false}));
         },
         "sorvane:BadInputClass", {intArg(4), textArg("rows"), textArg("a double array")}},
        {"isCategorical double",
         [](SorvaneRequest& r, std::vector<ArrayPtr>& h) {
             // Values of 0 and 1 do not make a mask; the class has to be logical.
             replaceInput(r, h, sorvane::inIsCategorical, calvora::makeDoubleRow({0, 0}));
         },
         "sorvane:BadInputClass", {intArg(5), textArg("isCategorical"), textArg("a logical array")}},
        {"isCategorical with D - 1 flags",
         [](SorvaneRequest& r, std::vector<ArrayPtr>& h) {
             // One flag for two predictors: the error gives D = 2, while those for Y and W give N.
             replaceInput(r, h, sorvane::inIsCategorical, calvora::makeLogicalRow({false}));
         },
         "sorvane:BadInputSize", {intArg(5), textArg("isCategorical"), intArg(2)}},
    };
    // clang-format on
    expectBadInput(base, cases);
}

TEST(SorvaneEntry, DataOfAcceptedShapes)
{
    // Longer Y, W and mask are read by their first elements only (N values
    // of Y and W, D flags); X's class alone does not decide the classes of
    // Y and W.
    SorvaneRequest r = twoClassRequest();
    const std::vector<ArrayPtr> expected = r.call(20);
    ArrayPtr y = calvora::makeDoubleRow({0, 0, 0, 1, 1, 1, 7});
    // A 2 x 4 array has eight elements, of which the first six are read. Neither its shape nor its
    // class matches the column of doubles it replaces.
    ArrayPtr w = calvora::makeSingleMatrix(2, 4, std::vector<float>(8, 1.0f));
    // The third flag is true but lies beyond D = 2. Were it read, it could not belong to a
    // predictor.
    ArrayPtr mask = calvora::makeLogicalMatrix(3, 1, {false, false, true});
    r.overrides = {{sorvane::inY, y.get()}, {sorvane::inW, w.get()}, {sorvane::inIsCategorical, mask.get()}};
    const std::vector<ArrayPtr> out = r.call(20);
    // Label 7 lies beyond the N rows, so it is no class.
    EXPECT_EQ(TreeArrays::read(out).nClasses, 2u);
    for (int k : {sorvane::outChildren, sorvane::outCutPoint, sorvane::outCutVar, sorvane::outNodeSize})
        EXPECT_TRUE(sameArray(out[k].get(), expected[k].get(), "output " + std::to_string(k)));
    // Single weights give single probabilities, which is why this output is left out of the
    // comparison with the double run above.
    EXPECT_EQ(calvora::classOf(out[sorvane::outClassProbabilities].get()), qzSINGLE_CLASS);
}

TEST(SorvaneEntry, RowIndicesMustBeBelowN)
{
    const SorvaneRequest base = twoClassRequest(); // N = 6
    // The last parameter is the row number as the module read it, which may differ from the value
    // given: 6.5 is reported as 6.
    auto rowsCase = [](const char* what, std::vector<double> rows, std::int64_t row) {
        return BadInputCase{what,
                            [rows](SorvaneRequest& r, std::vector<ArrayPtr>&) { r.rows = rows; },
                            "sorvane:BadRowIndex",
                            {intArg(row), intArg(6)}};
    };
    // In {0, 6} the first entry is valid, so the check has to look past the start of the list. For
    // 1e10, taking off 2 x 4294967296 = 8589934592 leaves 1410065408.
    expectBadInput(base, {
                             rowsCase("N", {0, 6}, 6),
                             rowsCase("N + 0.5", {6.5}, 6),
                             rowsCase("-1 reads 4294967295", {1, -1}, 4294967295LL),
                             rowsCase("1e10 wraps to 1410065408", {1e10}, 1410065408LL),
                         });
}

TEST(SorvaneEntry, CriterionCellMustHoldTwoTexts)
{
    // Takes a function instead of an array, so the cell is made when the case runs and is then
    // handed to the vector that keeps it for the call.
    auto cellCase = [](const char* what, std::function<ArrayPtr()> make) {
        return BadInputCase{what,
                            [make](SorvaneRequest& r, std::vector<ArrayPtr>& h) {
                                replaceInput(r, h, sorvane::inCriterion, make());
                            },
                            "sorvane:BadCriterionCell",
                            {}};
    };
    // Also returns a maker and not a cell, which allows one cell to be nested in another. A null
    // part becomes an unset element.
    auto cellOf = [](std::size_t m, std::size_t n, std::vector<std::function<ArrayPtr()>> parts) {
        return [m, n, parts] {
            std::vector<ArrayPtr> e;
            for (const auto& p : parts) e.push_back(p ? p() : ArrayPtr());
            return calvora::makeCell(m, n, std::move(e));
        };
    };
    auto text = [](const char* s) { return [s] { return calvora::makeString(s); }; };
    auto number = [] { return calvora::makeDoubleScalar(1); };
    // Covers too few elements and elements that are not text, in either position. The error is the
    // same for all and carries no arguments.
    expectBadInput(twoClassRequest(), {
                                          cellCase("empty cell", cellOf(0, 0, {})),
                                          cellCase("one name", cellOf(1, 1, {text("f")})),
                                          cellCase("number as kids name", cellOf(1, 2, {text("f"), number})),
                                          cellCase("number as parent name", cellOf(1, 2, {number, text("g")})),
                                          cellCase("unset kids element", cellOf(1, 2, {text("f"), nullptr})),
                                          cellCase("nested cell", cellOf(2, 1, {text("f"), cellOf(1, 1, {text("g")})})),
                                      });
}

TEST(SorvaneEntry, MinLeafMustBePositive)
{
    auto minLeafCase = [](const char* what, double v) {
        return BadInputCase{what,
                            [v](SorvaneRequest& r, std::vector<ArrayPtr>&) { r.minLeaf = v; },
                            "sorvane:BadMinLeaf",
                            {}};
    };
    // These four values all read as 0 under the integer rule: 0.7 is truncated, NaN reads 0 and
    // 2^32 wraps. A minimum of 0 would allow empty leaves.
    expectBadInput(twoClassRequest(), {minLeafCase("0", 0), minLeafCase("0.7", 0.7), minLeafCase("NaN", nanValue()),
                                       minLeafCase("2^32", 4294967296.0)});
}

TEST(SorvaneEntry, CostMatrixMustFitTheClasses)
{
    const SorvaneRequest base = twoClassRequest(); // K = 2, W double
    // The first two parameters describe and build the matrix; the last is the sentence the error
    // must carry, so each refusal is told from the others.
    auto costCase = [](const char* what, std::function<ArrayPtr()> make, const char* reason) {
        return BadInputCase{what,
                            [make](SorvaneRequest& r, std::vector<ArrayPtr>& h) {
                                replaceInput(r, h, sorvane::inCost, make());
                            },
                            "sorvane:BadCostMatrix",
                            {textArg(reason)}};
    };
    const char* notSquare = "must be a square matrix";
    const char* tooSmall = "must have at least as many rows and columns as there are classes";
    // clang-format off
    expectBadInput(base,
                   {
                       costCase("2 x 3", [] { return calvora::makeDoubleMatrix(2, 3, {0, 1, 1, 0, 1, 1}); }, notSquare),
                       costCase("3 x 2", [] { return calvora::makeDoubleMatrix(3, 2, {0, 1, 1, 1, 0, 1}); }, notSquare),
                       costCase("single for double weights",
                                [] { return calvora::makeSingleMatrix(2, 2, {0, 1, 1, 0}); },
                                "must have the class of the weights, double"),
                       costCase("logical", [] { return calvora::makeLogicalMatrix(2, 2, {false, true, true, false}); },
                                "must have the class of the weights, double"),
                       costCase("1 x 1", [] { return calvora::makeDoubleScalar(0); }, tooSmall),
                   });
    // The rule works in both directions: the matrix has to follow the weights, so doubles are
    // refused once W is single.
    SorvaneRequest singleWeights = base;
    singleWeights.wSingle = true;
    expectBadInput(singleWeights, {costCase("double for single weights",
                                            [] { return calvora::makeDoubleMatrix(2, 2, {0, 1, 1, 0}); },
                                            "must have the class of the weights, single")});
    // The cost criterion uses the matrix in another way than the correcting criteria, so its size
    // check is tried separately.
    SorvaneRequest error = base;
    error.criterion = "error";
    expectBadInput(error, {costCase("1 x 1 for the error criterion", [] { return calvora::makeDoubleScalar(0); },
                                    tooSmall)});
    // clang-format on
}

TEST(SorvaneEntry, CostMatricesThatAreAccepted)
{
    SorvaneRequest r = twoClassRequest();
    // Larger than K x K.
    r.cost = {0, 1, 1, 1, 0, 1, 1, 1, 0};
    // Nine entries make a 3 x 3 matrix for two classes. The surplus row and column do not stop the
    // request, and the tree still has its single split.
    EXPECT_EQ(TreeArrays::read(r.call(20)).nNodes, 3u);
    // A regression tree has no use for a cost matrix, whatever its shape.
    SorvaneRequest reg = budgetRegressionRequest();
    // A classification tree would refuse this 1 x 3 matrix as not square.
    ArrayPtr cost = calvora::makeSingleMatrix(1, 3, {1, 2, 3});
    reg.overrides = {{sorvane::inCost, cost.get()}};
    EXPECT_EQ(TreeArrays::read(reg.call(20)).nNodes, 13u);
}

TEST(SorvaneEntry, ClassLabelsMustIndexTheClasses)
{
    SorvaneRequest base = twoClassRequest();
    // The row is reported counted from 0, and the label as given: -2.5 appears in the error and
    // not the -2 it would truncate to.
    auto labelCase = [](const char* what, std::size_t row, double label, std::int64_t reportedRow) {
        return BadInputCase{what,
                            [row, label](SorvaneRequest& r, std::vector<ArrayPtr>&) { r.y[row] = label; },
                            "sorvane:BadClassLabel",
                            {intArg(reportedRow), realArg(label)}};
    };
    // The number of classes is the largest label plus one and must fit 32 bits. A label of
    // 4294967294 gives 4294967295 classes, while 4294967295 would give 2^32, which wraps to 0.
    auto tooLarge = [](const char* what, double label) {
        return BadInputCase{what,
                            [label](SorvaneRequest& r, std::vector<ArrayPtr>&) { r.y[5] = label; },
                            "sorvane:TooLarge",
                            {textArg("The largest class number"), intArg(4294967294LL)}};
    };
    expectBadInput(base, {
                             labelCase("-1 in row 3", 3, -1, 3),
                             labelCase("-2.5 in row 0", 0, -2.5, 0),
                             labelCase("-Inf in row 4", 4, -kInf, 4),
                             tooLarge("2^32 - 1", 4294967295.0),
                             tooLarge("1e300", 1e300),
                             tooLarge("Inf", kInf),
                         });
    // Labels that truncate to a class are accepted (a NaN label is not:
    // see NaNLabelsOfGrownRows).
    SorvaneRequest accepted = base;
    // Truncation toward zero turns these into 0, 0, 0, 1, 1, 1. So -0.5 is a valid class 0,
    // although it is negative.
    accepted.y = {-0.5, 0.9, 0, 1.5, 1, 1};
    const TreeArrays t = TreeArrays::read(accepted.call(20));
    EXPECT_EQ(t.nClasses, 2u);
    EXPECT_EQ(t.classCounts[0], 3.0);
    EXPECT_EQ(t.classCounts[1], 3.0);
    // The label check also applies to single-precision responses.
    SorvaneRequest single = base;
    single.ySingle = true;
    expectBadInput(single, {labelCase("single -1 in row 2", 2, -1, 2)});
}

TEST(SorvaneEntry, NumberOfClassesComesFromEveryRow)
{
    // K is one more than the largest label (truncated) over all N rows,
    // grown or not; missing labels take no part.
    const double nan = nanValue();
    struct Case {
        const char* what;
        std::vector<double> y;
        std::vector<double> rows; // empty: all
        bool ySingle;
        std::size_t K;
    };
    // In the first case class 1 has no row at all, yet K is 3: the classes are numbered up to the
    // largest label and not counted by the labels that occur.
    const Case cases[] = {
        {"labels 0 and 2 only", {0, 0, 0, 2, 2, 2}, {}, false, 3},
        {"largest 2.7 truncates", {0, 0, 0, 2.7, 1, 1}, {}, false, 3},
        {"largest 2.7 in single", {0, 0, 0, 2.7, 1, 1}, {}, true, 3},
        {"label 4 in a row not grown", {0, 0, 0, 1, 1, 4}, {0, 1, 2, 3, 4}, false, 5},
        // NaN labels only in rows that are not grown: no grown row may have one.
        {"NaN in row 0", {nan, 0, 0, 1, 1, 1}, {1, 2, 3, 4, 5}, false, 2},
        {"NaN in a later row", {0, 0, 0, 1, 1, nan}, {0, 1, 2, 3, 4}, false, 2},
        {"NaN in row 0 and a larger label after it", {nan, 0, 3, 1, 1, 1}, {1, 2, 3, 4, 5}, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SorvaneRequest r = twoClassRequest();
        r.y = c.y;
        r.rows = c.rows;
        r.ySingle = c.ySingle;
        const TreeArrays t = TreeArrays::read(r.call(20));
        EXPECT_EQ(t.nClasses, c.K);
        // Holds one probability per class and node, so a wrong K would show in the length of this
        // output as well.
        EXPECT_EQ(t.classProbabilities.size(), c.K * t.nNodes);
    }
    // The root's counts show the classes that no grown row has.
    SorvaneRequest gap = twoClassRequest();
    // Label 4 sits in row 5, which is not listed below. It sets K to 5 but adds nothing to the
    // counts, leaving three rows of class 0 and two of class 1.
    gap.y = {0, 0, 0, 1, 1, 4};
    gap.rows = {0, 1, 2, 3, 4};
    gap.maxSplits = 0;
    EXPECT_EQ(TreeArrays::read(gap.call(20)).classCounts, (std::vector<double>{3, 2, 0, 0, 0}));

    // Regression has one class whatever the response (the NaN of row 3,
    // which no regression tree may grow on, included).
    SorvaneRequest reg = budgetRegressionRequest();
    // Read as class labels, -5 would be refused and 1e6 would ask for a million classes;
    // regression takes neither step.
    reg.y = {-5, 1e6, 2.5, nan, 7, 3, 300, -1};
    reg.rows = {0, 1, 2, 4, 5, 6, 7};
    const TreeArrays t = TreeArrays::read(reg.call(20));
    EXPECT_EQ(t.nClasses, 1u);
    // With one class its count in a node is the number of rows of the node.
    EXPECT_EQ(t.classCounts, t.nodeSize);
}

// ---- Values that would give a tree of NaN or infinite numbers ----

// Identifier and arguments of a raised error, a NaN argument matching NaN.
::testing::AssertionResult isErrorOf(const calvora::HostError& e, const std::string& identifier,
                                     const MsgArgs& arguments)
{
    const MsgArgs& got = e.arguments();
    // The lengths are compared first, so the loop below can index both lists alike.
    bool same = e.identifier() == identifier && got.size() == arguments.size();
    for (std::size_t k = 0; same && k < got.size(); ++k) {
        // get_if gives null for an argument of another type, so an integer never equals a real of
        // the same value.
        const double* a = std::get_if<double>(&got[k]);
        const double* b = std::get_if<double>(&arguments[k]);
        same = a != nullptr && b != nullptr ? (*a == *b || (std::isnan(*a) && std::isnan(*b))) : got[k] == arguments[k];
    }
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << e.identifier() << " " << ::testing::PrintToString(got) << ", expected "
                                         << identifier << " " << ::testing::PrintToString(arguments) << " (" << e.what()
                                         << ")";
}

// Every probability, risk, fit and gain of the tree is a finite number.
::testing::AssertionResult allFinite(const TreeArrays& t)
{
    const struct {
        const char* name;
        const std::vector<double>* values;
    } arrays[] = {{"classProbabilities", &t.classProbabilities},
                  {"nodeProbability", &t.nodeProbability},
                  {"risk", &t.risk},
                  {"nodeFit", &t.nodeFit},
                  {"splitGain", &t.splitGain}};
    // Stops at the first bad element and names its array and index. An empty array passes, so the
    // caller has to know that a tree was built.
    for (const auto& a : arrays)
        for (std::size_t k = 0; k < a.values->size(); ++k)
            if (!std::isfinite((*a.values)[k])) return ::testing::AssertionFailure() << a.name << "[" << k << "]";
    return ::testing::AssertionSuccess();
}

// The element types a case runs with; W decides the precision of the sums.
struct Precision {
    const char* name;
    // Set apart from one another because a value may be finite in its own array and still overflow
    // in sums of W's precision.
    bool xSingle, ySingle, wSingle;
};
// The third entry is the mixed one: a response like 1e100 is a valid double there but infinite
// once it enters single-precision sums.
const Precision kPrecisions[] = {{"double", false, false, false},
                                 {"single", true, true, true},
                                 {"double X and Y, single W", false, false, true}};

struct ValueCase {
    const char* what;
    // A function and not a request, so each run of a case starts from a fresh one.
    std::function<SorvaneRequest()> base;
    std::function<void(SorvaneRequest&, std::vector<ArrayPtr>&)> change;
    // Empty: the request is accepted and gives a finite tree.
    std::string id;
    MsgArgs arguments;
    // The input is bad only when W is single (it overflows there).
    bool onlyInSingle = false;
};

// Runs each case in the three precisions. An accepted case must give a tree of finite numbers, and
// a refused one the exact error with no array left behind.
void expectValueChecks(const std::vector<ValueCase>& cases)
{
    for (const ValueCase& c : cases)
        for (const Precision& p : kPrecisions) {
            SCOPED_TRACE(std::string(c.what) + ", " + p.name);
            std::vector<ArrayPtr> held;
            SorvaneRequest r = c.base();
            r.xSingle = p.xSingle;
            r.ySingle = p.ySingle;
            r.wSingle = p.wSingle;
            // Comes after the precisions are set, so a case may overrule them: some need double
            // responses or double weights whatever the run asks for.
            c.change(r, held);
            const std::size_t before = calvora::liveArrayCount();
            // A case marked as bad only in single precision becomes an accepted one when the
            // weights are double.
            if (c.id.empty() || (c.onlyInSingle && !p.wSingle)) {
                EXPECT_TRUE(allFinite(TreeArrays::read(r.call(20))));
            } else {
                // Uses the comparison that lets NaN match NaN, since several cases expect the
                // offending NaN itself among the arguments.
                EXPECT_TRUE(isErrorOf(sorvaneError(r), kTreeutilsIdPrefix + c.id, c.arguments));
                EXPECT_EQ(calvora::liveArrayCount(), before);
            }
        }
}

// Sets one value of a per-row input.
std::function<void(SorvaneRequest&, std::vector<ArrayPtr>&)>
setValue(std::vector<double> SorvaneRequest::*field, std::size_t row, double value, std::vector<double> rows = {})
{
    // Captures by copy, because the function is stored in the table and runs after the parameters
    // are gone.
    return [=](SorvaneRequest& r, std::vector<ArrayPtr>&) {
        // An empty field stands for a default, as with unit weights. It is filled with ones first
        // so that one element can be replaced.
        if ((r.*field).empty()) (r.*field).assign(r.nObs, 1.0);
        (r.*field)[row] = value;
        r.rows = rows;
    };
}

TEST(SorvaneEntry, WeightsMustBeFiniteAndNotNegative)
{
    const double nan = nanValue();
    // The first argument is the row counted from 0. A -1 in its place, as in cases further down,
    // means that the total is at fault and no single row.
    auto bad = [](std::size_t row, double value) {
        return MsgArgs{intArg(static_cast<std::int64_t>(row)), realArg(value)};
    };
    auto weights = [](std::vector<double> w, std::vector<double> rows = {}) {
        return [=](SorvaneRequest& r, std::vector<ArrayPtr>&) {
            r.w = w;
            r.rows = rows;
        };
    };
    const auto w = &SorvaneRequest::w;
    std::vector<ValueCase> cases;
    // Both kinds of tree share these checks. The row numbers stay below 6, so they exist in either
    // data set.
    for (const auto& base :
         {std::function<SorvaneRequest()>(twoClassRequest), std::function<SorvaneRequest()>(budgetRegressionRequest)}) {
        const std::vector<ValueCase> more = {
            {"NaN weight", base, setValue(w, 2, nan), "sorvane:BadWeights", bad(2, nan)},
            {"Inf weight", base, setValue(w, 0, kInf), "sorvane:BadWeights", bad(0, kInf)},
            {"-Inf weight", base, setValue(w, 5, -kInf), "sorvane:BadWeights", bad(5, -kInf)},
            {"negative weight", base, setValue(w, 3, -1), "sorvane:BadWeights", bad(3, -1)},
            {"tiny negative weight", base, setValue(w, 1, -0x1p-100), "sorvane:BadWeights", bad(1, -0x1p-100)},
            {"bad weight in a listed row", base, setValue(w, 4, nan, {0, 1, 2, 4}), "sorvane:BadWeights", bad(4, nan)},
            {"bad weights in rows not grown",
             base,
             [nan](SorvaneRequest& r, std::vector<ArrayPtr>&) {
                 // Rows 1 and 4 hold the bad weights and are absent from the list. Only listed
                 // rows are checked, so the request goes through.
                 r.w.assign(r.nObs, 1.0);
                 r.w[1] = nan;
                 r.w[4] = -5;
                 r.rows = {0, 2, 3, 5};
             },
             "",
             {}},
            {"zero and negative zero weights in some rows",
             base,
             [](SorvaneRequest& r, std::vector<ArrayPtr>&) {
                 r.w.assign(r.nObs, 1.0);
                 r.w[0] = 0;
                 // Negative zero compares equal to 0 and so passes a test for negative weights.
                 r.w[3] = -0.0;
             },
             "",
             {}},
            {"weights of the grown rows all zero",
             base,
             [](SorvaneRequest& r, std::vector<ArrayPtr>&) {
                 r.w.assign(r.nObs, 1.0);
                 // Each weight is valid by itself; it is the total of 0 that is refused, as shares
                 // of it would be 0/0. Row 2 is listed twice, which does not help.
                 r.w[1] = r.w[2] = 0;
                 r.rows = {1, 2, 2};
             },
             "sorvane:BadWeights",
             {intArg(-1), realArg(0)}},
            // 2^127 each: their sum is beyond the largest float.
            {"weights whose sum overflows",
             base,
             [](SorvaneRequest& r, std::vector<ArrayPtr>&) { r.w.assign(r.nObs, 0x1p127); },
             "sorvane:BadWeights",
             {intArg(-1), realArg(kInf)},
             true},
        };
        cases.insert(cases.end(), more.begin(), more.end());
    }
    // The same refusal without a row list, where the total runs over all six rows.
    cases.push_back({"all weights zero",
                     twoClassRequest,
                     weights({0, 0, 0, 0, 0, 0}),
                     "sorvane:BadWeights",
                     {intArg(-1), realArg(0)}});
    expectValueChecks(cases);
}

TEST(SorvaneEntry, RegressionResponsesMustBeFinite)
{
    const double nan = nanValue();
    // As with the weights, the row is counted from 0, and a row of -1 stands for the node as a
    // whole.
    auto bad = [](std::size_t row, double value) {
        return MsgArgs{intArg(static_cast<std::int64_t>(row)), realArg(value)};
    };
    const auto y = &SorvaneRequest::y;
    expectValueChecks({
        {"NaN response", budgetRegressionRequest, setValue(y, 3, nan), "sorvane:BadResponse", bad(3, nan)},
        {"Inf response", budgetRegressionRequest, setValue(y, 0, kInf), "sorvane:BadResponse", bad(0, kInf)},
        {"-Inf response", budgetRegressionRequest, setValue(y, 7, -kInf), "sorvane:BadResponse", bad(7, -kInf)},
        {"NaN response in a listed row", budgetRegressionRequest, setValue(y, 6, nan, {6, 0, 1}), "sorvane:BadResponse",
         bad(6, nan)},
        {"NaN response in a row not grown",
         budgetRegressionRequest,
         setValue(y, 6, nan, {0, 1, 2, 3, 4, 5, 7}),
         "",
         {}},
        // Finite as a double, infinite in single-precision sums.
        {"response beyond the largest float", budgetRegressionRequest,
         [](SorvaneRequest& r, std::vector<ArrayPtr>&) {
             // In an array of singles this value would already be infinite and be reported as
             // such. Keeping Y double shows that the original 1e100 is named when only the sums
             // are single.
             r.y[2] = 1e100;
             r.ySingle = false;
         },
         "sorvane:BadResponse", bad(2, 1e100), true},
        // Finite in single precision, but their squared deviations are not.
        {"responses whose squares overflow",
         budgetRegressionRequest,
         [](SorvaneRequest& r, std::vector<ArrayPtr>&) { r.y[2] = 1e20; },
         "sorvane:BadResponse",
         {intArg(-1), realArg(kInf)},
         true},
    });
}

TEST(SorvaneEntry, CostMatrixValues)
{
    const double nan = nanValue();
    const char* entries = "must hold finite, non-negative costs";
    auto cost = [](std::vector<double> c, std::vector<double> rows = {}, const char* criterion = "gini") {
        return [=](SorvaneRequest& r, std::vector<ArrayPtr>&) {
            // The entries are listed column by column: {0, 1, 0, 0} has a zero row for class 0 and
            // the row {1, 0} for class 1.
            r.cost = c;
            r.rows = rows;
            r.criterion = criterion;
        };
    };
    auto badCost = [](const char* reason) { return MsgArgs{textArg(reason)}; };
    std::vector<ValueCase> cases;
    // The cost criterion itself reads the entries; the others correct the
    // class weights with them.
    for (const char* criterion : {"gini", "deviance", "twoing", "error"}) {
        const std::vector<ValueCase> more = {
            {"NaN cost", twoClassRequest, cost({0, nan, 1, 0}, {}, criterion), "sorvane:BadCostMatrix",
             badCost(entries)},
            {"Inf cost", twoClassRequest, cost({0, 1, kInf, 0}, {}, criterion), "sorvane:BadCostMatrix",
             badCost(entries)},
            {"negative cost", twoClassRequest, cost({0, 1, -1, 0}, {}, criterion), "sorvane:BadCostMatrix",
             badCost(entries)},
            {"negative cost outside the classes", twoClassRequest, cost({0, 1, 1, 1, 0, 1, 1, -2, 0}, {}, criterion),
             "sorvane:BadCostMatrix", badCost(entries)},
        };
        cases.insert(cases.end(), more.begin(), more.end());
    }
    // The correction divides each row sum by the sum of all costs.
    for (const char* criterion : {"gini", "deviance", "twoing"}) {
        const std::vector<ValueCase> more = {
            {"all zeros", twoClassRequest, cost({0, 0, 0, 0}, {}, criterion), "sorvane:BadCostMatrix",
             badCost("must not be all zeros")},
            {"all zeros, 3 x 3", twoClassRequest, cost(std::vector<double>(9, 0.0), {}, criterion),
             "sorvane:BadCostMatrix", badCost("must not be all zeros")},
            // Row 0 (class 0) is all zeros: a root of class 0 alone has no
            // corrected weight.
            {"zero row of the only grown class", twoClassRequest, cost({0, 1, 0, 0}, {0, 1, 2}, criterion),
             "sorvane:BadCostMatrix", badCost("must not have rows of zeros for every class of the observations")},
            {"zero row of a grown class, another class grown",
             twoClassRequest,
             cost({0, 1, 0, 0}, {}, criterion),
             "",
             {}},
            {"zero row outside the classes", twoClassRequest, cost({0, 1, 0, 1, 0, 0, 1, 1, 0}, {}, criterion), "", {}},
            // 2^127 + 2^127 is beyond the largest float.
            {"row sums that overflow", twoClassRequest, cost({0x1p127, 1, 0x1p127, 0}, {}, criterion),
             "sorvane:BadCostMatrix", badCost("must have row sums within the range of the weights' precision"), true},
            // Class 0 weighs 2^127 + 1 and its multiplier is 2 (class 1's row
            // is zero): finite weights whose corrected total is not.
            {"weights whose cost-weighted total overflows", twoClassRequest,
             [criterion](SorvaneRequest& r, std::vector<ArrayPtr>&) {
                 // The matrix below has row sums 100 and 0, so class 0 is multiplied by 2 x 100 /
                 // 100 = 2. Its weight just above 2^127 then passes 2^128, the limit of float.
                 r.w = {0x1p126, 0x1p126, 1, 1, 1, 1};
                 r.cost = {0, 0, 100, 0};
                 r.criterion = criterion;
             },
             "sorvane:BadCostMatrix",
             badCost("must keep the cost-weighted total of the observations within the range of the weights' "
                     "precision"),
             true},
        };
        cases.insert(cases.end(), more.begin(), more.end());
    }
    // The cost criterion divides by nothing: a zero matrix or row is no NaN.
    cases.push_back({"zero row of the only grown class, cost criterion",
                     twoClassRequest,
                     cost({0, 1, 0, 0}, {0, 1, 2}, "error"),
                     "",
                     {}});
    expectValueChecks(cases);
}

// A NaN label is no class number: rejected in a grown row (it would count as
// class 0), unread in any other.
TEST(SorvaneEntry, NaNLabelsOfGrownRows)
{
    const double nan = nanValue();
    const auto y = &SorvaneRequest::y;
    // In the second case row 0 comes second in the list {1, 0}. The error names row 0 and not its
    // position in the list.
    expectValueChecks({
        {"NaN label in row 2",
         twoClassRequest,
         setValue(y, 2, nan),
         "sorvane:BadClassLabel",
         {intArg(2), realArg(nan)}},
        {"NaN label in row 0",
         twoClassRequest,
         setValue(y, 0, nan, {1, 0}),
         "sorvane:BadClassLabel",
         {intArg(0), realArg(nan)}},
        {"NaN label in a row not grown", twoClassRequest, setValue(y, 0, nan, {1, 2, 3, 4, 5}), "", {}},
    });
}

// A host function whose value is not a finite number ends the request with
// the criterion's error of the scope.
TEST(SorvaneEntry, CustomCriterionValuesMustBeFinite)
{
    const RegisteredFunction gini("zt_gini_parent", giniParent);
    auto constant = [](double v) {
        return [v](int, qzArray* plhs[], int, const qzArray* const prhs[]) {
            // Answers in the class of its argument, so that the value itself is what gets refused
            // and not the class of the result.
            const bool single = calvora::classOf(prhs[0]) == qzSINGLE_CLASS;
            plhs[0] =
                (single ? calvora::makeSingleRow({static_cast<float>(v)}) : calvora::makeDoubleScalar(v)).release();
        };
    };
    const RegisteredFunction nanFunction("zt_nan", constant(nanValue()));
    // The sign is part of the expected message, so negative infinity has to be told from positive.
    const RegisteredFunction infFunction("zt_inf", constant(-kInf));
    // The Gini value of each side, unless one side is a single row: then NaN.
    const RegisteredFunction kids("zt_nan_for_one_row", [](int, qzArray* plhs[], int, const qzArray* const prhs[]) {
        double total = 0, value = 0;
        for (int side = 0; side < 2; ++side) {
            const std::vector<double> p = calvora::readDoubles(prhs[side]);
            double s = 0, q2 = 0;
            for (double v : p) s += v;
            for (double v : p) q2 += (v / s) * (v / s);
            total += s;
            value += (1 - q2) * s;
            // Weights are 1 here, so a side total of 1 means a single row. Divisions with more
            // rows on both sides get a proper value, and one NaN among several candidates must
            // still end the request.
            if (s == 1) value = nanValue();
        }
        plhs[0] = calvora::makeDoubleScalar(total > 0 ? value : 0).release();
    });
    auto custom = [](const char* parent, const char* kidsName) {
        return [=](SorvaneRequest& r, std::vector<ArrayPtr>&) {
            r.customCell = true;
            r.parentFunction = parent;
            r.kidsFunction = kidsName;
            // Set after the precision of the run, so the three runs differ only in X and Y.
            r.wSingle = false; // the functions answer in double
        };
    };
    const std::string parentId = "CustomClassificationSplitCriterion:parent:BadUserFunctionResult";
    const std::string kidsId = "CustomClassificationSplitCriterion:kids:BadUserFunctionResult";
    // The error names the function that gave the value and the value itself, with separate
    // identifiers for the parent and the kids function.
    expectValueChecks({
        {"parent NaN",
         twoClassRequest,
         custom("zt_nan", ""),
         parentId,
         {textArg("zt_nan"), textArg("must return a finite value, not NaN")}},
        {"parent -Inf",
         twoClassRequest,
         custom("zt_inf", ""),
         parentId,
         {textArg("zt_inf"), textArg("must return a finite value, not -Inf")}},
        {"kids NaN",
         twoClassRequest,
         custom("zt_gini_parent", "zt_nan"),
         kidsId,
         {textArg("zt_nan"), textArg("must return a finite value, not NaN")}},
        {"kids NaN for some splits only",
         twoClassRequest,
         custom("zt_gini_parent", "zt_nan_for_one_row"),
         kidsId,
         {textArg("zt_nan_for_one_row"), textArg("must return a finite value, not NaN")}},
    });
}

// The rows a fuzzer found: three classes, a categorical predictor among
// four, six rows of weight 3 and one far heavier. Twoing's best split weighs
// that row against the others: SL SR and the value itself are beyond single
// precision.
SorvaneRequest heavyRowTwoingRequest(double heavy, bool wSingle)
{
    // Extreme predictor values: tiny is a subnormal double, which becomes 0 when converted to
    // float.
    const double nan = nanValue(), tiny = 9.9999999999999694e-311, big = 9.3e18;
    SorvaneRequest r;
    r.nObs = 17;
    r.nPred = 4;
    // Predictors follow one another in blocks of 17 values, one per row, 68 in all. The last block
    // belongs to the categorical predictor.
    r.x = {-2,   -1.25, nan,  0.5,   8.5,   2,     7.5,  nan,  4.75,       6,    6.5,  6,    -1.5, 3.75,
           3,    4.75,  tiny, tiny,  tiny,  tiny,  tiny, tiny, tiny,       tiny, tiny, tiny, tiny, tiny,
           tiny, tiny,  tiny, tiny,  tiny,  tiny,  tiny, tiny, tiny,       tiny, big,  big,  big,  big,
           big,  -2,    8,    -1.25, -1.75, -1.25, nan,  nan,  4294967295, 1,    1,    1,    1,    1,
           1,    -1,    -1,   -1,    -1,    -1,    -1,   -1,   -1,         -1,   0,    0};
    r.y = {0, 1, 2, 2, 0, 1, 0, 1, 0, 0, 0, 0, 1, 2, 1, 2, 1};
    // The light rows weigh 18 together. With heavy = 3e38 the product of the sides is 5.4e39,
    // above the float limit of 3.4e38; with 1e308 it is 1.8e309, just above the double limit.
    r.w = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 3, heavy};
    r.wSingle = wSingle;
    r.categorical = {false, false, false, true};
    r.criterion = "twoing";
    r.minLeaf = 2;
    r.maxSplits = 1;
    return r;
}

// Finite weights whose total is in range but that take a criterion value of
// the tree beyond the weights' precision are refused as such, with their
// total, instead of giving a tree with an infinite risk or gain; with the
// cost criterion, whose values are expected costs, the cost matrix is named.
TEST(SorvaneEntry, CriterionValuesBeyondThePrecisionOfTheWeights)
{
    // Five classes: half their entropy in bits can exceed 1, so the
    // deviance of the root exceeds the weight total.
    auto fiveClasses = [](const char* criterion, double w, double cost = 0) {
        SorvaneRequest r = manyLayersRequest(40, 3, 5);
        r.criterion = criterion;
        // Forty equal weights of a fortieth of the largest float bring the total close to the
        // limit without crossing it.
        r.w.assign(r.nObs, w);
        r.wSingle = true;
        if (cost > 0)
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j) r.cost.push_back(i == j ? 0 : cost);
        return r;
    };
    const double floatMax = std::numeric_limits<float>::max();
    const std::string expectedCosts = "must keep the expected costs of the observations within the range of the "
                                      "weights' precision";
    struct Case {
        const char* what;
        SorvaneRequest request;
        bool costs; // BadCostMatrix, else BadWeights with the total
    };
    SorvaneRequest hugeCosts = twoClassRequest();
    hugeCosts.criterion = "error";
    // Each entry is a finite double, so the check of the entries passes. The expected cost of the
    // root is what overflows: a weight of 6 times 1.7e308 is about 1e309.
    hugeCosts.cost = {1.7e308, 1.7e308, 1.7e308, 1.7e308};
    const Case cases[] = {
        {"twoing, single weights, one row at 3e38", heavyRowTwoingRequest(3e38, true), false},
        {"twoing, double weights, one row at 1e308", heavyRowTwoingRequest(1e308, false), false},
        {"deviance of five classes, total near the largest float", fiveClasses("deviance", floatMax / 40), false},
        {"costs of 4 on a total near the largest float", fiveClasses("error", floatMax / 40, 4), true},
        {"costs near the largest double on weights of 1", hugeCosts, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The total as the module adds it, in the weights' precision.
        double total = 0;
        float singleTotal = 0;
        // Empty weights stand for ones. Both totals are added row by row, since a double sum
        // converted at the end could differ in the last bits from a sum kept in float.
        for (double v : c.request.w.empty() ? std::vector<double>(c.request.nObs, 1.0) : c.request.w) {
            total += v;
            singleTotal += static_cast<float>(v);
        }
        if (c.request.wSingle) total = singleTotal;
        // A precondition of the cases: an infinite total would be refused by the earlier check on
        // the sum of the weights, and the criterion values would not be reached.
        ASSERT_TRUE(std::isfinite(total));
        const std::size_t before = calvora::liveArrayCount();
        const calvora::HostError e = sorvaneError(c.request);
        // Both errors leave the matrix or weights valid by themselves. What is reported is the
        // reason for the overflow: the costs, or else the total weight after a -1 for no
        // particular row.
        if (c.costs)
            EXPECT_TRUE(isTreeutilsError(e, "sorvane:BadCostMatrix", {textArg(expectedCosts)}));
        else
            EXPECT_TRUE(isTreeutilsError(e, "sorvane:BadWeights", {intArg(-1), realArg(total)}));
        EXPECT_EQ(calvora::liveArrayCount(), before);
    }
}

// Twoing on finite weights whose side totals multiply beyond single
// precision while the value does not: the gain is the one double precision
// finds, not infinite.
TEST(SorvaneEntry, TwoingOfTotalsBeyondThePrecisionOfTheirProduct)
{
    // One cut, between x = 1 and x = 2: left proportions (1/2, 1/2), right
    // (0.55, 0.45), SL = SR = 2e19, so SL SR = 4e38 and the gain 1e36.
    SorvaneRequest r;
    r.nObs = 4;
    r.nPred = 1;
    r.x = {1, 1, 2, 2};
    r.y = {0, 1, 0, 1};
    // The proportions differ by 0.05 in each class, 0.1 together. A quarter of SL SR = 4e38 times
    // 0.1 squared is 1e36, which a float can hold although the product cannot be held.
    r.w = {1e19, 1e19, 1.1e19, 0.9e19};
    r.criterion = "twoing";
    r.wSingle = true;
    const TreeArrays single = TreeArrays::read(r.call(20));
    r.wSingle = false;
    const TreeArrays wide = TreeArrays::read(r.call(20));
    // Both trees must have their split before splitGain[0], the root's gain, can be compared.
    ASSERT_EQ(single.nNodes, 3u);
    ASSERT_EQ(wide.nNodes, 3u);
    EXPECT_TRUE(std::isfinite(single.splitGain[0]));
    // Compared as a ratio, because at 1e36 the rounding of a float is itself enormous in absolute
    // terms.
    EXPECT_NEAR(single.splitGain[0] / wide.splitGain[0], 1.0, 1e-5);
    EXPECT_NEAR(wide.splitGain[0], 1e36, 1e30);
}

// ---- Random stream ----

std::uint64_t streamIdOf(const qzArray* stream)
{
    // The property array is owned here and freed on return; only the 8 bytes of the id are carried
    // out.
    ArrayPtr id(qzGetProperty(stream, 0, "StreamID"));
    std::uint64_t v = 0;
    std::memcpy(&v, qzGetData(id.get()), sizeof v);
    return v;
}

// A stream object whose "StreamID" is the given array.
ArrayPtr objectWithId(ArrayPtr id)
{
    std::vector<std::pair<std::string, ArrayPtr>> properties;
    // The property list takes over the array, so the object made from it is what the caller has to
    // keep.
    properties.emplace_back("StreamID", std::move(id));
    return calvora::makeObject(std::move(properties));
}

ArrayPtr idArray(qzClassID cls, std::size_t n, const void* bytes, std::size_t size)
{
    ArrayPtr a(qzCreateNumericMatrix(1, n, cls, qzREAL));
    // Copies raw bytes without converting them, so an array of doubles can hold the bit pattern of
    // an integer id. The size must not exceed the array's data, and may be less: the 1 x 9 case
    // fills only the first 8 bytes.
    std::memcpy(qzGetData(a.get()), bytes, size);
    return a;
}

TEST(SorvaneEntry, RandomStreamInput)
{
    SorvaneRequest base = manyLayersRequest(60, 4, 2);
    base.nVarToSample = 2; // of 4: predictors are sampled at every node
    // Works on a copy of base as it is at the time of the call, so a later change of
    // base.nVarToSample is picked up.
    auto growWith = [&base](const qzArray* stream) {
        SorvaneRequest r = base;
        r.stream = stream;
        return r.call(20);
    };
    ArrayPtr first = calvora::createStream(11);
    const std::vector<ArrayPtr> expected = growWith(first.get());
    ASSERT_GT(TreeArrays::read(expected).nNodes, 3u);
    ArrayPtr other = calvora::createStream(99);
    // If another seed gave the same tree, the comparisons below would hold for a wrong stream as
    // well and prove nothing.
    ASSERT_FALSE(sameOutputs(growWith(other.get()), expected)) << "the tree should depend on the draws";

    // Any array of 8 bytes or more carries the id in its first 8 bytes: a
    // fresh stream of the same seed draws the same predictors and so grows
    // the same tree.
    using Carrier = std::function<ArrayPtr(std::uint64_t)>;
    const struct {
        const char* what;
        Carrier carrier;
    } found[] = {
        {"the stream object", nullptr},
        {"uint64 id", [](std::uint64_t id) { return objectWithId(idArray(qzUINT64_CLASS, 1, &id, 8)); }},
        {"two uint32 halves",
         [](std::uint64_t id) {
             // The low half comes first, which is the order the two halves of a 64-bit integer
             // have in memory on a little-endian machine.
             const std::uint32_t halves[2] = {static_cast<std::uint32_t>(id), static_cast<std::uint32_t>(id >> 32)};
             return objectWithId(idArray(qzUINT32_CLASS, 2, halves, 8));
         }},
        {"double holding the id's bytes",
         [](std::uint64_t id) { return objectWithId(idArray(qzDOUBLE_CLASS, 1, &id, 8)); }},
        {"uint8 1 x 9", [](std::uint64_t id) { return objectWithId(idArray(qzUINT8_CLASS, 9, &id, 8)); }},
    };
    for (const auto& f : found) {
        SCOPED_TRACE(f.what);
        // Growing uses up draws, so each case needs a new stream of the same seed. It must also
        // stay alive while the carrier refers to it by id.
        ArrayPtr stream = calvora::createStream(11);
        const ArrayPtr carrier = f.carrier ? f.carrier(streamIdOf(stream.get())) : nullptr;
        EXPECT_TRUE(sameOutputs(growWith(carrier ? carrier.get() : stream.get()), expected));
    }

    // An empty stream array means the default stream.
    calvora::seedDefaultStream(11);
    // Checks only that a tree with a split results and not which one; the comparison with the
    // expected outputs is kept to streams that were passed in.
    EXPECT_GT(TreeArrays::read(growWith(nullptr)).nNodes, 1u);

    // Ids that lead to no live stream.
    ArrayPtr gone = calvora::createStream(12);
    // Read while the stream still exists, as the id is needed after the deletion.
    const std::uint64_t goneId = streamIdOf(gone.get());
    calvora::deleteStream(gone.get());
    ArrayPtr live = calvora::createStream(13);
    const std::uint64_t liveId = streamIdOf(live.get());
    // The short cases below need an id whose upper four bytes are zero. The 4-byte array then
    // holds it completely, and the refusal can only be due to the length.
    ASSERT_LT(liveId, 1ull << 32);
    const std::uint32_t low = static_cast<std::uint32_t>(liveId);
    const struct {
        const char* what;
        ArrayPtr stream;
    } missing[] = {
        {"deleted stream", calvora::duplicate(gone.get())},
        {"id of the deleted stream", objectWithId(idArray(qzUINT64_CLASS, 1, &goneId, 8))},
        {"no StreamID property", calvora::makeObject({})},
        // Fewer than 8 bytes read as id 0, even when they hold a live id.
        {"live id in a uint32", objectWithId(idArray(qzUINT32_CLASS, 1, &low, 4))},
        {"live id in 7 bytes", objectWithId(idArray(qzUINT8_CLASS, 7, &liveId, 7))},
    };
    for (const auto& m : missing) {
        SCOPED_TRACE(m.what);
        // Taken inside the loop, after the objects of all cases have been made, so it covers the
        // failing call alone.
        const std::size_t before = calvora::liveArrayCount();
        EXPECT_TRUE(isHostError(hostErrorOf([&] { growWith(m.stream.get()); }), "calvora:contextmgr:NullResource", {}));
        EXPECT_EQ(calvora::liveArrayCount(), before);
    }

    // Without sampling the stream input is never looked at.
    base.nVarToSample = 4;
    const std::vector<ArrayPtr> all = growWith(nullptr);
    ArrayPtr text = calvora::makeString("not a stream");
    for (const qzArray* ignored : {missing[0].stream.get(), text.get()})
        EXPECT_TRUE(sameOutputs(growWith(ignored), all));
}

TEST(SorvaneEntry, GrowingNeedsObservations)
{
    SorvaneRequest r;
    // Without rows the data are empty arrays with two predictors. This differs from the empty row
    // list tried above, where data exist but none are listed.
    r.nObs = 0;
    r.nPred = 2;
    const std::size_t before = calvora::liveArrayCount();
    EXPECT_TRUE(isTreeutilsError(sorvaneError(r), "sorvane:NoObservations"));
    EXPECT_EQ(calvora::liveArrayCount(), before);

    // So does regression: the root's mean would be 0/0.
    r.criterion = "mse";
    // Expects the same identifier for both kinds of tree, so the check cannot belong to the
    // statistics of one of them.
    EXPECT_TRUE(isTreeutilsError(sorvaneError(r), "sorvane:NoObservations"));
    EXPECT_EQ(calvora::liveArrayCount(), before);
}

} // namespace
