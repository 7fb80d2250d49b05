// ClassificationNominalSplitFinder::pca: the score order, the cut scan, the
// solver protocol and its failures, host memory, and an oracle on random
// nodes (the best cut of the score order, never better than the best
// partition).
#include "PcaTestSupport.h"

#include "engine/criteria/AverageCostCorrection.h"
#include "engine/criteria/Deviance.h"
#include "engine/criteria/Gini.h"
#include "engine/criteria/MatrixView.h"
#include "engine/criteria/Twoing.h"

#include "common/CriteriaTestSupport.h"
#include "common/ElementTypes.h"
#include "common/HostErrorCheck.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace zt = zezirodatree;

namespace zt_test {
namespace {

template <class T> class PcaTest : public ::testing::Test {
protected:
    // Undoes what a test may have left in the host's global state, even when an ASSERT ended it
    // early: a negative budget switches forced allocation failure off, and taking the warnings
    // empties the list, so the next test starts from nothing.
    void TearDown() override
    {
        calvora::failMallocAfter(-1);
        calvora::takeWarnings();
    }
};
TYPED_TEST_SUITE(PcaTest, ColumnTypes, TypeNames);

// Expanded at the head of each typed test because names from a dependent type need their own
// aliases there. `none`, the largest W, is what pca returns when it accepts no cut; the cast to
// void keeps tests that don't use it free of unused-variable warnings.
#define PCA_TYPES                                                                                                      \
    using X = typename TypeParam::X;                                                                                   \
    using Y = typename TypeParam::Y;                                                                                   \
    using W = typename TypeParam::W;                                                                                   \
    using Run = PcaRun<X, Y, W>;                                                                                       \
    const W none = std::numeric_limits<W>::max();                                                                      \
    (void)none

// Identifiers without the common prefix: the warning test puts kTreeutilsIdPrefix in front itself,
// the error tests hand them to isTreeutilsError.
const std::string kMemory = "ClassificationNominalSplitFinder:pca:MemoryLessThanXBytes";
const std::string kBadInput = "ClassificationNominalSplitFinder:pca:BadDSYEVXInput";
const std::string kNoConvergence = "ClassificationNominalSplitFinder:pca:BadDSYEVXOutput";

// The group numbers of a score trace, in printed order.
std::vector<unsigned> tracedOrder(const std::string& text)
{
    // The four leading blanks and the small c keep the title line "Category scores:" from
    // matching. stoul stops at the blank after the number, so the rest of the trace may stay in
    // the substring.
    const std::string head = "    category ";
    std::vector<unsigned> order;
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1))
        order.push_back(static_cast<unsigned>(std::stoul(text.substr(at + head.size()))));
    return order;
}

template <class Run, class W, class C>
std::string traceOf(const LevelGroups<W>& groups, const C& criterion, zt::CategoryPartition& partition,
                    W* result = nullptr, unsigned minLeaf = 1)
{
    // The capture has to be in place before the run, since level 4 prints while pca works. With a
    // null result only the text is of interest.
    calvora::OutputCapture capture;
    const W r = Run::run(groups, criterion, partition, minLeaf, 4);
    if (result != nullptr) *result = r;
    return capture.text();
}

// ---- Score order and trace -------------------------------------------------

// Direction (1, -1, 0): the score is the share of class 0 less that of class
// 1, the node's shares being equal. Group 1 scores -0.5.
TYPED_TEST(PcaTest, TracePrintsScoresInAscendingOrderAboveLevelThree)
{
    PCA_TYPES;
    SolverSwap swap;
    // Each group weighs 4 and the node shares are 1/3 each, so group 0 scores (3/4 - 1/3) - (1/4 -
    // 1/3) = 0.5, group 1 the negative of that, and group 2, with equal shares of classes 0 and 1,
    // exactly 0.
    StandInSolver::answerWithDirection({1, -1, 0});
    const LevelGroups<W> groups({{3, 1, 0}, {1, 3, 0}, {0, 0, 4}});
    zt::Gini<Y, W> gini;
    zt::CategoryPartition p;
    W result = 0;
    EXPECT_EQ(traceOf<Run>(groups, gini, p, &result), "Category scores:\n"
                                                      "    category 1   score -0.5\n"
                                                      "    category 2   score 0\n"
                                                      "    category 0   score 0.5\n");
    // Both cuts cost 1.5 + 4.75 exactly: the earlier one wins.
    EXPECT_EQ(result, W(6.25));
    // Both sides are written in score order, not ascending: the right side is {2, 0} because group
    // 2 scores 0 and group 0 scores 0.5.
    EXPECT_EQ(p.left_, std::vector<unsigned>({1}));
    EXPECT_EQ(p.right_, std::vector<unsigned>({2, 0}));

    // The same search one verbosity level lower must print nothing at all, which pins the
    // threshold between 3 and 4.
    calvora::OutputCapture capture;
    Run::run(groups, gini, p, 1, 3);
    EXPECT_EQ(capture.text(), "");
}

// The principal direction is the first of the largest eigenvalues; with unit
// axes as eigenvectors, each axis orders the groups differently.
TYPED_TEST(PcaTest, LargestEigenvalueFirstInIndexOrderGivesTheDirection)
{
    PCA_TYPES;
    // Every group weighs 8, so along one axis the order is that of a single column: class 0 has 5,
    // 1, 2 and gives 1, 2, 0; class 1 has 2, 5, 1 and gives 2, 0, 1; class 2 has 1, 2, 5 and gives
    // 0, 1, 2.
    const LevelGroups<W> groups({{5, 2, 1}, {1, 5, 2}, {2, 1, 5}});
    const std::vector<std::vector<unsigned>> orderByAxis = {{1, 2, 0}, {2, 0, 1}, {0, 1, 2}};
    struct Case {
        std::vector<double> eigenvalues;
        unsigned axis;
    };
    // Most of these lists are not ascending, as LAPACK's would be, so a search that simply took
    // the last column would fail. {1, 3, 3} must give axis 1 and {2, 2, 2} axis 0, because a later
    // equal value does not replace the first.
    const Case cases[] = {{{1, 3, 3}, 1}, {{3, 1, 3}, 0}, {{2, 2, 2}, 0}, {{1, 2, 3}, 2}, {{1, 3, 2}, 1}};
    zt::Gini<Y, W> gini;
    for (const Case& c : cases) {
        SolverSwap swap;
        // Called for its side effect of switching off forwarding; the eigenvectors and eigenvalues
        // it sets are overwritten in the next two lines.
        StandInSolver::answerWithDirection({1, 0, 0});
        StandInSolver::vectors = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        StandInSolver::eigenvalues = c.eigenvalues;
        zt::CategoryPartition p;
        EXPECT_EQ(tracedOrder(traceOf<Run>(groups, gini, p)), orderByAxis[c.axis])
            << "eigenvalues " << c.eigenvalues[0] << " " << c.eigenvalues[1] << " " << c.eigenvalues[2];
    }
}

// The float instance narrows every eigenvector component before it
// multiplies: 1 + 2^-24 becomes 1, and the centred profiles (-3/16, 3/16, 0),
// (3/16, -3/16, 0) and 0 all score 0 (ordered by group). Narrowing each
// product or the score instead would leave 2^-26 or 3·2^-28; in double the
// scores are 3·2^-28, -3·2^-28 and 0.
TYPED_TEST(PcaTest, EigenvectorComponentsTakeThePrecisionOfTheWeights)
{
    PCA_TYPES;
    SolverSwap swap;
    StandInSolver::answerWithDirection({1, 1 + std::ldexp(1.0, -24), 0});
    // Each group weighs 16 and the node shares are 12/48, 12/48 and 24/48, so all shares and
    // centred profiles are exact in float and double alike. The only rounding that can change the
    // order is that of the eigenvector component.
    const LevelGroups<W> groups({{1, 7, 8}, {7, 1, 8}, {4, 4, 8}});
    zt::Gini<Y, W> gini;
    zt::CategoryPartition p;
    const std::vector<unsigned> expected = std::is_same<W, float>::value ? std::vector<unsigned>{0, 1, 2}
                                                                         : std::vector<unsigned>{1, 2, 0};
    EXPECT_EQ(tracedOrder(traceOf<Run>(groups, gini, p)), expected);
}

// ---- Weightless groups -----------------------------------------------------

// A group without weight (uncorrected, or corrected to zero by the costs)
// sits at the centre: score 0, nothing undefined in the matrix.
TYPED_TEST(PcaTest, WeightlessGroupScoresZeroAndKeepsTheMatrixFinite)
{
    PCA_TYPES;
    // The view is column-major, so row 2 consists of entries 2, 5 and 8, all of them 0 here.
    std::vector<W> cost = vectorOf<W>({0, 1, 0, 1, 0, 0, 1, 1, 0}); // row 2 all zero: class 2 weighs nothing
    const zt::MatrixView<W> costView{cost.data(), 3, 3};
    zt::Gini<Y, W> gini;
    const zt::AverageCostCorrection<Y, W> costAveraged(new zt::Gini<Y, W>(), costView);
    struct Case {
        const zt::ClassificationSplitCriterion<Y, W>* criterion;
        LevelGroups<W> groups;
    };
    // The first case passes counts of its own, so that group 0 keeps two observations while
    // weighing nothing; counts derived from the weights would leave it without any. In the second,
    // group 0 holds only class 2, whose weight of 5 the costs turn into 0.
    const Case cases[] = {
        {&gini,
         LevelGroups<W>({{2, 0, 0}, {3, 1, 0}, {1, 3, 0}, {0, 0, 4}}, {{0, 0, 0}, {3, 1, 0}, {1, 3, 0}, {0, 0, 4}})},
        {&costAveraged, LevelGroups<W>({{0, 0, 5}, {3, 1, 0}, {1, 3, 1}, {4, 0, 2}})},
    };
    for (const Case& c : cases) {
        SolverSwap swap;
        zt::CategoryPartition p;
        W result = 0;
        const std::string trace = traceOf<Run>(c.groups, *c.criterion, p, &result);
        EXPECT_NE(trace.find("    category 0   score 0\n"), std::string::npos) << trace;
        for (const double a : StandInSolver::input) EXPECT_TRUE(std::isfinite(a));
        for (const double a : StandInSolver::output) EXPECT_TRUE(std::isfinite(a));
        EXPECT_TRUE(std::isfinite(result));
        EXPECT_TRUE(p.complete());
    }
}

// With all scores 0 the order is the group order; the cut after the
// weightless group 0 passes the counts but is not evaluated.
TYPED_TEST(PcaTest, CutWithWeightlessLeftSideIsNotEvaluated)
{
    PCA_TYPES;
    SolverSwap swap;
    StandInSolver::answerWithDirection({0, 0, 0});
    // Group 0 has three observations, so with minLeaf 1 its cut of 3 against 6 passes the counts,
    // and only the zero weight of the left side can stop it.
    const LevelGroups<W> groups({{2, 1, 0}, {1, 2, 0}, {0, 1, 2}}, {{0, 0, 0}, {1, 2, 0}, {0, 1, 2}});
    RecordingCriterion<Y, W> criterion;
    zt::CategoryPartition p;
    EXPECT_EQ(tracedOrder(traceOf<Run>(groups, criterion, p)), std::vector<unsigned>({0, 1, 2}));
    // Of the two cuts only the second reaches the criterion. Group 0 is still on its left side,
    // adding observations but no weight.
    ASSERT_EQ(criterion.kidsCalls.size(), 1u);
    EXPECT_EQ(criterion.kidsCalls[0].first, vectorOf<W>({1, 2, 0}));
    EXPECT_EQ(criterion.kidsCalls[0].second, vectorOf<W>({0, 1, 2}));
    EXPECT_EQ(p.left_, std::vector<unsigned>({0, 1}));
    EXPECT_EQ(p.right_, std::vector<unsigned>({2}));
}

// ---- Cut scan --------------------------------------------------------------

// Groups of 3, 4 and 5 observations in score order, minLeaf 5: only the cut
// after the second group is evaluated, with both groups on the left.
TYPED_TEST(PcaTest, CutsFailingTheLeafSizeAreSkippedButTheirGroupsStayLeft)
{
    PCA_TYPES;
    SolverSwap swap;
    StandInSolver::answerWithDirection({1, 0, 0}); // score: centred share of class 0
    const LevelGroups<W> groups({{5, 0, 0}, {0, 3, 0}, {2, 2, 0}}, {{5, 0, 0}, {0, 3, 0}, {2, 2, 0}});
    RecordingCriterion<Y, W> criterion;
    zt::CategoryPartition p;
    W result = 0;
    // The class 0 shares are 1, 0 and 1/2, hence the order 1, 2, 0. The first cut has 3
    // observations against 9 and fails minLeaf 5; the second has 7 against 5 and passes.
    EXPECT_EQ(tracedOrder(traceOf<Run>(groups, criterion, p, &result, 5)), std::vector<unsigned>({1, 2, 0}));
    ASSERT_EQ(criterion.kidsCalls.size(), 1u);
    EXPECT_EQ(criterion.kidsCalls[0].first, vectorOf<W>({2, 5, 0}));
    EXPECT_EQ(criterion.kidsCalls[0].second, vectorOf<W>({5, 0, 0}));
    // The expected value comes from the inner Gini, since calling kids on the recorder would add
    // to the recorded calls.
    EXPECT_EQ(result, criterion.inner.kids(vectorOf<W>({2, 5, 0}), vectorOf<W>({5, 0, 0})));
    EXPECT_EQ(p.left_, std::vector<unsigned>({1, 2}));
    EXPECT_EQ(p.right_, std::vector<unsigned>({0}));
}

// Two sides of at least 6 would need 12 observations and the node has 10, so no order of the
// groups can give a cut. That is why the real solver can be used here without fixing the order.
TYPED_TEST(PcaTest, LeafSizeAboveHalfTheNodeAcceptsNothing)
{
    PCA_TYPES;
    const LevelGroups<W> groups({{2, 1, 0}, {0, 2, 2}, {1, 0, 2}}, {{2, 1, 0}, {0, 2, 2}, {1, 0, 2}}); // N = 10
    for (const unsigned minLeaf : {6u, 7u, 100u}) {
        RecordingCriterion<Y, W> criterion;
        zt::CategoryPartition p;
        EXPECT_EQ(Run::run(groups, criterion, p, minLeaf), none);
        EXPECT_TRUE(criterion.kidsCalls.empty());
        EXPECT_TRUE(p.left_.empty() && p.right_.empty());
    }
    // The counterpart with minLeaf 3: the groups have 3, 4 and 3 observations, so every cut of any
    // order passes and the criterion must be asked. This shows that the leaf size alone emptied
    // the runs above.
    RecordingCriterion<Y, W> criterion;
    zt::CategoryPartition p;
    Run::run(groups, criterion, p, 3);
    EXPECT_FALSE(criterion.kidsCalls.empty());
}

// With the order fixed to the group order, the criterion's answers decide:
// the first strict minimum wins, a NaN never does.
TYPED_TEST(PcaTest, FirstStrictMinimumOfTheScanWins)
{
    PCA_TYPES;
    const W nan = std::numeric_limits<W>::quiet_NaN();
    // Five groups that all have weight and observations give four admissible cuts, one for each
    // entry of a script, so the inner Gini never supplies an answer.
    const LevelGroups<W> groups({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {0, 1, 1}});
    struct Case {
        std::vector<W> script;
        W result;
        std::vector<unsigned> left;
    };
    // A leading NaN matters most: if it were taken as the best so far, nothing would compare less
    // than it and the later 2 and 1 would be lost. In the first case the cuts give NaN, 2, 1, 1;
    // the third wins with groups 0, 1, 2 and the equal fourth does not replace it.
    const Case cases[] = {
        {{nan, 2, 1, 1}, 1, {0, 1, 2}},
        {{3, 3, 3, 3}, 3, {0}},
        {{nan, 4, nan, 4}, 4, {0, 1}},
        {{nan, nan, nan, nan}, none, {}},
    };
    for (const Case& c : cases) {
        SolverSwap swap;
        StandInSolver::answerWithDirection({0, 0, 0});
        RecordingCriterion<Y, W> criterion;
        criterion.script = c.script;
        zt::CategoryPartition p;
        EXPECT_TRUE(sameValue(Run::run(groups, criterion, p), c.result));
        EXPECT_EQ(criterion.kidsCalls.size(), 4u);
        EXPECT_EQ(p.left_, c.left);
        if (!c.left.empty()) {
            std::vector<unsigned> right;
            // The order is the group order here, so the right side is simply the groups after the
            // prefix.
            for (unsigned g = static_cast<unsigned>(c.left.size()); g < 5; ++g) right.push_back(g);
            EXPECT_EQ(p.right_, right);
        } else {
            EXPECT_TRUE(p.right_.empty());
        }
    }
}

// One group: the decomposition still runs, no cut exists.
TYPED_TEST(PcaTest, SingleGroupRunsTheSolverAndFindsNothing)
{
    PCA_TYPES;
    SolverSwap swap;
    const LevelGroups<W> groups({{2, 3, 1}});
    zt::Gini<Y, W> gini;
    zt::CategoryPartition p;
    EXPECT_EQ(Run::run(groups, gini, p), none);
    // The two calls are the size query and the decomposition.
    EXPECT_EQ(StandInSolver::calls.size(), 2u);
    EXPECT_TRUE(p.left_.empty() && p.right_.empty());

    // The same node through the public findSplit: with no cut accepted it must report found_ as
    // false and hand on the value that stands for none.
    typename Run::Finder finder(groups.counts, groups.parent, &groups.weights, &groups.classOrder, &gini, 1, 0);
    const zt::NominalSplitOutcome<W> outcome = finder.findSplit(p, Run::Finder::kPca);
    EXPECT_FALSE(outcome.found_);
    EXPECT_EQ(outcome.criterion_, none);
}

// ---- Solver ------------------------------------------------------------------

// Independent weighted covariance of the centred profiles, in double.
template <class Y, class W>
std::vector<double> covarianceOf(const LevelGroups<W>& groups, const zt::ClassificationSplitCriterion<Y, W>& criterion,
                                 std::vector<std::vector<double>>* centred = nullptr)
{
    // Entry (i, j) is the sum over groups of weight/total times the centred shares of classes i
    // and j. For groups {3,1,0}, {1,3,0}, {0,0,4} without costs, entry (0, 0) is (25 + 1 + 16)/144
    // divided by 3, which is 7/72, and entry (0, 1) is (-5 - 5 + 16)/144 divided by 3, which is
    // 1/72.
    const unsigned L = groups.size();
    const unsigned K = static_cast<unsigned>(groups.parent.size());
    std::vector<W> node(K, W(0));
    // The node is corrected in the same way as the groups, so that both sets of shares are on the
    // same scale when one is subtracted from the other.
    criterion.correctProbabilities(groups.parent, node);
    double nodeTotal = 0;
    for (const W v : node) nodeTotal += static_cast<double>(v);
    std::vector<std::vector<double>> c(L, std::vector<double>(K, 0.0));
    std::vector<double> weight(L, 0.0);
    double total = 0;
    for (unsigned g = 0; g < L; ++g) {
        std::vector<W> corrected(K, W(0));
        criterion.correctProbabilities(groups.weights[g], corrected);
        for (const W v : corrected) weight[g] += static_cast<double>(v);
        total += weight[g];
        // A weightless group keeps its profile of zeros, which places it at the centre and avoids
        // dividing 0 by 0.
        if (weight[g] != 0)
            for (unsigned k = 0; k < K; ++k)
                c[g][k] = static_cast<double>(corrected[k]) / weight[g] - static_cast<double>(node[k]) / nodeTotal;
    }
    std::vector<double> cov(static_cast<std::size_t>(K) * K, 0.0);
    // Only the upper triangle is filled, column-major, to match what the solver is handed. If the
    // whole node weighs nothing the matrix stays zero.
    for (unsigned i = 0; i < K; ++i)
        for (unsigned j = i; j < K; ++j)
            for (unsigned g = 0; g < L; ++g)
                if (total != 0) cov[i + K * j] += weight[g] / total * c[g][i] * c[g][j];
    if (centred != nullptr) *centred = c;
    return cov;
}

// What the solver is asked: eigenvectors of the upper triangle, a size query
// first, then at least 3K + 1 doubles of workspace, and the covariance matrix
// with nothing below the diagonal.
TYPED_TEST(PcaTest, SolverGetsTheUpperCovarianceAndThePreferredWorkspace)
{
    PCA_TYPES;
    SolverSwap swap;
    const LevelGroups<W> groups({{3, 1, 0, 2}, {0.5, 2, 2, 1}, {1, 0, 4, 0}, {2, 2, 0.25, 3}, {0, 1, 1, 1}});
    zt::Gini<Y, W> gini;
    zt::CategoryPartition p;
    Run::run(groups, gini, p);

    const int K = 4;
    // The preferred size is asked of LAPACK directly, not written down, because it depends on the
    // library in use. The floor for K = 4 is 13 doubles.
    double answer = 0;
    {
        const char v = 'V', u = 'U';
        const int query = -1;
        int info = 0;
        std::vector<double> a(K * K, 0.0), w(K, 0.0);
        zt::SymmetricEigenSolver::lapack(&v, &u, &K, a.data(), &K, w.data(), &answer, &query, &info);
    }
    const int lwork = std::max(3 * K + 1, static_cast<int>(answer));
    ASSERT_EQ(StandInSolver::calls.size(), 2u);
    for (const SolverCall& c : StandInSolver::calls) {
        EXPECT_EQ(c.jobz, 'V');
        EXPECT_EQ(c.uplo, 'U');
        EXPECT_EQ(c.n, K);
        EXPECT_EQ(c.lda, K);
    }
    EXPECT_EQ(StandInSolver::calls[0].lwork, -1);
    EXPECT_EQ(StandInSolver::calls[1].lwork, lwork);

    const std::vector<double> expected = covarianceOf(groups, gini);
    const double tolerance = std::is_same<W, float>::value ? 1e-6 : 1e-14;
    const std::vector<double>& a = StandInSolver::input;
    for (int j = 0; j < K; ++j)
        for (int i = 0; i < K; ++i) {
            if (i > j) {
                EXPECT_EQ(a[i + K * j], 0.0) << i << "," << j;
                continue;
            }
            EXPECT_NEAR(a[i + K * j], expected[i + K * j], tolerance) << i << "," << j;
            // The float instance sums in float.
            if (std::is_same<W, float>::value) {
                // Casting to float and back leaves a value unchanged only if it was a float to
                // begin with, so a sum kept in double would show up here.
                EXPECT_EQ(a[i + K * j], static_cast<double>(static_cast<float>(a[i + K * j])));
            }
        }
}

TYPED_TEST(PcaTest, NonConvergingSolverWarnsOnceAndAcceptsNothing)
{
    PCA_TYPES;
    SolverSwap swap;
    StandInSolver::answerWithDirection({1, -1, 0});
    // A positive info means no convergence and leads to a warning, unlike the negative one that
    // raises an error in the next test. The eigenvectors are filled in all the same, so a search
    // that ignored info would find a partition.
    StandInSolver::info = 1;
    const LevelGroups<W> groups({{3, 1, 0}, {1, 3, 0}, {0, 0, 4}});
    zt::Gini<Y, W> gini;
    calvora::OutputCapture quiet;
    // Empties the list first, so that each of the two runs can be held to exactly one warning of
    // its own.
    calvora::takeWarnings();
    for (int run = 0; run < 2; ++run) {
        zt::CategoryPartition p;
        W result = 0;
        EXPECT_NO_THROW(result = Run::run(groups, gini, p, 1, 4));
        EXPECT_EQ(result, none);
        EXPECT_TRUE(p.left_.empty() && p.right_.empty());
        const std::vector<calvora::HostError> warnings = calvora::takeWarnings();
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings[0].identifier(), kTreeutilsIdPrefix + kNoConvergence);
        EXPECT_TRUE(warnings[0].arguments().empty());
    }
    // No scores were printed.
    EXPECT_EQ(quiet.text().find("Category scores"), std::string::npos);
}

// Only the decomposition's info counts; the size query's is not looked at.
TYPED_TEST(PcaTest, IllegalSolverInputRaisesAnError)
{
    PCA_TYPES;
    const LevelGroups<W> groups({{3, 1, 0}, {1, 3, 0}, {0, 0, 4}});
    zt::Gini<Y, W> gini;
    {
        SolverSwap swap;
        StandInSolver::answerWithDirection({1, -1, 0});
        StandInSolver::info = -5;
        zt::CategoryPartition p;
        EXPECT_TRUE(isTreeutilsError(hostErrorOf([&] { Run::run(groups, gini, p); }), kBadInput));
        EXPECT_TRUE(p.left_.empty() && p.right_.empty());
    }
    {
        SolverSwap swap;
        StandInSolver::answerWithDirection({1, -1, 0});
        // The query fails but its answer stays 0, so the search goes on with the minimum workspace
        // and finds the usual cut of cost 6.25.
        StandInSolver::queryInfo = -1;
        zt::CategoryPartition p;
        EXPECT_EQ(Run::run(groups, gini, p), W(6.25));
        EXPECT_TRUE(p.complete());
    }
    EXPECT_TRUE(calvora::takeWarnings().empty());
}

// ---- Host memory -------------------------------------------------------------

// Each of the three host blocks failing in turn reports its own size; the
// blocks obtained before it are given back (the sanitizer build sees leaks).
// The workspace is the solver's preferred size when above 3K + 1.
TYPED_TEST(PcaTest, HostAllocationFailureReportsTheRequestedBytes)
{
    PCA_TYPES;
    const LevelGroups<W> groups({{3, 1, 0}, {1, 3, 0}, {0, 0, 4}});
    zt::Gini<Y, W> gini;
    const double huge = 1e300;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        // The number of host allocations that succeed before the next one fails; a negative budget
        // never fails. The blocks are asked for in the order matrix, eigenvalues, workspace, so
        // budgets 0, 1 and 2 each hit a different one.
        long budget;
        double queryAnswer;
        std::int64_t bytes; // 0: the call succeeds
        int lwork;
    };
    // With K = 3 the sizes are 72 bytes, 24 bytes and 8 times the workspace, which is at least 10.
    // Answers of 2, NaN and -7 all fall back to 10, fractions are cut off (11.9 gives 11, and 9.9
    // gives 9, raised to 10), and a huge answer is held at the largest int. The successes with
    // budget 3 show that no fourth block is asked for.
    const Case cases[] = {
        {0, 57, 3 * 3 * 8, 0},
        {1, 57, 3 * 8, 0},
        {2, 57, 57 * 8, 0},
        {2, 2, 10 * 8, 0},
        {2, nan, 10 * 8, 0},
        {2, -7, 10 * 8, 0},
        {-1, huge, std::int64_t(std::numeric_limits<int>::max()) * 8, 0}, // beyond the host's 32-bit size
        {3, 57, 0, 57},
        {3, 9.9, 0, 10},
        {-1, 10.5, 0, 10},
        {-1, 11.9, 0, 11},
    };
    for (const Case& c : cases) {
        SolverSwap swap;
        StandInSolver::answerWithDirection({1, -1, 0});
        StandInSolver::queryAnswer = c.queryAnswer;
        calvora::failMallocAfter(c.budget);
        zt::CategoryPartition p;
        if (c.bytes != 0) {
            EXPECT_TRUE(isTreeutilsError(hostErrorOf([&] { Run::run(groups, gini, p); }), kMemory, {intArg(c.bytes)}))
                << "budget " << c.budget << ", answer " << c.queryAnswer;
        } else {
            EXPECT_EQ(Run::run(groups, gini, p), W(6.25));
            ASSERT_EQ(StandInSolver::calls.size(), 2u);
            EXPECT_EQ(StandInSolver::calls[1].lwork, c.lwork);
        }
        // The failure is switched off again before the next case sets its own budget.
        calvora::failMallocAfter(-1);
    }
}

// From K = 23171 on, K·K·8 bytes do not fit the host's 32-bit size: the true
// count is reported and the host is not asked for a wrapped one.
TYPED_TEST(PcaTest, ClassCountBeyondTheHostSizeTypeReportsTheTrueBytes)
{
    PCA_TYPES;
    // 23171 squared times 8 is 4,295,161,928, just above 2^32; in 32 bits it would wrap to
    // 194,632, a request the host could easily grant. For 23170 the product still fits.
    const unsigned K = 23171;
    std::vector<double> w(K, 0.0);
    w[0] = 1;
    w[K - 1] = 2;
    const LevelGroups<W> groups({w, w});
    zt::Gini<Y, W> gini;
    zt::CategoryPartition p;
    // One allocation is allowed, so a wrapped request would succeed and use it up. The checks at
    // the end tell the two apart: the first block is still granted and the second refused, freeing
    // a block not restoring the budget.
    calvora::failMallocAfter(1);
    EXPECT_TRUE(
        isTreeutilsError(hostErrorOf([&] { Run::run(groups, gini, p); }), kMemory, {intArg(std::int64_t(K) * K * 8)}));
    // The one allocation of the budget is still there.
    void* block = zt::hostMalloc(8);
    EXPECT_NE(block, nullptr);
    zt::hostFree(block);
    EXPECT_EQ(zt::hostMalloc(8), nullptr);
}

// ---- Oracle ----------------------------------------------------------------

template <class W> struct Node {
    LevelGroups<W> groups;
    unsigned minLeaf;
};

// Draws 2 to 7 groups over 3 to 5 classes. About one group in ten has observations but no weight,
// to reach the refusal of weightless sides. All draws come from one generator, so adding or moving
// one changes the node behind every seed.
template <class W> Node<W> randomNode(std::mt19937& rng)
{
    std::uniform_int_distribution<unsigned> nGroups(2, 7), nClasses(3, 5), count(1, 4), coin(0, 1), tenth(0, 9);
    std::uniform_real_distribution<double> scale(0.25, 2.0);
    const unsigned L = nGroups(rng);
    const unsigned K = nClasses(rng);
    std::vector<std::vector<unsigned>> counts(L, std::vector<unsigned>(K, 0));
    std::vector<std::vector<double>> weights(L, std::vector<double>(K, 0.0));
    for (unsigned g = 0; g < L; ++g) {
        const bool weightless = tenth(rng) == 0;
        unsigned present = 0;
        for (unsigned k = 0; k < K; ++k)
            if (coin(rng) == 1 || (k + 1 == K && present == 0)) {
                ++present;
                counts[g][k] = count(rng);
                // Rounded to W before it is stored as double, so the conversion back in
                // LevelGroups loses nothing.
                weights[g][k] = weightless ? 0.0 : static_cast<double>(static_cast<W>(counts[g][k] * scale(rng)));
            }
    }
    // minLeaf is 1, 2 or 3.
    return {LevelGroups<W>(counts, weights), 1 + static_cast<unsigned>(rng() % 3)};
}

// Criteria 0 to 2 are plain, 3 and 4 put random costs in front of Gini and Deviance. The costs
// have a zero diagonal and are drawn for every criterion, used or not.
template <class Y, class W>
std::unique_ptr<zt::ClassificationSplitCriterion<Y, W>> makeCriterion(unsigned which, unsigned K, std::mt19937& rng)
{
    std::uniform_real_distribution<double> c(0.5, 3.0);
    std::vector<W> cost(static_cast<std::size_t>(K) * K, W(0));
    for (unsigned i = 0; i < K; ++i)
        for (unsigned j = 0; j < K; ++j)
            if (i != j) cost[i + K * j] = static_cast<W>(c(rng));
    const zt::MatrixView<W> view{cost.data(), K, K};
    switch (which) {
    case 0: return std::make_unique<zt::Gini<Y, W>>();
    case 1: return std::make_unique<zt::Deviance<Y, W>>();
    case 2: return std::make_unique<zt::Twoing<Y, W>>();
    case 3: return std::make_unique<zt::AverageCostCorrection<Y, W>>(new zt::Gini<Y, W>(), view);
    default: return std::make_unique<zt::AverageCostCorrection<Y, W>>(new zt::Deviance<Y, W>(), view);
    }
}

template <class W> struct Verdict {
    // Starts at the value pca returns for no cut, so the two can be compared directly even when
    // nothing was admissible.
    W best = std::numeric_limits<W>::max();
    std::vector<unsigned> left; // empty: nothing accepted
};

// The criterion of putting `left` (in that order) on the left, or nothing
// when the cut is not admissible.
template <class Y, class W>
bool evaluate(const LevelGroups<W>& groups, const zt::ClassificationSplitCriterion<Y, W>& criterion,
              const std::vector<unsigned>& left, unsigned minLeaf, W& value)
{
    // The sums are kept in W and added in the order of `left`, since floating-point sums depend on
    // their order and the caller expects the very value pca returned for a prefix of the score
    // order.
    const std::size_t K = groups.parent.size();
    unsigned n = 0, nLeft = 0;
    for (const auto& c : groups.counts)
        for (const unsigned x : c) n += x;
    std::vector<W> sum(K, W(0)), corrected(K, W(0)), parent(K, W(0)), right(K, W(0));
    for (const unsigned g : left) {
        for (const unsigned x : groups.counts[g]) nLeft += x;
        for (std::size_t k = 0; k < K; ++k) sum[k] = sum[k] + groups.weights[g][k];
    }
    // `left` names each group at most once, so nLeft cannot exceed n and the unsigned difference
    // does not wrap.
    if (nLeft < minLeaf || n - nLeft < minLeaf) return false;
    criterion.correctProbabilities(groups.parent, parent);
    criterion.correctProbabilities(sum, corrected);
    W sl = W(0), sr = W(0);
    for (std::size_t k = 0; k < K; ++k) {
        // The right side is the corrected node less the corrected left side, not a sum of its own,
        // which could round differently.
        right[k] = parent[k] - corrected[k];
        sl = sl + corrected[k];
        sr = sr + right[k];
    }
    if (sl <= W(0) || sr <= W(0)) return false;
    value = criterion.kids(corrected, right);
    return true;
}

// On random nodes: the covariance is the weighted one of the centred
// profiles; the result is the best cut of the order of the scores on the
// solver's principal eigenvector, computed here; and no partition at all does
// better (up to the rounding of a different summation order).
TYPED_TEST(PcaTest, OracleBestCutOfTheScoreOrderAndNoBetterThanExhaustive)
{
    PCA_TYPES;
    const bool single = std::is_same<W, float>::value;
    unsigned compared = 0, total = 0;
    for (unsigned which = 0; which < 5; ++which)
        for (unsigned seed = 1; seed <= 40; ++seed) {
            SCOPED_TRACE(::testing::Message() << "criterion " << which << ", seed " << seed);
            // With fewer than ten thousand criteria per step of the seed factor, and only five in
            // use, each of the 200 pairs gets a generator seed of its own.
            std::mt19937 rng(seed * 7919 + which);
            const Node<W> node = randomNode<W>(rng);
            const LevelGroups<W>& groups = node.groups;
            const unsigned L = groups.size();
            const unsigned K = static_cast<unsigned>(groups.parent.size());
            const auto criterion = makeCriterion<Y, W>(which, K, rng);

            // Left in forwarding mode, so the eigenvectors are LAPACK's. The sign of an
            // eigenvector is arbitrary and a flip reverses the order, so the scores below use the
            // recorded output and not a second decomposition.
            SolverSwap swap;
            zt::CategoryPartition p;
            const W result = Run::run(groups, *criterion, p, node.minLeaf);
            ++total;

            std::vector<std::vector<double>> centred;
            const std::vector<double> cov = covarianceOf(groups, *criterion, &centred);
            for (unsigned i = 0; i < K; ++i)
                for (unsigned j = i; j < K; ++j)
                    ASSERT_NEAR(StandInSolver::input[i + K * j], cov[i + K * j], single ? 2e-6 : 1e-13);

            // Scores on the principal eigenvector the solver returned.
            unsigned m = 0;
            // The strict comparison keeps the first of equal eigenvalues, as the search must.
            for (unsigned i = 1; i < K; ++i)
                if (StandInSolver::values[i] > StandInSolver::values[m]) m = i;
            std::vector<std::pair<double, unsigned>> order;
            for (unsigned g = 0; g < L; ++g) {
                double s = 0;
                for (unsigned k = 0; k < K; ++k) s += StandInSolver::output[m * K + k] * centred[g][k];
                order.emplace_back(s, g);
            }
            // Pairs sort by score and then by group number, which is the tie rule of the search.
            std::sort(order.begin(), order.end());
            // Scores closer than 1e-4 but not equal may change places between W and double, so
            // such nodes are left out of the exact comparison. Gaps of exactly 0, such as between
            // two weightless groups, are kept because the group number settles them.
            bool nearTie = false;
            for (unsigned i = 1; i < L; ++i) {
                const double gap = order[i].first - order[i - 1].first;
                nearTie = nearTie || (gap > 0 && gap < 1e-4);
            }

            Verdict<W> ofOrder;
            std::vector<unsigned> prefix;
            // The last group is never added, so the right side always keeps at least one.
            for (unsigned i = 0; i + 1 < L; ++i) {
                prefix.push_back(order[i].second);
                W v;
                if (evaluate(groups, *criterion, prefix, node.minLeaf, v) && v < ofOrder.best) {
                    ofOrder.best = v;
                    ofOrder.left = prefix;
                }
            }
            if (!nearTie) {
                ++compared;
                EXPECT_TRUE(sameValue(result, ofOrder.best));
                EXPECT_EQ(p.left_, ofOrder.left);
                if (!ofOrder.left.empty()) {
                    std::vector<unsigned> right;
                    for (unsigned i = static_cast<unsigned>(ofOrder.left.size()); i < L; ++i)
                        right.push_back(order[i].second);
                    EXPECT_EQ(p.right_, right);
                }
            }
            // The partition is written whole or not at all: both sides filled and holding all L
            // groups, or both empty.
            EXPECT_EQ(p.left_.empty(), p.right_.empty());
            EXPECT_EQ(p.left_.size() + p.right_.size(), p.complete() ? L : 0u);

            Verdict<W> exhaustive;
            // Masks 1 to 2^L - 2 leave out the empty and the full left side; three groups give
            // masks 1 to 6, and seven, the most drawn, give 126.
            for (unsigned mask = 1; mask + 1 < (1u << L); ++mask) {
                std::vector<unsigned> left;
                for (unsigned g = 0; g < L; ++g)
                    if (mask & (1u << g)) left.push_back(g);
                W v;
                if (evaluate(groups, *criterion, left, node.minLeaf, v) && v < exhaustive.best) {
                    exhaustive.best = v;
                    exhaustive.left = left;
                }
            }
            // If no partition is admissible, pca must find none either. The reverse is not asked:
            // the score order holds only L - 1 cuts, and all of them may be refused while some
            // other partition passes.
            if (exhaustive.left.empty()) {
                EXPECT_TRUE(p.left_.empty());
                EXPECT_EQ(result, none);
            } else if (p.complete()) {
                // The exhaustive sums run in ascending group order, so the same partition may
                // differ in its last digits; the slack grows with the size of the best value. Only
                // a lower bound is checked, as the score order need not contain the best
                // partition.
                const double slack = (single ? 1e-5 : 1e-12) * (1 + std::abs(static_cast<double>(exhaustive.best)));
                EXPECT_GE(static_cast<double>(result), static_cast<double>(exhaustive.best) - slack);
            }
        }
    // Keeps the near-tie exception from emptying the test: at least 180 of the 200 nodes must have
    // gone through the exact comparison.
    EXPECT_GE(compared, total * 9 / 10);
}

} // namespace
} // namespace zt_test
