// The internal contract checks fire where a contract breaks (sanitizer build
// only; the release build compiles them out and skips these tests).
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/IndexedClassCounter.h"
#include "engine/criteria/IndexedClassWeightAccumulator.h"

#include "common/CriteriaTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace zezirodatree;
using zt_test::rowList;

const char* const kAssertion = "internal assertion failed";

// Row 2 has class 3, outside the three class vectors of the request.
const double kY[] = {0, 2, 3};
const double kW[] = {1, 1, 1};

TEST(ContractAssertDeathTest, ClassBeyondTheClassVectors)
{
#ifndef ZT_ENABLE_ASSERTS
    GTEST_SKIP() << "assertions are compiled out";
#else
    IndexedClassWeightAccumulator<double, double> weights(3, kY, kW);
    weights(0);
    weights(1);
    EXPECT_DEATH(weights(2), kAssertion);
    IndexedClassCounter<double> counter(3, kY);
    counter(1);
    EXPECT_DEATH(counter(2), kAssertion);
#endif
}

// A request with neither criterion has no task.
TEST(ContractAssertDeathTest, TaskWithoutCriterion)
{
#ifndef ZT_ENABLE_ASSERTS
    GTEST_SKIP() << "assertions are compiled out";
#else
    const CriterionPair<double, double> none(nullptr, nullptr);
    EXPECT_DEATH(makeSplitTask(none), kAssertion);
    EXPECT_DEATH((RegressionTask<double, double>(nullptr)), kAssertion);
    EXPECT_DEATH((ClassificationTask<double, double>(nullptr)), kAssertion);
#endif
}

} // namespace
