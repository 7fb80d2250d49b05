// Fuzz target of the keldup module: real trees grown by sorvane at start-up,
// mutated by each input, route rows through the stand-in host. Every call
// either routes (node numbers 1..M for every row and subtree) or raises
// keldup:BadTreeArrays / keldup:BadInputClass; anything else, and a leaked
// host array, is a finding.
#include "ByteReader.h"
#include "FuzzHost.h"
#include "FuzzReport.h"
#include "FuzzSettings.h"
#include "GrownTrees.h"
#include "KeldupCase.h"
#include "LiveArrayCheck.h"

#include "calvora/host_api.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace zezirodatree::fuzz;

// Each input becomes one keldup call, and its outcome goes to one of two judges: judgeError() for
// a host error, checkRouting() for a normal return. runInput() makes the call and sorts the
// outcomes, with FindingLog::run() wrapped around it. The host and the trees have to be ready
// before the first input, which LLVMFuzzerInitialize() sees to.
const std::string keldupPrefix = std::string(CALVORA_TREEUTILS_PREFIX) + "keldup:";

void judgeError(const KeldupCase& c, const calvora::HostError& e)
{
    const std::string& id = e.identifier();
    if (id == keldupPrefix + "BadTreeArrays" || id == keldupPrefix + "BadInputClass") return;
    // A complaint about argument counts is accepted only when the case really has such a count:
    // with 13 inputs, BadNumberOfInputArgs is a finding.
    if (c.nrhs() != 13 && id == keldupPrefix + "BadNumberOfInputArgs") return;
    if (c.nlhs() > 1 && id == keldupPrefix + "BadNumberOfOutputArgs") return;
    finding("keldup ended with an error that is not an answer to its input: " + e.identifier(), e.message());
}

void checkRouting(const KeldupCase& c, const std::vector<const qzArray*>& in, const std::vector<calvora::ArrayPtr>& out)
{
    if (c.nlhs() < 1) {
        // With nlhs 0 the result vector must still have its first slot, and that slot must be
        // null.
        if (out.empty() || out[0] != nullptr) finding("keldup returned an output that nobody asked for");
        return;
    }
    const qzArray* nodes = out.at(0).get();
    if (nodes == nullptr) finding("keldup succeeded without an output");
    const std::size_t nObs = qzGetM(in[zezirodatree::inX]);
    // One output column per requested pruning level: 5 rows and 3 levels must give a 5 x 3 matrix.
    const std::size_t nSubtrees = qzGetNumberOfElements(in[zezirodatree::inSubtreePruneLevels]);
    const std::vector<std::size_t> dims = calvora::dimensionsOf(nodes);
    if (qzGetClassID(nodes) != qzDOUBLE_CLASS || dims.size() != 2 || dims[0] != nObs || dims[1] != nSubtrees)
        finding("keldup's output is not an N x S double matrix");
    // The children matrix has one column per node, so its column count is the highest valid node
    // number.
    const double m = static_cast<double>(qzGetN(in[zezirodatree::inChildren]));
    for (double v : calvora::readDoubles(nodes))
        if (!(v >= 1 && v <= m && v == std::floor(v)))
            finding("keldup placed a row at node " + std::to_string(v) + " of a tree of " + std::to_string(m) +
                    " nodes");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzHost::start();
    // Called for its effect alone: the trees are grown once the host runs and outside the span
    // that runInput()'s LiveArrayCheck covers.
    GrownTrees::all();
    return 0;
}

namespace {

int runInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzSettings& settings = FuzzSettings::get();
    // Created before the inner block and verified after it, so that the case, its inputs and the
    // outputs are destroyed before live arrays are checked. Moving any of them out of the block
    // would make them look like leaks.
    const LiveArrayCheck live;
    {
        ByteReader reader(data, size);
        const KeldupCase c(reader);
        if (settings.describe)
            std::fprintf(stderr, "keldup case on the tree '%s' (%zu nodes), nlhs %d, nrhs %d:\n%s",
                         c.treeName().c_str(), c.nNodes(), c.nlhs(), c.nrhs(), c.log().c_str());
        // -1 is libFuzzer's value for an input that should not be kept in the corpus.
        if (settings.skipKnown && c.hasFractionalSurrogateBelowOne()) return -1;
        std::vector<calvora::ArrayPtr> extra;
        // These are raw pointers, so c and extra have to live until checkRouting() has read the
        // inputs.
        const std::vector<const qzArray*> in = c.inputs(extra);
        const calvora::OutputCapture traces;
        std::vector<calvora::ArrayPtr> out;
        bool routed = false;
        try {
            out = FuzzHost::keldup().call(c.nlhs(), in);
            routed = true;
        } catch (const calvora::HostError& e) {
            if (settings.describe) std::fprintf(stderr, "  -> %s\n", describe(e).c_str());
            judgeError(c, e);
        } catch (const std::exception& e) {
            finding(std::string("the host call of keldup threw a std::exception that is no host error: ") + e.what());
        } catch (...) {
            finding("the host call of keldup threw something that is no std::exception");
        }
        if (routed && settings.describe) std::fprintf(stderr, "  -> routed\n");
        // Checked outside the try above, so that a host error raised while reading the output is
        // not passed to judgeError() as if it were keldup's own answer.
        if (routed) {
            try {
                checkRouting(c, in, out);
            } catch (const calvora::HostError& e) {
                finding("keldup's output cannot be read: " + describe(e));
            }
        }
    }
    live.verify("by a keldup call");
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FindingLog::run(data, size, runInput);
}
