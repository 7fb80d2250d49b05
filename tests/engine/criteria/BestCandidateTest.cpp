// The one rule by which every split search keeps its best candidate.
#include "engine/criteria/BestCandidate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using zezirodatree::BestCandidate;
using zezirodatree::CandidateStatus;

const double nan = std::numeric_limits<double>::quiet_NaN();
const double inf = std::numeric_limits<double>::infinity();

// One sequence of criteria offered in order. The field where is the index of the candidate that
// must be kept, and -1 is a placeholder for cases in which none is.
struct Offers {
    const char* name;
    bool startNaN;
    std::vector<double> criteria;
    bool found;
    int where;
};

TEST(BestCandidate, KeepsTheFirstSmallestAndNeverANaNOverANumber)
{
    // A candidate replaces the kept one only if it is strictly smaller, so in (2, 1, 1, 1) index 1
    // stays. A NaN start needs a rule of its own, since no number compares below NaN: from there
    // infinity is taken at index 1 and then 7 at index 2.
    const Offers cases[] = {
        {"none", false, {}, false, -1},
        {"smallest", false, {3, 1, 2}, true, 1},
        {"first of equals", false, {2, 1, 1, 1}, true, 1},
        {"NaN never kept", false, {nan, nan}, false, -1},
        {"number after NaN", false, {nan, 4, nan, 5}, true, 1},
        {"the largest finite value is not below the start", false, {std::numeric_limits<double>::max()}, false, -1},
        {"infinity is not below the start", false, {inf}, false, -1},
        {"from a NaN start, any number", true, {nan, inf, 7}, true, 2},
        {"from a NaN start, a NaN stays", true, {nan, nan}, false, -1},
    };
    for (const Offers& c : cases) {
        SCOPED_TRACE(c.name);
        BestCandidate<double, int> best;
        if (c.startNaN) best = BestCandidate<double, int>(nan, -1);
        // The start value is read from the object, so the test does not depend on which number it
        // is.
        const double start = best.criterion;
        for (std::size_t i = 0; i < c.criteria.size(); ++i) best.update(c.criteria[i], static_cast<int>(i));
        EXPECT_EQ(best.found, c.found);
        if (c.found) {
            EXPECT_EQ(best.where, c.where);
            EXPECT_EQ(best.criterion, c.criteria[static_cast<std::size_t>(c.where)]);
        } else if (!c.startNaN) {
            EXPECT_EQ(best.criterion, start);
        }
    }
}

TEST(BestCandidate, CountsOnlyCandidatesWithWeightOnBothSides)
{
    BestCandidate<float, unsigned> best;
    // 0.5 and 0.25 are both below the 0.75 accepted later, so only their status can keep them out.
    EXPECT_FALSE(best.update(CandidateStatus::leftEmpty, 0.5f, 1u));
    EXPECT_FALSE(best.update(CandidateStatus::rightEmpty, 0.25f, 2u));
    EXPECT_FALSE(best.found);
    EXPECT_TRUE(best.update(CandidateStatus::weighted, 0.75f, 3u));
    // An equal criterion is refused, and where stays at the earlier candidate, 3.
    EXPECT_FALSE(best.update(CandidateStatus::weighted, 0.75f, 4u));
    EXPECT_EQ(best.where, 3u);
    EXPECT_EQ(best.criterion, 0.75f);
}

TEST(CandidateStatus, SidesAndTheEvaluatorsNumbers)
{
    using zezirodatree::sidesStatus;
    EXPECT_EQ(sidesStatus(0.0, 1.0), CandidateStatus::leftEmpty);
    // NaN is not greater than zero, so it counts as a side without weight, as does a tiny negative
    // remainder on the right.
    EXPECT_EQ(sidesStatus(nan, 1.0), CandidateStatus::leftEmpty);
    EXPECT_EQ(sidesStatus(1.0, 0.0), CandidateStatus::rightEmpty);
    EXPECT_EQ(sidesStatus(1.0, -1e-300), CandidateStatus::rightEmpty);
    EXPECT_EQ(sidesStatus(1.0, 1.0), CandidateStatus::weighted);
    for (const CandidateStatus s : {CandidateStatus::leftEmpty, CandidateStatus::rightEmpty, CandidateStatus::weighted})
        EXPECT_EQ(zezirodatree::statusOf(zezirodatree::statusCode(s)), s);
    // These numbers are fixed because callers of an evaluator compare its returned status with
    // them as plain integers.
    EXPECT_EQ(zezirodatree::statusCode(CandidateStatus::leftEmpty), 0);
    EXPECT_EQ(zezirodatree::statusCode(CandidateStatus::rightEmpty), 1);
    EXPECT_EQ(zezirodatree::statusCode(CandidateStatus::weighted), 2);
}

} // namespace
