// Fuzz target of the sorvane module: one growing request per input, called
// through the stand-in host as a host program calls it. A host error is an
// answer; a crash, a sanitizer report, std::terminate, a leaked host array,
// an error that is not the module's own, or a tree that fails TreeCheck is
// a finding.
#include "engine/SorvaneInput.h"
#include "engine/SorvaneOutput.h"

#include "ByteReader.h"
#include "FuzzHost.h"
#include "FuzzReport.h"
#include "FuzzSettings.h"
#include "HostFunctionScript.h"
#include "LiveArrayCheck.h"
#include "SameArrays.h"
#include "SorvaneCase.h"
#include "TreeCheck.h"

#include "calvora/host_api.h"

#include <tbb/global_control.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace zezirodatree::fuzz;
namespace sorvane = zezirodatree::sorvane;

// Host errors a request may end with: the module's own, and those of the
// host services the request itself put wrong (a stream object that is no
// stream, a criterion function that fails or does not exist, an interrupt).
void judgeError(const SorvaneCase& c, const calvora::HostError& e)
{
    const std::string& id = e.identifier();
    if (isTreeutilsError(e)) return;
    if (id == "calvora:interrupt" && c.interruptAtPoll > 0) return;
    const bool badStream = c.streamForm != SorvaneCase::noStream && c.streamForm != SorvaneCase::liveStream;
    if (badStream && (id == "calvora:contextmgr:NullResource" || startsWith(id, "calvora:randstream:"))) return;
    // More predictors to sample than there are: no stream is obtained, and
    // the first node that samples fails on the empty handle, as designed.
    if (id == "calvora:contextmgr:NullResource" && c.samplesMoreThanThereAre()) return;
    if (c.custom()) {
        // The host refuses a function that destroys its caller's argument.
        if (id == "calvora:UndefinedFunction" || id == "calvora:TooManyOutputs" || id == "calvora:array:LentArgument" ||
            id == HostFunctionScript::errorIdentifier)
            return;
        if (id == "calvora:UnhandledException" &&
            e.message().find(HostFunctionScript::exceptionText) != std::string::npos)
            return;
    }
    finding("sorvane ended with an error that is not an answer to its input: " + e.identifier(), e.message());
}

// A regression whose rows share a power of two as weight, grown as a single
// node: the same rows with unit weights must not split either (only the
// sums differ, each by that exact factor).
void checkNotLeftUnsplit(const SorvaneCase& c, const std::vector<calvora::ArrayPtr>& out)
{
    if (!c.regression() || c.interruptAtPoll > 0 || !c.sharesPowerOfTwoWeight()) return;
    if (qzGetNumberOfElements(out[sorvane::outCutVar].get()) != 1) return;
    const SorvaneCase unit = c.withUnitWeights();
    std::vector<calvora::ArrayPtr> storage;
    const std::vector<const qzArray*> in = unit.inputs(storage);
    std::vector<calvora::ArrayPtr> again;
    bool answered = true;
    try {
        again = FuzzHost::sorvane().call(unit.nlhs, in);
    } catch (const calvora::HostError&) {
        answered = false; // nothing to compare with
    }
    if (unit.nrhs >= 16 && unit.streamForm == SorvaneCase::liveStream) calvora::deleteStream(in[sorvane::inStream]);
    if (!answered) return;
    if (qzGetNumberOfElements(again[sorvane::outCutVar].get()) > 1)
        finding("sorvane left a regression of rows weighing one power of two each unsplit, which unit weights split");
}

void checkTree(const SorvaneCase& c, const std::vector<calvora::ArrayPtr>& out, const std::vector<const qzArray*>& in)
{
    const FuzzSettings& settings = FuzzSettings::get();
    const TreeCheck tree(out, c.nPred);
    if (tree.hasStructure()) tree.structure();
    if (settings.nanCheck) {
        const std::string bad = tree.firstNonFinite();
        if (!bad.empty()) {
            const std::string cause = c.knownNonFiniteCause();
            if (cause.empty()) {
                const std::string hint = c.likelyOverflow();
                finding("sorvane returned a tree with NaN or infinite values as a success" +
                            (hint.empty() ? std::string() : " (no known cause; the input has " + hint + ")"),
                        bad);
            }
            if (!settings.skipKnown) knownFault("NaN tree from " + cause, "sorvane returned a tree with " + bad);
        }
    }
    std::vector<unsigned> rows;
    if (settings.roundTrip && tree.hasAll() && c.validRows(rows))
        tree.roundTrip(in[sorvane::inX], in[sorvane::inIsCategorical], rows);
    if (tree.hasStructure()) checkNotLeftUnsplit(c, out);
}

// The same request again, on one thread: the tree must be the same, bit for
// bit (a difference is uninitialised memory or a race).
void checkRepeatable(const SorvaneCase& c, const std::vector<calvora::ArrayPtr>& out,
                     const std::vector<const qzArray*>& in)
{
    if (!c.samplesNoPredictors()) return;
    HostFunctionScript::arm(c.parentPlan, c.kidsPlan);
    std::vector<calvora::ArrayPtr> again;
    {
        const tbb::global_control oneThread(tbb::global_control::max_allowed_parallelism, 1);
        try {
            again = FuzzHost::sorvane().call(c.nlhs, in);
        } catch (const calvora::HostError& e) {
            finding("sorvane failed on one thread where it grew a tree on more", describe(e));
        }
    }
    if (again.size() != out.size()) finding("sorvane returned another number of outputs on one thread");
    for (std::size_t k = 0; k < out.size(); ++k) {
        const std::string d = firstDifference(out[k].get(), again[k].get(), "output " + std::to_string(k + 1));
        if (!d.empty()) finding("sorvane grew another tree from the same input on one thread", d);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzHost::start();
    HostFunctionScript::install();
    return 0;
}

namespace {

int runInput(const std::uint8_t* data, std::size_t size)
{
    // A finding kept in the middle of the last input may have left these set.
    calvora::clearInterrupt();
    calvora::takeWarnings();
    const FuzzSettings& settings = FuzzSettings::get();
    ByteReader reader(data, size);
    const SorvaneCase c = SorvaneCase::decode(reader);
    if (settings.describe) std::fputs(c.describe().c_str(), stderr);
    // A criterion function that hands back or destroys its own argument
    // makes the module destroy an array twice (known, being mended).
    const bool knownAbort =
        c.custom() && (HostFunctionScript::isKnownAbort(c.parentPlan) || HostFunctionScript::isKnownAbort(c.kidsPlan));
    if (knownAbort && settings.skipKnown) return -1;

    const LiveArrayCheck live;
    {
        std::vector<calvora::ArrayPtr> storage;
        std::vector<const qzArray*> in;
        try {
            in = c.inputs(storage);
        } catch (const calvora::HostError&) {
            return -1; // a criterion name that is no UTF-8 text cannot even be made
        }
        HostFunctionScript::arm(c.parentPlan, c.kidsPlan);
        std::vector<calvora::ArrayPtr> out;
        bool grown = false;
        {
            const calvora::OutputCapture traces;
            if (c.interruptAtPoll > 0) calvora::requestInterruptAtPoll(c.interruptAtPoll);
            try {
                out = FuzzHost::sorvane().call(c.nlhs, in);
                grown = true;
            } catch (const calvora::HostError& e) {
                calvora::clearInterrupt();
                if (settings.describe) std::fprintf(stderr, "  -> %s\n", describe(e).c_str());
                judgeError(c, e);
            } catch (const std::exception& e) {
                finding(std::string("the host call of sorvane threw a std::exception that is no host error: ") +
                        e.what());
            } catch (...) {
                finding("the host call of sorvane threw something that is no std::exception");
            }
            calvora::clearInterrupt();
            if (grown && settings.describe)
                std::fprintf(stderr, "  -> a tree of %zu nodes\n",
                             out.empty() || out[sorvane::outChildren] == nullptr
                                 ? std::size_t(0)
                                 : qzGetN(out[sorvane::outChildren].get()));
            if (grown) {
                try {
                    checkTree(c, out, in);
                    if (settings.repeat) checkRepeatable(c, out, in);
                } catch (const calvora::HostError& e) {
                    finding("sorvane's tree arrays cannot be read as tree arrays: " + describe(e));
                }
            }
        }
        calvora::takeWarnings();
        if (c.nrhs >= 16 && c.streamForm == SorvaneCase::liveStream) calvora::deleteStream(in[sorvane::inStream]);
    }
    live.verify("by a sorvane call");
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FindingLog::run(data, size, runInput);
}
