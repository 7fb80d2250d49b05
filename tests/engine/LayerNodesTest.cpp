// The working records of a layer: a host error at any moment of growth (while
// a node is split, while the layer's records are stored, while the children's
// records are made) ends the call with that error and leaves nothing behind;
// the sanitizer build checks that no record leaks.
#include "common/GrowingData.h"
#include "common/HostArrayCompare.h"
#include "common/SorvaneRequest.h"

#include "calvora/errors.h"
#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace zt_test;

// Calls of the parent function so far, and the call that fails (0: none).
std::uint64_t calls = 0;
std::uint64_t failAt = 0;

// The Gini criterion of a class-weight vector, failing at the chosen call.
void failingGini(int, qzArray* plhs[], int, const qzArray* const prhs[])
{
    if (++calls == failAt) calvora::raiseError("zt:parentFailed", "the parent function failed");
    const std::vector<double> p = calvora::readDoubles(prhs[0]);
    double s = 0;
    for (double v : p) s = s + v;
    double q2 = 0;
    for (double v : p) q2 = q2 + (v / s) * (v / s);
    plhs[0] = calvora::makeDoubleScalar((1 - q2) * s).release();
}

TEST(LayerNodes, AHostErrorAtAnyCallOfTheCriterionEndsGrowthAndLeaksNothing)
{
    calvora::registerFunction("zt_failing_gini", failingGini);
    SorvaneRequest r = manyLayersRequest(40, 2, 3);
    r.customCell = true;
    r.parentFunction = "zt_failing_gini";
    r.kidsFunction = "";
    calls = 0;
    failAt = 0;
    const std::vector<ArrayPtr> reference = r.call(20);
    const std::uint64_t total = calls;
    ASSERT_GT(total, 50u);

    const std::size_t live = calvora::liveArrayCount();
    // Every call: the root's statistics, each split search and each layer's
    // children all call the criterion.
    for (std::uint64_t n = 1; n <= total; ++n) {
        SCOPED_TRACE("failing at call " + std::to_string(n) + " of " + std::to_string(total));
        calls = 0;
        failAt = n;
        bool failed = false;
        try {
            r.call(20);
        } catch (const calvora::HostError& e) {
            failed = e.identifier() == "zt:parentFailed";
        }
        EXPECT_TRUE(failed);
        EXPECT_EQ(calvora::liveArrayCount(), live);
    }
    calls = 0;
    failAt = 0;
    EXPECT_TRUE(sameOutputs(reference, r.call(20)));
    calvora::unregisterFunction("zt_failing_gini");
}

} // namespace
