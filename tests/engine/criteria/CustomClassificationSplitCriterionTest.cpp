// The criterion computed by host functions, called through the stand-in host.
#include "engine/criteria/ClassificationSplitCriterionEvaluator.h"
#include "engine/criteria/CustomClassificationSplitCriterion.h"
#include "engine/criteria/SplitCriteriaFactory.h"
#include "host/HostTypes.h"

#include "common/CriteriaTestSupport.h"
#include "common/HostErrorCheck.h"

#include "calvora/errors.h"
#include "calvora/host_api.h"
#include "calvora/treeutils_ids.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace zezirodatree;
using zt_test::CostMatrix;
using zt_test::vectorOf;
namespace ids = pontix::zeziroda::learning::treeutils;

// One call of a host function as the function saw it.
struct Call {
    // Entry k of args, dims and classes describes argument k of the call; the elements are kept as
    // double whatever class the argument had.
    std::string function;
    std::vector<std::vector<double>> args;
    std::vector<std::vector<std::size_t>> dims;
    std::vector<qzClassID> classes;
};

// A value in the host class of T, as a 1-by-n row.
template <class T> calvora::ArrayPtr hostRow(const std::vector<double>& v)
{
    // Narrowing to float takes place here, which is how a double such as 1e300 reaches the
    // criterion as infinity when B is float.
    if (hostClassIdFor<T>() == qzSINGLE_CLASS) return calvora::makeSingleRow(std::vector<float>(v.begin(), v.end()));
    return calvora::makeDoubleRow(v);
}

// Registers host functions for one test, records their calls, and checks
// that the test leaves no host array behind.
template <class T> class CustomClassificationSplitCriterionTest : public ::testing::Test {
protected:
    using A = typename T::A;
    using B = typename T::B;
    // The other floating-point class, for results of the wrong type.
    using OtherB = typename std::conditional<std::is_same<B, float>::value, double, float>::type;

    // The baseline is taken for each test, so arrays that already existed are not charged to it.
    void SetUp() override { liveAtStart_ = calvora::liveArrayCount(); }

    void TearDown() override
    {
        // The registered functions hold a pointer to this fixture and must be gone before it is.
        // The arrays are counted afterwards, when the objects local to the test body have been
        // destroyed too.
        for (const std::string& name : registered_) calvora::unregisterFunction(name);
        EXPECT_EQ(calvora::liveArrayCount(), liveAtStart_) << "host arrays leaked";
    }

    // A host function whose value is `value` of its arguments' elements,
    // returned in B's class.
    void define(const std::string& name, std::function<double(const std::vector<std::vector<double>>&)> value)
    {
        // The result is always one element of class B, so tests that need another class, another
        // size or no array at all use defineRaw.
        defineRaw(name, [value](const std::vector<std::vector<double>>& args) { return hostRow<B>({value(args)}); });
    }

    // A host function that returns whatever `result` makes.
    void defineRaw(const std::string& name,
                   std::function<calvora::ArrayPtr(const std::vector<std::vector<double>>&)> result)
    {
        // A test may define the same name again inside a loop; the set keeps it once, so it is
        // unregistered once.
        registered_.insert(name);
        calvora::registerFunction(name, [this, name, result](int nlhs, qzArray* plhs[], int nrhs,
                                                             const qzArray* const prhs[]) {
            Call call;
            call.function = name;
            for (int i = 0; i < nrhs; ++i) {
                call.args.push_back(calvora::readDoubles(prhs[i]));
                call.dims.push_back(calvora::dimensionsOf(prhs[i]));
                call.classes.push_back(calvora::classOf(prhs[i]));
            }
            // The call is recorded before its result is made, so calls that end in an error for
            // want of a result are counted as well.
            calls_.push_back(call);
            calvora::ArrayPtr r = result(call.args);
            // release gives the array up to the result slot. If no output was asked for, r still
            // owns the array and destroys it on return. An empty pointer leaves the slot null.
            if (nlhs > 0) plhs[0] = r.release();
        });
    }

    // Calls of this function are not added to calls_, since the function raises its error at once.
    void defineFailing(const std::string& name)
    {
        registered_.insert(name);
        calvora::registerFunction(name, [](int, qzArray*[], int, const qzArray* const[]) {
            calvora::raiseError("test:userFunction:Boom", "the user function failed");
        });
    }

    // A host function written against the host interface itself.
    void defineNative(const std::string& name, calvora::HostFunction f)
    {
        // The function is registered as it is, without recording, so it can handle the argument
        // and result slots directly.
        registered_.insert(name);
        calvora::registerFunction(name, std::move(f));
    }

    static double sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

    // The calls accumulate in order over the whole test; one that counts calls per step has to
    // clear the list first.
    std::vector<Call> calls_;

private:
    std::set<std::string> registered_;
    std::size_t liveAtStart_ = 0;
};
TYPED_TEST_SUITE(CustomClassificationSplitCriterionTest, zt_test::ResponseWeightTypes, zt_test::ResponseWeightNames);

TYPED_TEST(CustomClassificationSplitCriterionTest, ParentPassesTheClassWeightsAsAColumn)
{
    using A = typename TestFixture::A;
    using B = typename TestFixture::B;
    // For (1.5, 0, 4) this gives 10 x 1.5 + 4 = 19. The first and last elements have different
    // factors, so a reversed or shortened argument would change the value.
    this->define("ztParent", [](const auto& args) { return 10 * args[0][0] + args[0][2]; });
    // An empty second name means that there is no kids function.
    const CustomClassificationSplitCriterion<A, B> custom("ztParent", "");
    EXPECT_EQ(custom.parent(vectorOf<B>({1.5, 0, 4})), B(19));
    ASSERT_EQ(this->calls_.size(), 1u);
    const Call& call = this->calls_[0];
    ASSERT_EQ(call.args.size(), 1u);
    EXPECT_EQ(call.args[0], (std::vector<double>{1.5, 0, 4}));
    // The weights arrive as a 3-by-1 column in the class of B, without a conversion to double.
    EXPECT_EQ(call.dims[0], (std::vector<std::size_t>{3, 1}));
    EXPECT_EQ(call.classes[0], static_cast<qzClassID>(hostClassIdFor<B>()));
    // Unlike the built-in criteria, this one calls into the host for its values and therefore asks
    // for a serial search.
    EXPECT_FALSE(custom.allowsParallelSearch());
    EXPECT_TRUE(custom.hasNodeImpurity());
}

TYPED_TEST(CustomClassificationSplitCriterionTest, WithoutKidsFunctionKidsAddsTwoParentCallsLeftFirst)
{
    using A = typename TestFixture::A;
    using B = typename TestFixture::B;
    this->define("ztParent", [](const auto& args) { return TestFixture::sum(args[0]) * 2; });
    const CustomClassificationSplitCriterion<A, B> custom("ztParent", "");
    // The left side gives (1 + 2) x 2 = 6 and the right side 0.25 x 2 = 0.5, together 6.5.
    EXPECT_EQ(custom.kids(vectorOf<B>({1, 2}), vectorOf<B>({0.25, 0})), B(6.5));
    ASSERT_EQ(this->calls_.size(), 2u);
    EXPECT_EQ(this->calls_[0].args[0], (std::vector<double>{1, 2}));
    EXPECT_EQ(this->calls_[1].args[0], (std::vector<double>{0.25, 0}));
}

TYPED_TEST(CustomClassificationSplitCriterionTest, KidsFunctionGetsBothSidesOnceAndItsFirstElementCounts)
{
    using A = typename TestFixture::A;
    using B = typename TestFixture::B;
    // The parent function is defined only to be noticed: a call would add an entry to calls_, and
    // 1000 would spoil the value.
    this->define("ztParent", [](const auto&) { return 1000.0; });
    // The expected value is 5 - 3.5 = 1.5. It takes one element from each side, so exchanged sides
    // would show, and the 77 and 88 after it must be ignored.
    this->defineRaw("ztKids", [](const auto& args) { return hostRow<B>({args[0][0] - args[1][1], 77, 88}); });
    const CustomClassificationSplitCriterion<A, B> custom("ztParent", "ztKids");
    EXPECT_EQ(custom.kids(vectorOf<B>({5, 1, 0}), vectorOf<B>({2, 3.5, 1})), B(1.5));
    ASSERT_EQ(this->calls_.size(), 1u);
    const Call& call = this->calls_[0];
    EXPECT_EQ(call.function, "ztKids");
    ASSERT_EQ(call.args.size(), 2u);
    EXPECT_EQ(call.args[0], (std::vector<double>{5, 1, 0}));
    EXPECT_EQ(call.args[1], (std::vector<double>{2, 3.5, 1}));
    EXPECT_EQ(call.dims[1], (std::vector<std::size_t>{3, 1}));
    EXPECT_EQ(call.classes[1], static_cast<qzClassID>(hostClassIdFor<B>()));
}

// A result that is not an array of B's class with an element is a type
// mismatch of the scope, naming the function and the type expected.
TYPED_TEST(CustomClassificationSplitCriterionTest, ResultsOfTheWrongKindAreTypeMismatches)
{
    using A = typename TestFixture::A;
    using B = typename TestFixture::B;
    using OtherB = typename TestFixture::OtherB;
    struct Result {
        const char* what;
        std::function<calvora::ArrayPtr()> make;
    };
    // Each entry holds a maker and not an array, because every call needs a fresh array that it
    // can give away.
    const Result results[] = {
        {"the other floating-point class", [] { return hostRow<OtherB>({1}); }},
        {"an empty array of the right class", [] { return hostRow<B>({}); }},
        {"a logical", [] { return calvora::makeLogicalRow({true}); }},
        {"a text", [] { return calvora::makeString("1"); }},
    };
    for (const Result& r : results) {
        SCOPED_TRACE(r.what);
        // The functions stay registered until TearDown, when the table of results is gone, so each
        // one needs its own copy of the maker.
        auto make = r.make;
        this->defineRaw("ztBadParent", [make](const auto&) { return make(); });
        this->defineRaw("ztBadKids", [make](const auto&) { return make(); });
        const CustomClassificationSplitCriterion<A, B> viaParent("ztBadParent", "");
        // The parent name is never registered. If kids touched it, the error would not be the one
        // expected below.
        const CustomClassificationSplitCriterion<A, B> viaKids("ztParentUnused", "ztBadKids");
        const std::vector<B> l = vectorOf<B>({1, 2}), rr = vectorOf<B>({3, 4});
        struct Scope {
            std::function<void()> run;
            std::string identifier, function;
        };
        // Without a kids function, kids works through parent, so its errors carry the parent scope
        // and the parent function's name.
        const Scope scopes[] = {
            {[&] { viaParent.parent(l); },
             "pontix:zeziroda:learning:treeutils:CustomClassificationSplitCriterion:parent:TypeMismatch",
             "ztBadParent"},
            {[&] { viaParent.kids(l, rr); },
             "pontix:zeziroda:learning:treeutils:CustomClassificationSplitCriterion:parent:TypeMismatch",
             "ztBadParent"},
            {[&] { viaKids.kids(l, rr); },
             "pontix:zeziroda:learning:treeutils:CustomClassificationSplitCriterion:kids:TypeMismatch", "ztBadKids"},
        };
        for (const Scope& s : scopes) {
            try {
                s.run();
                ADD_FAILURE() << "no error for " << s.function;
            } catch (const calvora::HostError& e) {
                EXPECT_EQ(e.identifier(), s.identifier);
                // The size is asserted before the elements are read, so a missing argument ends
                // the test and not the process.
                ASSERT_EQ(e.arguments().size(), 2u);
                EXPECT_EQ(std::get<std::string>(e.arguments()[0]), s.function);
                EXPECT_EQ(std::get<std::string>(e.arguments()[1]), hostTypeName<B>());
            }
        }
        EXPECT_EQ(hostTypeName<B>(), (std::is_same<B, float>::value ? "single" : "double"));
    }
}

// A failing host function: the scope's BadUserFunctionCall text and a
// newline are printed, and the request ends with the function's own error.
TYPED_TEST(CustomClassificationSplitCriterionTest, FailingHostFunctionEndsWithItsOwnError)
{
    using A = typename TestFixture::A;
    using B = typename TestFixture::B;
    this->defineFailing("ztFailing");
    this->define("ztParent", [](const auto&) { return 1.0; });
    const CustomClassificationSplitCriterion<A, B> failingParent("ztFailing", "");
    const CustomClassificationSplitCriterion<A, B> failingKids("ztParent", "ztFailing");
    const std::vector<B> l = vectorOf<B>({1, 2}), r = vectorOf<B>({3, 4});
    // The expected lines are built from the message catalog, so a change of wording there does not
    // break this test.
    const std::string parentLine =
        fl::i18n::to_utf8(fl::i18n::MessageCatalog::get_message(
            ids::CustomClassificationSplitCriterion::parent::BadUserFunctionCall("ztFailing"),
            fl::i18n::QoLocale::global())) +
        "\n";
    const std::string kidsLine = fl::i18n::to_utf8(fl::i18n::MessageCatalog::get_message(
                                     ids::CustomClassificationSplitCriterion::kids::BadUserFunctionCall("ztFailing"),
                                     fl::i18n::QoLocale::global())) +
                                 "\n";
    // If both scopes had the same text, the comparison of the printed output could not tell which
    // of them had reported the failure.
    ASSERT_NE(parentLine, kidsLine);
    struct Case {
        const char* what;
        std::function<void()> run;
        std::string printed;
    };
    // The second case expects the line once: the call for the left side fails, and the right side
    // is not tried.
    const Case cases[] = {
        {"parent", [&] { failingParent.parent(l); }, parentLine},
        {"kids through parent", [&] { failingParent.kids(l, r); }, parentLine},
        {"kids", [&] { failingKids.kids(l, r); }, kidsLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new capture for each case keeps the output of one case out of the next.
        calvora::OutputCapture capture;
        try {
            c.run();
            ADD_FAILURE() << "no error";
        } catch (const calvora::HostError& e) {
            // The caller sees the function's own identifier and message. The criterion adds its
            // view only as printed text and does not replace the error.
            EXPECT_EQ(e.identifier(), "test:userFunction:Boom");
            EXPECT_EQ(e.message(), "the user function failed");
        }
        EXPECT_EQ(capture.text(), c.printed);
    }
}

const std::string kCustomPrefix = "pontix:zeziroda:learning:treeutils:CustomClassificationSplitCriterion:";

// A value that is not a finite number would make gains and risks NaN or
// infinite: an error of the scope naming the function, whatever the call.
TYPED_TEST(CustomClassificationSplitCriterionTest, NonFiniteValuesAreRejected)
{
    using A = typename TestFixture::A;
    using B = typename TestFixture::B;
    const double inf = std::numeric_limits<double>::infinity();
    struct Value {
        double v;
        const char* text;
    };
    const Value values[] = {{std::numeric_limits<double>::quiet_NaN(), "NaN"}, {inf, "Inf"}, {-inf, "-Inf"}};
    // Finite in double, infinite once it is a float: only float rejects it.
    const Value beyondFloat = {1e300, "Inf"};
    this->define("ztParent", [](const auto&) { return 1.0; });
    const std::vector<B> l = vectorOf<B>({1, 2}), r = vectorOf<B>({3, 4});
    for (const Value& value : values) {
        SCOPED_TRACE(value.text);
        // The lambda stays registered after this loop has ended, so it captures a copy of the
        // number and not the table entry.
        const double v = value.v;
        this->define("ztOdd", [v](const auto&) { return v; });
        const CustomClassificationSplitCriterion<A, B> oddParent("ztOdd", "");
        const CustomClassificationSplitCriterion<A, B> oddKids("ztParent", "ztOdd");
        const std::string reason = std::string("must return a finite value, not ") + value.text;
        struct Case {
            std::function<void()> run;
            std::string scope;
        };
        // The scope names the function that was called, not the method the caller used: kids
        // without a kids function reports parent.
        const Case cases[] = {{[&] { oddParent.parent(l); }, "parent"},
                              {[&] { oddParent.kids(l, r); }, "parent"},
                              {[&] { oddKids.kids(l, r); }, "kids"}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.scope);
            const calvora::HostError e = zt_test::hostErrorOf(c.run);
            EXPECT_TRUE(zt_test::isHostError(e, kCustomPrefix + c.scope + ":BadUserFunctionResult",
                                             {zt_test::textArg("ztOdd"), zt_test::textArg(reason)}));
        }
    }
    const double big = beyondFloat.v;
    this->define("ztBig", [big](const auto&) { return big; });
    const CustomClassificationSplitCriterion<A, B> bigParent("ztBig", "");
    // In single precision the value is infinite before the criterion sees it, so the message says
    // Inf. In double the same number is finite and is returned unchanged.
    if (std::is_same<B, float>::value) {
        EXPECT_TRUE(
            zt_test::isHostError(zt_test::hostErrorOf([&] { bigParent.parent(l); }),
                                 kCustomPrefix + "parent:BadUserFunctionResult",
                                 {zt_test::textArg("ztBig"), zt_test::textArg("must return a finite value, not Inf")}));
    } else {
        EXPECT_EQ(bigParent.parent(l), B(1e300));
    }
    // The largest finite values and zero are values like any other.
    this->define("ztMax", [](const auto&) { return static_cast<double>(std::numeric_limits<B>::max()); });
    // Negative zero is finite and must pass. It compares equal to 0, so its sign is not checked.
    this->define("ztZero", [](const auto&) { return -0.0; });
    EXPECT_EQ((CustomClassificationSplitCriterion<A, B>("ztMax", "").parent(l)), std::numeric_limits<B>::max());
    EXPECT_EQ((CustomClassificationSplitCriterion<A, B>("ztZero", "").parent(l)), B(0));
}

// The argument arrays belong to the criterion, which destroys each of them
// once. A function that hands one back as its result gets an error of the
// scope; one that tries to destroy its argument is refused by the host and
// fails as any failing function does. Neither ends the process, and no
// array is left behind.
TYPED_TEST(CustomClassificationSplitCriterionTest, ArgumentArraysStayTheCriterions)
{
    using A = typename TestFixture::A;
    using B = typename TestFixture::B;
    this->define("ztParent", [](const auto&) { return 1.0; });
    // Returns its first (or with two arguments its second) argument.
    this->defineNative("ztEcho", [](int, qzArray* plhs[], int nrhs, const qzArray* const prhs[]) {
        // The last argument is the only one for parent and the right side for kids, so one
        // function serves both cases.
        plhs[0] = const_cast<qzArray*>(prhs[nrhs - 1]);
    });
    // Destroys its first argument, then returns a good value.
    this->defineNative("ztDestroyer", [](int, qzArray* plhs[], int, const qzArray* const prhs[]) {
        // The host refuses this with an error, so the good value in the next statement is not
        // reached in the cases below.
        qzDestroyArray(const_cast<qzArray*>(prhs[0]));
        plhs[0] = hostRow<B>({1}).release();
    });
    // Fails after putting its argument into the result slot.
    this->defineNative("ztEchoThenFail", [](int, qzArray* plhs[], int, const qzArray* const prhs[]) {
        // The slot still points at the argument when the error is raised. Cleaning up both the
        // slot and the arguments without comparing them would destroy the same array twice.
        plhs[0] = const_cast<qzArray*>(prhs[0]);
        calvora::raiseError("test:userFunction:Boom", "the user function failed");
    });
    const std::vector<B> l = vectorOf<B>({1, 2}), r = vectorOf<B>({3, 4});
    const std::string notItsArgument = "must return a new array, not its argument";
    struct Case {
        const char* what;
        std::string parentName, kidsName;
        // Chooses the method to call. An empty kidsName together with true covers the way from
        // kids through parent.
        bool viaKids;
        std::string identifier;
        zt_test::MsgArgs arguments; // checked when the identifier is the criterion's
        std::string printed;        // the scope's BadUserFunctionCall line, or nothing
    };
    auto callLine = [](const resource_core::BaseMsgID& id) {
        return fl::i18n::to_utf8(fl::i18n::MessageCatalog::get_message(id, fl::i18n::QoLocale::global())) + "\n";
    };
    // A returned argument is a bad result of a call that succeeded, so nothing is printed. A
    // refused destruction and a raised error are failed calls, which print the scope's line and
    // keep their own identifier.
    const Case cases[] = {
        {"parent returns its argument",
         "ztEcho",
         "",
         false,
         kCustomPrefix + "parent:BadUserFunctionResult",
         {zt_test::textArg("ztEcho"), zt_test::textArg(notItsArgument)},
         ""},
        {"kids through parent returns its argument",
         "ztEcho",
         "",
         true,
         kCustomPrefix + "parent:BadUserFunctionResult",
         {zt_test::textArg("ztEcho"), zt_test::textArg(notItsArgument)},
         ""},
        {"kids returns its second argument",
         "ztParent",
         "ztEcho",
         true,
         kCustomPrefix + "kids:BadUserFunctionResult",
         {zt_test::textArg("ztEcho"), zt_test::textArg(notItsArgument)},
         ""},
        {"parent destroys its argument",
         "ztDestroyer",
         "",
         false,
         "calvora:array:LentArgument",
         {zt_test::textArg("qzDestroyArray")},
         callLine(ids::CustomClassificationSplitCriterion::parent::BadUserFunctionCall("ztDestroyer"))},
        {"kids destroys its first argument",
         "ztParent",
         "ztDestroyer",
         true,
         "calvora:array:LentArgument",
         {zt_test::textArg("qzDestroyArray")},
         callLine(ids::CustomClassificationSplitCriterion::kids::BadUserFunctionCall("ztDestroyer"))},
        {"parent fails holding its argument",
         "ztEchoThenFail",
         "",
         false,
         "test:userFunction:Boom",
         {},
         callLine(ids::CustomClassificationSplitCriterion::parent::BadUserFunctionCall("ztEchoThenFail"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count is taken for each case, so a leak is reported under the case that caused it
        // and not only in TearDown.
        const std::size_t before = calvora::liveArrayCount();
        const CustomClassificationSplitCriterion<A, B> custom(c.parentName, c.kidsName);
        calvora::OutputCapture capture;
        const calvora::HostError e = zt_test::hostErrorOf([&] {
            if (c.viaKids)
                custom.kids(l, r);
            else
                custom.parent(l);
        });
        EXPECT_TRUE(zt_test::isHostError(e, c.identifier, c.arguments));
        EXPECT_EQ(capture.text(), c.printed);
        // The criterion is still alive here, so the equal count also shows that it keeps no
        // argument array between calls.
        EXPECT_EQ(calvora::liveArrayCount(), before);
    }
}

// A function that gives no result fails the call in this host (it reports
// the missing output itself); the criterion never reads the empty slot.
TYPED_TEST(CustomClassificationSplitCriterionTest, HostFunctionWithoutResultIsAnError)
{
    using A = typename TestFixture::A;
    using B = typename TestFixture::B;
    this->defineRaw("ztSilent", [](const auto&) { return calvora::ArrayPtr(); });
    const CustomClassificationSplitCriterion<A, B> viaParent("ztSilent", "");
    // Only the kids function is registered here, so a fallback to the parent function would not be
    // recorded and the count of two calls would not be reached.
    const CustomClassificationSplitCriterion<A, B> viaKids("ztUnused", "ztSilent");
    const std::vector<B> l = vectorOf<B>({1, 2}), r = vectorOf<B>({3, 4});
    // The capture keeps anything printed for the failing calls out of the test log; the text
    // itself is not checked.
    calvora::OutputCapture capture;
    EXPECT_THROW(viaParent.parent(l), calvora::HostError);
    EXPECT_THROW(viaKids.kids(l, r), calvora::HostError);
    // One call comes from parent and one from kids: neither is repeated after the missing result.
    EXPECT_EQ(this->calls_.size(), 2u);
}

// With a cost matrix the factory wraps the criterion; the split scan hands
// the host function the corrected class weights of both sides.
TYPED_TEST(CustomClassificationSplitCriterionTest, WithACostMatrixTheHostSeesCorrectedWeights)
{
    using A = typename TestFixture::A;
    using B = typename TestFixture::B;
    // One element of each side enters the value, with different factors, so exchanged sides or
    // classes would change it.
    this->define("ztKids", [](const auto& args) { return args[0][0] + 2 * args[1][1]; });
    const CostMatrix<B> cost{{0, 1}, {3, 0}}; // multipliers (0.5, 1.5)
    const MatrixView<B> view = cost.view();
    const CriterionPair<A, B> made = SplitCriteriaFactory::make<A, B>("custom", &view, "ztUnused", "ztKids");
    // The pair holds plain pointers, so the test takes ownership of the criterion at once.
    std::unique_ptr<ClassificationSplitCriterion<A, B>> criterion(made.first);
    ASSERT_NE(criterion, nullptr);
    // The answer of the custom criterion has to come through the cost wrapper, or the search could
    // call the host from several threads.
    EXPECT_FALSE(criterion->allowsParallelSearch());

    // Many candidates, so that a leak per call would show.
    const std::size_t n = 500;
    std::vector<A> y(n);
    std::vector<B> w(n);
    RowList rows;
    std::vector<double> parent(2, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // Every third row, starting at row 0, has class 1, and every fourth has weight 2. The sums
        // are small integers and the multipliers 0.5 and 1.5 are exact in binary, so float and
        // double agree and exact comparison is possible.
        y[i] = static_cast<A>(i % 3 == 0 ? 1 : 0);
        w[i] = static_cast<B>(i % 4 == 0 ? 2 : 1);
        parent[static_cast<std::size_t>(y[i])] += static_cast<double>(w[i]);
        rows.push_back(static_cast<unsigned>(i));
    }
    // The evaluator gets the uncorrected class weights of the node; the corrected ones appear only
    // in what the host function receives. It is given a plain pointer, while the test's unique_ptr
    // remains the owner.
    ClassificationSplitCriterionEvaluator<A, B> ev(vectorOf<B>({parent[0], parent[1]}), y.data(), w.data(),
                                                   criterion.get());
    std::vector<double> left(2, 0.0);
    // The loop stops before the last row, so the right side always keeps some weight.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        // One row is added per step and the evaluator keeps the earlier ones, so left follows the
        // same running sums.
        ev.addObservations(rows.data() + i, rows.data() + i + 1);
        left[static_cast<std::size_t>(y[i])] += static_cast<double>(w[i]);
        // Clearing the list makes the size check below mean one host call for this candidate.
        this->calls_.clear();
        B value = B(-1);
        const int status = ev.evaluate(&value);
        if (left[0] * 0.5 + left[1] * 1.5 <= 0) {
            EXPECT_EQ(status, 0);
            continue;
        }
        ASSERT_EQ(status, 2) << i;
        ASSERT_EQ(this->calls_.size(), 1u);
        const std::vector<double> l = {left[0] * 0.5, left[1] * 1.5};
        // The right side is the node less the left side, corrected after the subtraction. For i =
        // 0 the node has (416, 209) and the left side (0, 2), so the host sees (0, 3) and (208,
        // 310.5), and the value is 0 + 2 x 310.5 = 621.
        const std::vector<double> r = {(parent[0] - left[0]) * 0.5, (parent[1] - left[1]) * 1.5};
        ASSERT_EQ(this->calls_[0].args[0], l) << i;
        ASSERT_EQ(this->calls_[0].args[1], r) << i;
        ASSERT_EQ(value, static_cast<B>(l[0] + 2 * r[1])) << i;
    }
}

} // namespace
