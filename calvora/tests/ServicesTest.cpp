/*
 * Tests the host services used by numerical code: printed text, interrupt polling, random streams
 * with their handles, and functions called by name. Much of the state is shared between tests,
 * namely the pending interrupt, the poll counter, the default stream, the function registry and
 * the live array count. The tests therefore clear or reseed what they use, register their
 * functions again, or compare counts with a value taken at the start. The function tests also fix
 * ownership: a caller owns the results and trapped errors it receives and keeps its own arguments,
 * whether the call succeeds or fails.
 */
#include "TestSupport.h"

#include "calvora/host_api.h"
#include "calvora/interrupt.h"
#include "calvora/io.h"
#include "calvora/kiv.h"
#include "calvora/randstream.h"

#include <tbb/parallel_for.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

using calvora::ArrayPtr;
using calvora::HostError;
using calvora_test::expectHostError;

namespace {

// ---- Printed text ----

TEST(Output, CaptureKeepsCallOrderAcrossPrintfAndUout)
{
    calvora::OutputCapture capture;
    kivPrintf("%i:%g;", 3, 0.25);
    // The stream takes narrow and wide text alike, and the wide part arrives as UTF-8: U+00E9
    // becomes C3 A9.
    services::io::uout() << "narrow;" << std::wstring(L"wide \u00E9;");
    kivPrintf("%s\n", "end");
    // The order holds across both ways of printing, so text from one may not wait in a buffer
    // while the other goes ahead.
    EXPECT_EQ(capture.text(), "3:0.25;narrow;wide \xC3\xA9;end\n");
}

// Captures nest: text goes to the one opened last, and the one around it takes over again when
// that ends.
TEST(Output, InnermostCaptureGetsTheText)
{
    calvora::OutputCapture outer;
    kivPrintf("a");
    {
        calvora::OutputCapture inner;
        kivPrintf("b");
        // The inner text is not passed on to the outer capture, which is why the outer one ends
        // with "ac".
        EXPECT_EQ(inner.text(), "b");
    }
    kivPrintf("c");
    EXPECT_EQ(outer.text(), "ac");
}

TEST(Output, LongAndConcurrentText)
{
    calvora::OutputCapture capture;
    // Long enough to overrun a small fixed formatting buffer. The return value counts the
    // characters: 10000 plus the bar makes 10001.
    const std::string big(10000, 'x');
    EXPECT_EQ(kivPrintf("%s|", big.c_str()), 10001);
    EXPECT_EQ(capture.text(), big + "|");

    // From here on this is the innermost capture, although the first one is still alive.
    calvora::OutputCapture lines;
    // Text printed on worker threads must land in a capture that was opened on the test's own
    // thread.
    tbb::parallel_for(0, 200, [](int i) { kivPrintf("line %03d\n", i); });
    const std::string text = lines.text();
    EXPECT_EQ(text.size(), 200u * 9u);
    for (int i = 0; i < 200; ++i) {
        char expect[16];
        std::snprintf(expect, sizeof expect, "line %03d\n", i);
        // The order of the threads is not fixed, so the check is that each line is present in one
        // piece, wherever it stands.
        EXPECT_NE(text.find(expect), std::string::npos);
    }
}

// ---- Interrupts ----

TEST(Interrupt, RaisedOnceAtTheNthPoll)
{
    calvora::clearInterrupt();
    // The poll counter is shared and is not reset here, so the test works with the difference.
    const std::uint64_t before = calvora::interruptPollCount();
    // Polls are counted from the request on: two pass quietly and the third raises.
    calvora::requestInterruptAtPoll(3);
    utInterruptState::ThrowIfInterruptPending();
    utInterruptState::ThrowIfInterruptPending();
    // Caught by hand, not with EXPECT_THROW, so that the identifier and the message can be read.
    try {
        utInterruptState::ThrowIfInterruptPending();
        ADD_FAILURE() << "third poll did not raise";
    } catch (const calvora::InterruptError& e) {
        EXPECT_EQ(e.identifier(), "calvora:interrupt");
        EXPECT_EQ(e.message(), "Operation terminated by user.");
    }
    utInterruptState::ThrowIfInterruptPending(); // cleared by the raise
    // Two quiet polls, the one that raised and the one after it: a poll that raises is counted as
    // well.
    EXPECT_EQ(calvora::interruptPollCount() - before, 4u);

    // Without a number the request strikes at the very next poll.
    calvora::requestInterrupt();
    EXPECT_THROW(utInterruptState::ThrowIfInterruptPending(), calvora::InterruptError);
    // A request can be withdrawn before it is seen. Were it still pending, the poll below would
    // throw and fail the test.
    calvora::requestInterrupt();
    calvora::clearInterrupt();
    utInterruptState::ThrowIfInterruptPending();
    // Polls are numbered from 1, so 0 is refused at the request itself.
    expectHostError([] { calvora::requestInterruptAtPoll(0); }, "calvora:BadArgument");
}

TEST(Interrupt, PolledFromWorkerThreadsRaisesExactlyOnce)
{
    calvora::clearInterrupt();
    const std::uint64_t before = calvora::interruptPollCount();
    // The 150th poll raises on whichever thread happens to make it.
    calvora::requestInterruptAtPoll(150);
    std::atomic<int> raised{0};
    tbb::parallel_for(0, 1000, [&raised](int) {
        // The error is caught inside the iteration. If it escaped, the loop would be cancelled and
        // the total of 1000 polls below would not be reached.
        try {
            utInterruptState::ThrowIfInterruptPending();
        } catch (const calvora::InterruptError&) {
            ++raised;
        }
    });
    EXPECT_EQ(raised.load(), 1);
    EXPECT_EQ(calvora::interruptPollCount() - before, 1000u);
}

// ---- Random streams ----

std::vector<double> draw(randstream& s, unsigned k, double n)
{
    // With k = 0 the vector is empty and its data pointer may be null, so a draw of nothing must
    // not write through it.
    std::vector<double> out(k);
    s.randkpermFcn(out.data(), k, n);
    return out;
}

TEST(RandStream, DistinctWholeNumbersInRange)
{
    struct Case {
        unsigned k;
        double n;
    };
    // The pairs cover k equal to n, empty draws, a dense draw (700 of 1000), sparse ones from a
    // huge range, and 2^53 - 1, the largest n the stream takes.
    const Case cases[] = {{5, 10}, {10, 10}, {1, 1}, {0, 10}, {0, 0}, {700, 1000}, {30, 1e12}, {4, 9007199254740991.0}};
    // One stream serves all cases, so the numbers drawn depend on the order of the cases. The
    // checks hold for any draw.
    randstream s(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.k) + " of " + std::to_string(c.n));
        const std::vector<double> v = draw(s, c.k, c.n);
        // A set drops duplicates, so a size equal to k shows that the numbers are distinct.
        const std::set<double> distinct(v.begin(), v.end());
        EXPECT_EQ(distinct.size(), c.k);
        for (double x : v) {
            // The numbers are stored as doubles but must be whole, and they run from 1 to n, not
            // from 0.
            EXPECT_EQ(x, std::floor(x));
            EXPECT_GE(x, 1.0);
            EXPECT_LE(x, c.n);
        }
    }
    // All of 1..n when k = n.
    const std::vector<double> all = draw(s, 6, 6);
    EXPECT_EQ(std::set<double>(all.begin(), all.end()), (std::set<double>{1, 2, 3, 4, 5, 6}));
}

TEST(RandStream, SameSeedSameDrawOtherSeedOtherDraw)
{
    // One small and one very large range, so that reproducibility is checked for dense and sparse
    // draws.
    for (double n : {50.0, 1e9}) {
        SCOPED_TRACE(n);
        randstream a(7), b(7), c(8);
        const std::vector<double> first = draw(a, 20, n);
        EXPECT_EQ(first, draw(b, 20, n));
        // The seeds are fixed, so this comparison has the same outcome on every run.
        EXPECT_NE(first, draw(c, 20, n));
        EXPECT_NE(first, draw(a, 20, n)); // the stream moves on
        // Reseeding takes the stream back to the start of its sequence, although it has already
        // made two draws.
        a.reseed(7);
        EXPECT_EQ(first, draw(a, 20, n));
    }
}

TEST(RandStream, BadKOrNIsAHostError)
{
    randstream s(1);
    double out[4];
    // Four distinct numbers cannot be drawn from three.
    expectHostError([&] { s.randkpermFcn(out, 4, 3); }, "calvora:randstream:BadK");
    expectHostError([&] { s.randkpermFcn(out, 1, 2.5); }, "calvora:randstream:BadN");
    expectHostError([&] { s.randkpermFcn(out, 1, -1); }, "calvora:randstream:BadN");
    // This is 2^53. Just above it doubles lie 2 apart, so 2^53 + 1 has no double of its own.
    expectHostError([&] { s.randkpermFcn(out, 1, 9007199254740992.0); }, "calvora:randstream:BadN");
    // NaN makes ordered comparisons false, so a test such as n < 0 alone would let it pass.
    expectHostError([&] { s.randkpermFcn(out, 1, std::nan("")); }, "calvora:randstream:BadN");
    expectHostError([&] { s.nextBelow(0); }, "calvora:randstream:BadBound");
}

TEST(RandStream, NextBelowStaysInRangeAndReachesEveryValue)
{
    randstream s(3);
    std::vector<int> seen(5, 0);
    for (int i = 0; i < 2000; ++i) {
        const std::uint64_t v = s.nextBelow(5);
        // An ASSERT, because the value is the index used on the next line and must not go past the
        // five counters.
        ASSERT_LT(v, 5u);
        ++seen[v];
    }
    // 2000 draws over 5 values average 400 each. The limit of 300 leaves room for chance, and the
    // fixed seed makes the result repeatable.
    for (int count : seen) EXPECT_GT(count, 300);
    EXPECT_EQ(s.nextBelow(1), 0u);
}

std::uint64_t streamId(const qzArray* object)
{
    // The property comes back as an array that this function owns and frees.
    ArrayPtr prop(qzGetProperty(object, 0, "StreamID"));
    EXPECT_EQ(qzGetClassID(prop.get()), qzUINT64_CLASS);
    std::uint64_t id = 0;
    // Copying the bytes reads the 64-bit id from the untyped data without casting the pointer.
    std::memcpy(&id, qzGetData(prop.get()), sizeof id);
    return id;
}

TEST(RandStream, DeletedStreamRaisesNullResource)
{
    using jnutil::contextmgr::NullResourceException;
    using jnutil::contextmgr::ResourceHandle;
    ArrayPtr object = calvora::createStream(5);
    const std::uint64_t id = streamId(object.get());
    // 0 is kept free as an id that names no stream, which the lookup of 0 further down relies on.
    EXPECT_NE(id, 0u);
    // The handle is tied to the registry entry and not to the stream itself, which lets it notice
    // a later deletion.
    ResourceHandle<randstream> handle(&knownRandstreams, knownRandstreams.find(id));
    randstream reference(5);
    // A separate stream with the same seed gives the same first number, so the handle really
    // reaches the stream created with seed 5.
    EXPECT_EQ(handle->nextBelow(1000000), reference.nextBelow(1000000));

    calvora::deleteStream(object.get());
    // Looking up a deleted id is not an error in itself: it gives null, and the exception comes
    // when a handle is used.
    EXPECT_EQ(knownRandstreams.deref(knownRandstreams.find(id)), nullptr);
    try {
        // The handle was made before the deletion and must still raise, not reach freed memory.
        handle->nextBelow(2);
        ADD_FAILURE() << "deleted stream was used";
    } catch (const NullResourceException& e) {
        EXPECT_EQ(e.identifier(), "calvora:contextmgr:NullResource");
    }
    // A handle that was tied to nothing fails in the same way as one whose stream is gone.
    EXPECT_THROW(ResourceHandle<randstream>().get(), NullResourceException);
    EXPECT_EQ(knownRandstreams.deref(knownRandstreams.find(0)), nullptr);
    // The host object outlives its stream, so a second deletion is possible and is reported. An
    // array that is no stream object gets a different identifier.
    expectHostError([&] { calvora::deleteStream(object.get()); }, "calvora:randstream:NoSuchStream");
    expectHostError([] { calvora::deleteStream(calvora::makeDoubleScalar(1).get()); },
                    "calvora:randstream:BadStreamObject");

    // Ids are never reused.
    ArrayPtr next = calvora::createStream(5);
    // A larger id, not just a different one: an old object can therefore not come to mean a new
    // stream.
    EXPECT_GT(streamId(next.get()), id);
    calvora::deleteStream(next.get());
}

TEST(RandStream, DefaultStreamFollowsItsSeed)
{
    calvora::seedDefaultStream(99);
    randstream reference(99);
    const std::vector<double> expected = draw(reference, 5, 40);
    EXPECT_EQ(draw(*jwGetDefaultStream(), 5, 40), expected);
    // The draw above moved the stream on, so it is seeded again before the same numbers can be
    // expected. The two draws reach the stream in different ways, through the handle's dereference
    // and through get.
    calvora::seedDefaultStream(99);
    EXPECT_EQ(draw(*jwGetDefaultStream().get(), 5, 40), expected);
}

// ---- Host functions ----

void registerTestFunctions()
{
    // Several tests run these registrations, so registering a name again has to work. It also
    // brings back "twice" after a test has removed it.
    calvora::registerFunction("twice", [](int, qzArray* plhs[], int, const qzArray* const prhs[]) {
        plhs[0] = qzCreateDoubleScalar(2 * qzGetScalar(prhs[0]));
    });
    calvora::registerFunction("failing", [](int, qzArray* plhs[], int, const qzArray* const[]) {
        plhs[0] = qzCreateDoubleScalar(1); // produced, then the failure
        throw HostError("test:failing", "it failed", {std::int64_t(3), std::string("why")});
    });
    // Fills one slot whatever number was asked for, so a request for two results comes up short.
    calvora::registerFunction("oneOfTwo", [](int, qzArray* plhs[], int, const qzArray* const[]) {
        plhs[0] = qzCreateDoubleScalar(1);
    });
    calvora::registerFunction("quadruple", [](int, qzArray* plhs[], int, const qzArray* const prhs[]) {
        // Calls the host again from inside a host function.
        ArrayPtr arg(qzCreateDoubleScalar(qzGetScalar(prhs[0])));
        qzArray* in = arg.get();
        // The result in between belongs to this function and is destroyed below, while the second
        // call writes straight into the caller's slot. An input of 5 becomes 10 and then 20.
        qzArray* mid = nullptr;
        kivCallCalvora(1, &mid, 1, &in, "twice");
        kivCallCalvora(1, plhs, 1, &mid, "twice");
        qzDestroyArray(mid);
    });
    // Throws something other than a HostError, so the host has to translate it.
    calvora::registerFunction("stdFailure", [](int, qzArray*[], int, const qzArray* const[]) {
        throw std::logic_error("plain failure");
    });
    calvora::registerFunction("interrupted",
                              [](int, qzArray*[], int, const qzArray* const[]) { throw calvora::InterruptError(); });
}

TEST(HostFunctions, SuccessfulAndNestedCalls)
{
    registerTestFunctions();
    ArrayPtr x = calvora::makeDoubleScalar(5);
    qzArray* arg = x.get();
    qzArray* result = nullptr;
    // The trapping call returns the error, so null means success.
    EXPECT_EQ(kivCallCalvoraWithTrap(1, &result, 1, &arg, "twice"), nullptr);
    // The temporary ArrayPtr takes the result over and frees it at the end of the statement, which
    // leaves the variable free for the next call.
    EXPECT_EQ(calvora::readDoubles(ArrayPtr(result).get()), (std::vector<double>{10}));
    EXPECT_EQ(kivCallCalvora(1, &result, 1, &arg, "quadruple"), 0);
    EXPECT_EQ(calvora::readDoubles(ArrayPtr(result).get()), (std::vector<double>{20}));
}

TEST(HostFunctions, TrappedFailureAndItsReRaise)
{
    registerTestFunctions();
    const std::size_t start = calvora::liveArrayCount();
    // A made-up address that is compared but not dereferenced. It differs from null, so a slot
    // that was cleared would be noticed as well.
    qzArray* sentinel = reinterpret_cast<qzArray*>(0x10);
    qzArray* result = sentinel;
    // The trapped error is itself an array, and the caller has to free it.
    ArrayPtr error(kivCallCalvoraWithTrap(1, &result, 0, nullptr, "failing"));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(result, sentinel); // untouched
    EXPECT_EQ(qzGetClassID(error.get()), qzERROR_CLASS);
    EXPECT_EQ(error->get_class_id(), qzERROR_CLASS);
    // The one extra array is the error. The number the function had put in its slot before failing
    // is gone.
    EXPECT_EQ(calvora::liveArrayCount(), start + 1); // its result was freed

    qzArray* raw = error.get();
    // The function name "throw" raises the error held in its argument, with identifier, message
    // and arguments unchanged.
    const HostError e = expectHostError([&] { kivCallCalvora(0, nullptr, 1, &raw, "throw"); }, "test:failing");
    EXPECT_EQ(e.message(), "it failed");
    ASSERT_EQ(e.arguments().size(), 2u);
    EXPECT_EQ(calvora_test::intArg(e, 0), 3);
    EXPECT_EQ(calvora_test::stringArg(e, 1), "why");
    EXPECT_EQ(qzGetClassID(error.get()), qzERROR_CLASS); // still the caller's

    // The error re-raised keeps its kind.
    ArrayPtr interrupted(kivCallCalvoraWithTrap(0, nullptr, 0, nullptr, "interrupted"));
    raw = interrupted.get();
    // The interrupt must come back as its own type, so that code catching InterruptError still
    // sees it after a trap.
    EXPECT_THROW(kivCallCalvora(0, nullptr, 1, &raw, "throw"), calvora::InterruptError);
    // Both errors count as live arrays and must go before the final comparison.
    error.reset();
    interrupted.reset();
    EXPECT_EQ(calvora::liveArrayCount(), start);
}

TEST(HostFunctions, FailuresOfTheCall)
{
    registerTestFunctions();
    const std::size_t start = calvora::liveArrayCount();
    qzArray* results[2] = {nullptr, nullptr};
    // Fewer results than asked for: a failure, and the one it gave is freed.
    const HostError few =
        expectHostError([&] { kivCallCalvora(2, results, 0, nullptr, "oneOfTwo"); }, "calvora:TooManyOutputs");
    // The function did fill its first slot, but results are handed over when the whole call
    // succeeds and not before.
    EXPECT_EQ(results[0], nullptr);
    EXPECT_EQ(calvora::liveArrayCount(), start);
    // The error says how many results were asked for and how many came: 2 and 1.
    EXPECT_EQ(calvora_test::intArg(few, 1), 2);
    EXPECT_EQ(calvora_test::intArg(few, 2), 1);

    expectHostError([&] { kivCallCalvora(1, results, 0, nullptr, "noSuchFunction"); }, "calvora:UndefinedFunction");
    const HostError plain =
        expectHostError([&] { kivCallCalvora(0, results, 0, nullptr, "stdFailure"); }, "calvora:UnhandledException");
    EXPECT_EQ(calvora_test::stringArg(plain, 0), "plain failure");
    // A number is no error to raise, so "throw" refuses it.
    ArrayPtr notError = calvora::makeDoubleScalar(1);
    qzArray* raw = notError.get();
    expectHostError([&] { kivCallCalvora(0, nullptr, 1, &raw, "throw"); }, "calvora:BadArgument");
    // Removing a name makes later calls fail as if it had not been registered. Tests that need it
    // must register it again.
    calvora::unregisterFunction("twice");
    expectHostError([&] { kivCallCalvora(1, results, 1, &raw, "twice"); }, "calvora:UndefinedFunction");
    notError.reset();
    EXPECT_EQ(calvora::liveArrayCount(), start);
}

// The arguments of a call stay the caller's: the function may neither
// destroy them nor hand them to a cell, and a failed call does not free an
// argument the function put into its result slot. After the call the caller
// destroys them as usual.
TEST(HostFunctions, ArgumentsBelongToTheCaller)
{
    registerTestFunctions();
    // The const_cast gets past the compiler, so the check has to happen at run time. The destroy
    // call raises, and the line after it is not reached.
    calvora::registerFunction("destroysArgument", [](int, qzArray* plhs[], int, const qzArray* const prhs[]) {
        qzDestroyArray(const_cast<qzArray*>(prhs[0]));
        plhs[0] = qzCreateDoubleScalar(1);
    });
    // A cell owns its elements, so storing the argument would give it two owners. The ArrayPtr
    // frees the new cell when the store raises.
    calvora::registerFunction("storesArgument", [](int, qzArray* plhs[], int, const qzArray* const prhs[]) {
        ArrayPtr cell(qzCreateCellMatrix(1, 1));
        qzSetCell(cell.get(), 0, const_cast<qzArray*>(prhs[0]));
        plhs[0] = cell.release();
    });
    // Here the failure is the function's own. The clean-up of its result slot must recognise the
    // argument and leave it alone.
    calvora::registerFunction("echoThenFail", [](int, qzArray* plhs[], int, const qzArray* const prhs[]) {
        plhs[0] = const_cast<qzArray*>(prhs[0]);
        throw HostError("test:failing", "it failed");
    });
    calvora::registerFunction("lendsOn", [](int nlhs, qzArray* plhs[], int, const qzArray* const prhs[]) {
        // A nested call with the same argument: still lent after it returns.
        qzArray* arg = const_cast<qzArray*>(prhs[0]);
        // The inner call fails and is trapped, then its error is raised again, so the outer caller
        // sees the identifier from the inner level.
        ArrayPtr error(kivCallCalvoraWithTrap(nlhs, plhs, 1, &arg, "destroysArgument"));
        if (error) {
            qzArray* raw = error.get();
            kivCallCalvora(0, nullptr, 1, &raw, "throw");
        }
    });
    const std::size_t start = calvora::liveArrayCount();
    for (const char* function : {"destroysArgument", "storesArgument", "echoThenFail", "lendsOn"}) {
        SCOPED_TRACE(function);
        qzArray* arg = qzCreateDoubleScalar(5);
        qzArray* result = nullptr;
        // "echoThenFail" keeps its own error, while the others must report the lent argument. One
        // side is a std::string so that the text is compared and not two addresses.
        const HostError e =
            expectHostError([&] { kivCallCalvora(1, &result, 1, &arg, function); },
                            function == std::string("echoThenFail") ? "test:failing" : "calvora:array:LentArgument");
        EXPECT_EQ(result, nullptr);
        // Reading the value shows that the argument is still alive and unchanged after the failed
        // call.
        EXPECT_EQ(qzGetScalar(arg), 5.0);
        // The loan ended with the call, so the caller may destroy the array now, and the count
        // returns to its start in each round.
        qzDestroyArray(arg);
        EXPECT_EQ(calvora::liveArrayCount(), start);
    }
    // Outside a call the same array may be destroyed.
    qzArray* arg = qzCreateDoubleScalar(5);
    qzArray* result = nullptr;
    ArrayPtr error(kivCallCalvoraWithTrap(1, &result, 1, &arg, "twice"));
    EXPECT_EQ(error, nullptr);
    qzDestroyArray(arg);
    qzDestroyArray(result);
    EXPECT_EQ(calvora::liveArrayCount(), start);
    // Removes the functions added by this test; the common ones stay registered.
    for (const char* function : {"destroysArgument", "storesArgument", "echoThenFail", "lendsOn"})
        calvora::unregisterFunction(function);
}

} // namespace
