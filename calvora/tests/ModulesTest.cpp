/*
 * Calls a loadable test module through the host and checks what comes back: outputs, errors,
 * printed text and the number of arrays left alive. The first input of a call is a command string
 * that selects what the module does, and the fixture builds that input list. Leaks are found by
 * comparing the live array count with the one taken during set-up, so outputs a test still holds
 * are counted too and must be released before a final check for zero. Some tests register host
 * functions that the module calls back by name, which also covers calls nested inside calls.
 */
#include "TestSupport.h"

#include "calvora/host_api.h"
#include "calvora/treeutils_ids.h"

#include <tbb/parallel_for.h>

#include <gtest/gtest.h>

#include <atomic>

#include <string>
#include <vector>

using calvora::ArrayPtr;
using calvora::HostError;
using calvora_test::expectHostError;

namespace {

// Gives each test the module directory, a clean interrupt state and a baseline for the array
// count.
class ModuleCall : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Modules are opened by bare name, so the directory has to be known before the first one
        // is constructed.
        calvora::setModulePath(ZT_MODULE_DIR);
        // A request left over from an earlier test would otherwise stop the first command that
        // polls.
        calvora::clearInterrupt();
        // Arrays that are already alive are part of the baseline, so they cancel out in leftOver.
        start_ = calvora::liveArrayCount();
    }

    // Calls the test module with the command and further inputs.
    std::vector<ArrayPtr> call(int nlhs, const std::string& command, std::vector<ArrayPtr> more = {})
    {
        // This vector owns the inputs until the call has returned; the list passed to the module
        // holds borrowed pointers. The inputs are freed when this function ends, so they do not
        // show up in leftOver.
        std::vector<ArrayPtr> held;
        held.push_back(calvora::makeString(command));
        for (ArrayPtr& a : more) held.push_back(std::move(a));
        std::vector<const qzArray*> in;
        for (const ArrayPtr& a : held) in.push_back(a.get());
        // The Module object is a temporary, so the returned outputs must remain usable after it is
        // gone.
        return calvora::Module("calvora_testmodule").call(nlhs, in);
    }

    // The count is unsigned: if fewer arrays were alive than at the start, the difference would
    // wrap to a huge value and still fail a comparison with 0.
    std::size_t leftOver() const { return calvora::liveArrayCount() - start_; }

    std::size_t start_ = 0;
};

TEST_F(ModuleCall, ReturnsOutputsAndFreesWhatTheModuleLeft)
{
    {
        // The inner block ends the life of the outputs, so that the count after it can be expected
        // to be zero.
        std::vector<ArrayPtr> out = call(2, "litter");
        ASSERT_EQ(out.size(), 2u);
        EXPECT_EQ(calvora::readDoubles(out[0].get()), (std::vector<double>{7}));
        EXPECT_EQ(qzGetClassID(out[1].get()), qzCELL_CLASS);
        // Two live arrays are exactly the two outputs; whatever else the module created is already
        // freed.
        EXPECT_EQ(leftOver(), 2u);
    }
    EXPECT_EQ(leftOver(), 0u);
    // Zero outputs asked: slot 0 still comes back.
    EXPECT_EQ(call(0, "litter").size(), 1u);
    // The vector returned in the statement above was a temporary, so its one array is gone by now.
    EXPECT_EQ(leftOver(), 0u);
}

TEST_F(ModuleCall, ArraysCreatedOnWorkerThreadsAreFreed)
{
    {
        std::vector<ArrayPtr> out = call(1, "parallelLitter");
        EXPECT_EQ(calvora::readDoubles(out[0].get()), (std::vector<double>{64}));
        // The one array is the output. Those made on worker threads must have been freed although
        // the call returned on another thread.
        EXPECT_EQ(leftOver(), 1u);
    }
    EXPECT_EQ(leftOver(), 0u);
}

TEST_F(ModuleCall, ConcurrentCallsFreeOnlyTheirOwnArrays)
{
    // Iterations run on several threads, so successes are counted atomically and checked once
    // after the loop.
    std::atomic<int> good{0};
    tbb::parallel_for(0, 32, [&](int i) {
        // Calls made from worker threads at the same time, half of them
        // leaving arrays on their own workers: each call frees exactly what
        // it left, nothing of another call's.
        const char* command = i % 2 == 0 ? "litter" : "parallelLitter";
        std::vector<ArrayPtr> out = call(1, command);
        // Even numbers run "litter" and expect 7, odd ones run "parallelLitter" and expect 64: i =
        // 3 must give 64.
        if (qzGetScalar(out[0].get()) == (i % 2 == 0 ? 7 : 64)) ++good;
    });
    EXPECT_EQ(good.load(), 32);
    // The outputs belong to single iterations, so nothing may remain once the loop has ended.
    EXPECT_EQ(leftOver(), 0u);
}

TEST_F(ModuleCall, FailingCallFreesEverythingItCreated)
{
    const HostError e =
        expectHostError([&] { call(1, "litterThenFail"); }, CALVORA_TREEUTILS_PREFIX "sorvane:BadRowIndex");
    // The identifier alone would not show that the arguments survived the way out of the module,
    // so both numbers are checked.
    EXPECT_EQ(calvora_test::intArg(e, 0), 5);
    EXPECT_EQ(calvora_test::intArg(e, 1), 3);
    EXPECT_FALSE(e.message().empty());
    // A throwing call returns no outputs, so the count must be back at the baseline with nothing
    // released by the test.
    EXPECT_EQ(leftOver(), 0u);
}

TEST_F(ModuleCall, ErrorRaisedInsideParallelForEachReachesTheHost)
{
    const HostError e =
        expectHostError([&] { call(1, "parallelFail"); }, CALVORA_TREEUTILS_PREFIX "keldup:BadTreeArrays");
    // Three arguments of mixed kinds, text and number, must come through in their order.
    ASSERT_EQ(e.arguments().size(), 3u);
    EXPECT_EQ(calvora_test::stringArg(e, 0), "cutPoint");
    EXPECT_EQ(calvora_test::intArg(e, 1), 37);
    EXPECT_EQ(calvora_test::stringArg(e, 2), "the cut point is not a number");
    // The text is made from those arguments. Node 37 is not 0, so the "at node" part is present.
    EXPECT_EQ(e.message(), "Tree array cutPoint is not valid at node 37: the cut point is not a number.");
    EXPECT_EQ(leftOver(), 0u);
}

TEST_F(ModuleCall, InterruptPolledOnWorkerThreads)
{
    // An undisturbed run comes first, to show the normal result.
    EXPECT_EQ(calvora::readDoubles(call(1, "poll", {}).at(0).get()), (std::vector<double>{100}));
    // Set after the full run above, since that run would have used up the request. The poll
    // command has to poll at least 40 times for the next line to raise.
    calvora::requestInterruptAtPoll(40);
    EXPECT_THROW(call(1, "poll", {}), calvora::InterruptError);
    EXPECT_EQ(leftOver(), 0u);
    // The request is used up.
    EXPECT_EQ(calvora::readDoubles(call(1, "poll", {}).at(0).get()), (std::vector<double>{100}));
}

TEST_F(ModuleCall, ForeignExceptionsBecomeHostErrors)
{
    expectHostError([&] { call(1, "badAlloc"); }, "calvora:nomem");
    // The text of a standard exception is kept as the first argument of the host error.
    const HostError e = expectHostError([&] { call(1, "stdException"); }, "calvora:UnhandledException");
    EXPECT_EQ(calvora_test::stringArg(e, 0), "module gave up");
    // The module itself raises this one for a command it does not know, so this identifier in
    // another test may point to a misspelt command.
    expectHostError([&] { call(1, "noSuchCommand"); },
                    CALVORA_TREEUTILS_PREFIX "SplitCriteriaFactory:make:BadCriterion");
    EXPECT_EQ(leftOver(), 0u);
}

TEST_F(ModuleCall, OutputsThatAreNotTheModulesOwnAreRejected)
{
    // Handing back an input would free it twice; an element of a cell is
    // owned by that cell.
    expectHostError([&] { call(1, "returnInput"); }, "calvora:module:BadOutput");
    expectHostError([&] { call(1, "returnCellElement"); }, "calvora:module:BadOutput");
    // Refusing an output must not leak either: the cell and its element are freed with the rest of
    // the call.
    EXPECT_EQ(leftOver(), 0u);
}

TEST_F(ModuleCall, HostFunctionsCalledFromTheModule)
{
    // The registrations are not undone at the end of the test, so the names should stay distinct
    // from those used elsewhere.
    calvora::registerFunction("hostTwice", [](int, qzArray* plhs[], int, const qzArray* const prhs[]) {
        plhs[0] = qzCreateDoubleScalar(2 * qzGetScalar(prhs[0]));
    });
    // A host function that calls the module again: nested calls.
    calvora::registerFunction("hostNested", [](int, qzArray* plhs[], int, const qzArray* const[]) {
        // The command array is owned here for the length of the inner call, which just borrows it.
        ArrayPtr command = calvora::makeString("litter");
        std::vector<ArrayPtr> out = calvora::Module("calvora_testmodule").call(1, {command.get()});
        // release hands the output on to the outer call. Without it the vector would free the
        // array on return and leave a dangling pointer in the slot.
        plhs[0] = out[0].release();
    });
    calvora::registerFunction("hostFailing", [](int, qzArray*[], int, const qzArray* const[]) {
        throw HostError("test:hostFailing", "the user function failed", {std::string("detail")});
    });

    EXPECT_EQ(calvora::readDoubles(call(1, "callHost",
                                        [] {
                                            // The lambda runs at once and returns the owning
                                            // vector: the function name first, then its argument.
                                            // 21 doubled by hostTwice gives 42.
                                            std::vector<ArrayPtr> v;
                                            v.push_back(calvora::makeString("hostTwice"));
                                            v.push_back(calvora::makeDoubleScalar(21));
                                            return v;
                                        }())[0]
                                       .get()),
              (std::vector<double>{42}));
    EXPECT_EQ(leftOver(), 0u);

    std::vector<ArrayPtr> nestedIn;
    nestedIn.push_back(calvora::makeString("hostNested"));
    // The 7 comes from the inner "litter" call and passes through the host function and the outer
    // module call unchanged.
    EXPECT_EQ(calvora::readDoubles(call(1, "callHost", std::move(nestedIn))[0].get()), (std::vector<double>{7}));
    EXPECT_EQ(leftOver(), 0u);

    std::vector<ArrayPtr> missing;
    missing.push_back(calvora::makeString("hostMissing"));
    // The lookup fails while the module is running, and the error must pass through it to the
    // outer caller.
    expectHostError([&] { call(1, "callHost", std::move(missing)); }, "calvora:UndefinedFunction");

    // Created here so that it records the text of the failing call and nothing from the calls
    // above.
    calvora::OutputCapture capture;
    std::vector<ArrayPtr> failing;
    failing.push_back(calvora::makeString("hostFailing"));
    // The module traps the error, prints a line and raises it again; identifier and argument must
    // be the ones the host function gave.
    const HostError e = expectHostError([&] { call(1, "trapAndRethrow", std::move(failing)); }, "test:hostFailing");
    EXPECT_EQ(calvora_test::stringArg(e, 0), "detail");
    EXPECT_EQ(capture.text(), "trapped hostFailing\n");
    // The caught error is still in scope here, so holding a HostError does not keep an array
    // alive.
    EXPECT_EQ(leftOver(), 0u);
}

TEST_F(ModuleCall, PrintsToTheHostSink)
{
    calvora::OutputCapture capture;
    // No outputs are asked for; the printed text is the whole result.
    call(0, "print");
    EXPECT_EQ(capture.text(), "n=1 0.5\n");
}

TEST_F(ModuleCall, BadModulesAndInputs)
{
    // The constructor already fails, so a module that cannot be found is noticed before any call.
    expectHostError([] { calvora::Module("no_such_module_here"); }, "calvora:module:NotFound");
    // A name that steps out of the module directory gives the same error as a missing module.
    expectHostError([] { calvora::Module("../escape"); }, "calvora:module:NotFound");
    // Opened outside the checks below, so that a failure to load is not mistaken for one of the
    // expected errors.
    const calvora::Module m("calvora_testmodule");
    // The input list has one null entry; it is not an empty list.
    expectHostError([&] { m.call(1, {nullptr}); }, "calvora:array:InvalidArray");
    expectHostError([&] { m.call(-1, {}); }, "calvora:BadArgument");
}

} // namespace
