// The record of a node's surrogate splits: how rows with a missing split value
// are routed through the kept surrogates, and how the surrogates are ranked,
// cut to the maximum and stored, both from hand-made records and from the
// columns a node's split driver builds.
#include "common/NodeSplit.h"
#include "engine/SurrogateSplits.h"
#include "engine/TreeNode.h"
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/MSE.h"

#include "calvora/host_api.h"

#include "common/CriteriaTestSupport.h"
#include "common/ElementTypes.h"
#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace zezirodatree {
namespace {

const double NaN = std::numeric_limits<double>::quiet_NaN();
const double Inf = std::numeric_limits<double>::infinity();

using zt_test::allRows;
using zt_test::nodeCenter;
using zt_test::rowList;

// ---------------------------------------------------------------------------
// Routing of the missing rows through a hand-made record.

struct HandSurrogate {
    unsigned predictor;
    double cut; // NaN: nominal
    int direction;
    std::vector<double> left, right; // level sets of a nominal surrogate
};

struct RoutingCase {
    const char* name;
    std::vector<std::vector<double>> columns; // one per predictor, all of the same length
    std::vector<HandSurrogate> surrogates;
    RowList unassigned, left, right;                   // on entry
    RowList expectLeft, expectRight, expectUnassigned; // on return
};

const std::vector<RoutingCase>& routingCases()
{
    // Rows not named in a case hold 0 on every predictor.
    // clang-format off
    static const std::vector<RoutingCase> cases = {
        // A numeric surrogate on predictor 4 (cut 2.5, reversed), then a
        // nominal one on predictor 1 ({1, 3} left, {2} right). Rows 7, 2, 9,
        // 5 hold 1, NaN, 3, NaN on predictor 4 and row 2 holds 2, row 5 NaN
        // on predictor 1.
        {"NumericThenNominal",
         {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, 2, 0, 0, NaN, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
          {0, 0, NaN, 0, 0, NaN, 0, 1, 0, 3}},
         {{4, 2.5, -1, {}, {}}, {1, NaN, 0, {1, 3}, {2}}},
         rowList({7, 2, 9, 5}),
         rowList({0}),
         rowList({1}),
         rowList({0, 9}),
         rowList({1, 7, 2}),
         rowList({5})},
        // A value equal to the cut goes right, reversed or not, as the node
        // finder routes it (no row a tree is grown on lies on one of its
        // cuts, so only a record made by hand meets this).
        {"CutValueNotReversed", {{2.5, 1, 3, 0}}, {{0, 2.5, +1, {}, {}}}, rowList({0, 1, 2}), {}, {},
         rowList({1}), rowList({0, 2}), {}},
        {"CutValueReversed", {{2.5, 1, 3, 0}}, {{0, 2.5, -1, {}, {}}}, rowList({0, 1, 2}), {}, {},
         rowList({2}), rowList({0, 1}), {}},
        // Direction 0 counts as not reversed.
        {"DirectionZero", {{2.5, 1, 3, 0}}, {{0, 2.5, 0, {}, {}}}, rowList({0, 1, 2}), {}, {}, rowList({1}),
         rowList({0, 2}), {}},
        // Infinities are values: -inf below every cut, +inf not.
        {"Infinities", {{-Inf, Inf, NaN, 0}}, {{0, 1e30, +1, {}, {}}}, rowList({1, 0, 2}), {}, {}, rowList({0}),
         rowList({1}), rowList({2})},
        // Within a kid, rows keep the order of the unassigned list; routed
        // rows follow those already there.
        {"AppendOrder", {{1, 0, 9, 0, 0, 2, 0, 3, 8}}, {{0, 5, +1, {}, {}}}, rowList({5, 2, 7, 0, 8}),
         rowList({4}), rowList({6}), rowList({4, 5, 7, 0}), rowList({6, 2, 8}), {}},
        {"AppendOrderReversed", {{1, 0, 9, 0, 0, 2, 0, 3, 8}}, {{0, 5, -1, {}, {}}}, rowList({5, 2, 7, 0, 8}),
         rowList({4}), rowList({6}), rowList({4, 2, 8}), rowList({6, 5, 7, 0}), {}},
        // Row 3 is missing on surrogate 0 and placed by surrogate 1; row 4 is
        // placed by surrogate 0 although surrogate 1 would send it elsewhere.
        // Rows 8 and 1 are missing everywhere and keep their entry order.
        {"FirstPresentSurrogateWins",
         {{0, NaN, 0, NaN, 1, 0, 0, 0, NaN}, {0, NaN, 0, 9, 9, 0, 0, 0, NaN}},
         {{0, 5, +1, {}, {}}, {1, 5, +1, {}, {}}},
         rowList({8, 3, 4, 1}),
         {},
         {},
         rowList({4}),
         rowList({3}),
         rowList({8, 1})},
        // A nominal value in neither level set is not placed by that
        // surrogate: it stays, in its place, for the next one (row 6), or to
        // the end when no later surrogate has its value (row 9).
        {"NominalLevelInNeitherSet",
         {{0, NaN, 0, 0, 1, 0, 4, 0, 0, 7}, {0, NaN, 0, 0, 0, 0, 8, 0, 0, NaN}},
         {{0, NaN, 0, {1, 3}, {2}}, {1, 5, -1, {}, {}}},
         rowList({6, 1, 4, 9}),
         {},
         {},
         rowList({4, 6}),
         {},
         rowList({1, 9})},
        {"NominalLevelInNeitherSetLast",
         {{0, NaN, 0, 0, 1, 0, 4, 0, 0, 7}},
         {{0, NaN, 0, {1, 3}, {2}}},
         rowList({6, 1, 4, 9}),
         {},
         {},
         rowList({4}),
         {},
         rowList({6, 1, 9})},
        // A nominal surrogate with an empty level set routes nothing; its
        // rows stay for the next surrogate.
        {"NominalEmptySet",
         {{1, 2, 0}, {1, 9, 0}},
         {{0, NaN, 0, {1, 2}, {}}, {1, 5, +1, {}, {}}},
         rowList({1, 0}),
         {},
         {},
         rowList({0}),
         rowList({1}),
         {}},
        // -0 and +0 find each other in a level set.
        {"NominalSignedZero", {{0.0, -0.0, 1}}, {{0, NaN, 0, {-0.0}, {1}}}, rowList({0, 1, 2}), {}, {},
         rowList({0, 1}), rowList({2}), {}},
        // Nothing to route, or nothing to route by: all stays as it was.
        {"EmptyUnassigned", {{1, 2}}, {{0, 1.5, +1, {}, {}}}, {}, rowList({0}), rowList({1}), rowList({0}),
         rowList({1}), {}},
        {"NoSurrogates", {{1, 2, 3}}, {}, rowList({2}), rowList({0}), rowList({1}), rowList({0}), rowList({1}),
         rowList({2})},
    };
    // clang-format on
    return cases;
}

// The surrogate search of a table of columns, told whether any of them has
// missing rows.
template <class X, class Y, class W>
void findSurrogates(SurrogateSplits<X, Y, W>& s, const std::vector<IndexedColumn<X, Y, W>*>& columns,
                    const KidRows& kids, W minP, const std::vector<unsigned>& predictors, bool mayRunInParallel = true)
{
    bool anyMissing = false;
    for (const IndexedColumn<X, Y, W>* c : columns)
        if (c != nullptr && !c->missingRows_.empty()) anyMissing = true;
    s.find(columns, kids, minP, predictors, mayRunInParallel, anyMissing, nullptr);
}

template <class X> struct HandRecord {
    std::vector<X> data;
    std::unique_ptr<SurrogateSplits<X, double, double>> record;

    explicit HandRecord(const RoutingCase& c, unsigned maxSurrogates = 5)
    {
        const unsigned n = c.columns.empty() ? 0 : static_cast<unsigned>(c.columns[0].size());
        for (const auto& col : c.columns)
            for (double v : col) data.push_back(static_cast<X>(v));
        const MatrixView<X> view{data.data(), n, static_cast<unsigned>(c.columns.size())};
        record.reset(new SurrogateSplits<X, double, double>(view, maxSurrogates, 0));
        for (const HandSurrogate& s : c.surrogates) {
            record->predictors_.push_back(s.predictor);
            record->cutPoints_.push_back(static_cast<X>(s.cut));
            record->directions_.push_back(s.direction);
            record->levelSets_.emplace_back(std::vector<X>(s.left.begin(), s.left.end()),
                                            std::vector<X>(s.right.begin(), s.right.end()));
            record->gains_.push_back(1.0);
            record->associations_.push_back(0.5);
        }
    }
};

template <class X> void checkRouting()
{
    for (const RoutingCase& c : routingCases()) {
        SCOPED_TRACE(c.name);
        HandRecord<X> h(c);
        RowList unassigned = c.unassigned;
        KidRows kids(c.left, c.right);
        h.record->assignMissing(unassigned, kids);
        EXPECT_EQ(kids.first, c.expectLeft);
        EXPECT_EQ(kids.second, c.expectRight);
        EXPECT_EQ(unassigned, c.expectUnassigned);
        // The record is only read.
        EXPECT_EQ(h.record->predictors_.size(), c.surrogates.size());
    }
}

TEST(SurrogateRouting, TableFloat) { checkRouting<float>(); }
TEST(SurrogateRouting, TableDouble) { checkRouting<double>(); }

TEST(SurrogateRouting, ClearKeepsSettings)
{
    HandRecord<double> h(routingCases()[0], 7);
    SurrogateSplits<double, double, double>& r = *h.record;
    ASSERT_EQ(r.predictors_.size(), 2u);
    r.clear();
    EXPECT_TRUE(r.predictors_.empty());
    EXPECT_TRUE(r.cutPoints_.empty());
    EXPECT_TRUE(r.levelSets_.empty());
    EXPECT_TRUE(r.directions_.empty());
    EXPECT_TRUE(r.gains_.empty());
    EXPECT_TRUE(r.associations_.empty());
    EXPECT_EQ(r.maxSurrogates_, 7u);
    EXPECT_EQ(r.x_, h.data.data());
    EXPECT_EQ(r.nRows_, 10u);
    r.clear();
    EXPECT_TRUE(r.predictors_.empty());
    // An emptied record routes nothing.
    RowList unassigned = rowList({7, 9});
    KidRows kids(rowList({0}), rowList({1}));
    r.assignMissing(unassigned, kids);
    EXPECT_EQ(unassigned, rowList({7, 9}));
    EXPECT_EQ(kids.first, rowList({0}));
    EXPECT_EQ(kids.second, rowList({1}));
}

// ---------------------------------------------------------------------------
// Ranking and storing, through the columns of a node.

// A regression node over a column-major matrix, with its columns built as the
// node's split driver builds them (present rows sorted by value, missing rows
// in node order, divided and searched).
template <class X, class Y, class W> struct NodeColumns {
    unsigned N, D;
    std::vector<X> x;
    std::vector<Y> y;
    std::vector<W> w;
    MSE<Y, W> mse;
    CriterionPair<Y, W> criteria{nullptr, &mse};
    std::unique_ptr<SplitTask<Y, W>> task = makeSplitTask(criteria);
    std::vector<RowList> present, missing;
    std::vector<std::unique_ptr<IndexedColumn<X, Y, W>>> owned;
    std::vector<IndexedColumn<X, Y, W>*> columns;
    W risk = W(0), nodeProb = W(0);

    NodeColumns(unsigned n, const std::vector<double>& values, const std::vector<double>& response, unsigned minLeaf)
        : N(n), D(static_cast<unsigned>(values.size() / n))
    {
        for (double v : values) x.push_back(static_cast<X>(v));
        for (double v : response) y.push_back(static_cast<Y>(v));
        w.assign(N, W(1));
        const RowList rows = allRows(N);
        risk = mse.parent(y.data(), w.data(), rows);
        for (unsigned r : rows) nodeProb += w[r];
        present.resize(D);
        missing.resize(D);
        owned.resize(D);
        columns.assign(D, nullptr);
        ColumnSettings settings;
        settings.minLeaf = minLeaf;
        settings.maxLevelsForExact = 10;
        for (unsigned j = 0; j < D; ++j) {
            const X* c = x.data() + static_cast<std::size_t>(N) * j;
            for (unsigned r : rows) (std::isnan(static_cast<double>(c[r])) ? missing[j] : present[j]).push_back(r);
            std::stable_sort(present[j].begin(), present[j].end(), [c](unsigned a, unsigned b) { return c[a] < c[b]; });
            owned[j] = std::make_unique<IndexedColumn<X, Y, W>>(false, c, y.data(), w.data(), N, RowRange(present[j]),
                                                                RowSpan(missing[j]), 1, risk, nodeProb,
                                                                nodeCenter(y.data(), w.data(), rows), &criteria,
                                                                task.get(), true, settings);
            owned[j]->divide();
            owned[j]->search(nullptr);
            columns[j] = owned[j].get();
        }
    }

    W minP(const KidRows& kids) const
    {
        W pL = W(0), pR = W(0);
        for (unsigned r : kids.first) pL += w[r];
        for (unsigned r : kids.second) pR += w[r];
        return (pL <= pR ? pL : pR) / nodeProb;
    }
};

// Twenty rows; predictor 5 is the row number and splits them 10 | 10.
// Predictors 0 to 4 are the row number too, with 1, 6, 3, 8 and 3 rows
// missing: each missing row is a disagreement, so their associations are
// 0.9, 0.4, 0.7, 0.2 and 0.7 (predictors 2 and 4 lack one left and two right
// rows each, so their two associations are computed alike).
std::vector<double> rankingMatrix()
{
    const unsigned N = 20;
    const std::vector<std::vector<unsigned>> missingRows = {{3},         {0, 1, 2, 14, 15, 16},
                                                            {0, 11, 12}, {0, 1, 2, 3, 12, 13, 14, 15},
                                                            {4, 17, 18}, {}};
    std::vector<double> m;
    for (unsigned j = 0; j < 6; ++j)
        for (unsigned r = 0; r < N; ++r) {
            const bool gone = std::find(missingRows[j].begin(), missingRows[j].end(), r) != missingRows[j].end();
            m.push_back(gone ? NaN : static_cast<double>(r));
        }
    return m;
}

std::vector<double> rankingResponse()
{
    std::vector<double> y;
    for (unsigned r = 0; r < 20; ++r) y.push_back((r >= 10 ? 10.0 : 0.0) + 0.01 * r);
    return y;
}

// The primary split of the ranking node: rows 0-9 left, 10-19 right.
KidRows rankingKids()
{
    RowList right;
    for (unsigned i = 10; i < 20; ++i) right.push_back(i);
    return KidRows(allRows(10), right);
}

using zt_test::Types;
using RankingTypes = ::testing::Types<Types<double, double, double>, Types<float, float, float>,
                                      Types<float, double, double>, Types<double, float, float>>;

template <class T> class SurrogateRanking : public ::testing::Test {
};
TYPED_TEST_SUITE(SurrogateRanking, RankingTypes);

// Through the node's split driver: the primary split is on predictor 5, which
// is never its own surrogate; the best three of the rest are kept in
// association order, equal associations in predictor order.
TYPED_TEST(SurrogateRanking, KeepsTheBestInOrderThroughTheDriver)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    const std::vector<double> m = rankingMatrix();
    const std::vector<double> yd = rankingResponse();
    const std::vector<X> x(m.begin(), m.end());
    const std::vector<Y> y(yd.begin(), yd.end());
    const std::vector<W> w(20, W(1));
    MSE<Y, W> mse;
    const CriterionPair<Y, W> criteria(nullptr, &mse);
    const bool mask[6] = {false, false, false, false, false, false};
    const MatrixView<X> view{x.data(), 20, 6};
    const RowList rows = allRows(20);

    struct Case {
        unsigned maxSurrogates;
        std::vector<unsigned> predictors;
        std::vector<double> associations;
    };
    const std::vector<Case> cases = {
        {3, {0, 2, 4}, {0.9, 0.7, 0.7}},
        {10, {0, 2, 4, 1, 3}, {0.9, 0.7, 0.7, 0.4, 0.2}},
        {1, {0}, {0.9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("maxSurrogates " + std::to_string(c.maxSurrogates));
        const auto task = makeSplitTask(criteria);
        GrowthSettings settings;
        settings.maxLevelsForExact = 10;
        settings.nVarToSample = 6;
        settings.maxSurrogates = c.maxSurrogates;
        TreeNode<X, Y, W> node(view, y.data(), w.data(), mask, 1, criteria, task.get(), rows, 0, -1, settings, W(0),
                               nullptr);
        const KidRows kids = zt_test::splitNode(node, rows, 1, 2);
        ASSERT_EQ(node.cutVar_, 5);
        EXPECT_EQ(kids.first, allRows(10));
        EXPECT_FALSE(node.hasUnassignedMissing_);
        const SurrogateSplits<X, Y, W>& s = node.surrogates_;
        EXPECT_EQ(s.predictors_, c.predictors);
        ASSERT_EQ(s.associations_.size(), c.associations.size());
        ASSERT_EQ(s.directions_.size(), c.associations.size());
        ASSERT_EQ(s.cutPoints_.size(), c.associations.size());
        ASSERT_EQ(s.levelSets_.size(), c.associations.size());
        ASSERT_EQ(s.gains_.size(), c.associations.size());
        for (std::size_t j = 0; j < c.associations.size(); ++j) {
            EXPECT_NEAR(static_cast<double>(s.associations_[j]), c.associations[j], 1e-6) << j;
            EXPECT_EQ(s.directions_[j], +1) << j;
            EXPECT_EQ(s.cutPoints_[j], X(9.5)) << j;
            EXPECT_TRUE(s.levelSets_[j].first.empty() && s.levelSets_[j].second.empty()) << j;
            EXPECT_GT(s.gains_[j], W(0)) << j;
        }
        if (c.associations.size() >= 3) {
            EXPECT_EQ(s.associations_[1], s.associations_[2]);
        }
    }
}

// Directly: serial and parallel association passes store the same record,
// and a call replaces what the record held before.
TEST(SurrogateRankingPasses, SerialAndParallelAgree)
{
    // Many predictors, each a noisy copy of the split with missing values, so
    // that associations spread and some are not positive.
    const unsigned N = 400, D = 24;
    std::mt19937 gen(7);
    std::vector<double> m(static_cast<std::size_t>(N) * D), y(N);
    for (unsigned r = 0; r < N; ++r) y[r] = r < N / 2 ? 0.0 : 1.0;
    for (unsigned j = 0; j < D; ++j)
        for (unsigned r = 0; r < N; ++r) {
            const double noise = static_cast<double>(gen() % 64) * (1.0 + j % 5);
            double v = static_cast<double>(r) + noise * (j + 1);
            if (gen() % 10 == 0) v = NaN;
            if (j == 0) v = static_cast<double>(r); // the primary predictor
            m[static_cast<std::size_t>(N) * j + r] = v;
        }
    const KidRows kids(allRows(N / 2), [&] {
        RowList r;
        for (unsigned i = N / 2; i < N; ++i) r.push_back(i);
        return r;
    }());
    std::vector<unsigned> selection(D);
    for (unsigned j = 0; j < D; ++j) selection[j] = D - 1 - j; // not in index order

    auto run = [&](bool parallel, unsigned verbose, std::size_t threads) {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        NodeColumns<double, double, double> f(N, m, y, 2);
        std::vector<IndexedColumn<double, double, double>*> table = f.columns;
        table[0] = nullptr;
        const MatrixView<double> view{f.x.data(), N, D};
        SurrogateSplits<double, double, double> s(view, 6, verbose);
        // A record that already holds surrogates is rewritten in full.
        s.predictors_ = {99, 98};
        s.cutPoints_ = {1, 2};
        s.levelSets_.resize(2);
        s.directions_ = {1, 1};
        s.gains_ = {1, 1};
        s.associations_ = {1, 1};
        calvora::OutputCapture quiet;
        findSurrogates(s, table, kids, f.minP(kids), selection, parallel);
        return s;
    };
    const SurrogateSplits<double, double, double> serial = run(false, 0, 1);
    ASSERT_EQ(serial.predictors_.size(), 6u);
    for (unsigned p : serial.predictors_) EXPECT_NE(p, 0u);
    for (std::size_t j = 0; j < serial.associations_.size(); ++j) {
        EXPECT_GT(serial.associations_[j], 0.0);
        if (j > 0) {
            EXPECT_LE(serial.associations_[j], serial.associations_[j - 1]);
        }
    }
    const struct {
        bool parallel;
        unsigned verbose;
        std::size_t threads;
    } variants[] = {{true, 0, 8}, {true, 0, 2}, {true, 1, 8}};
    for (const auto& v : variants) {
        SCOPED_TRACE("parallel " + std::to_string(v.parallel) + " verbose " + std::to_string(v.verbose) + " threads " +
                     std::to_string(v.threads));
        const SurrogateSplits<double, double, double> other = run(v.parallel, v.verbose, v.threads);
        EXPECT_EQ(other.predictors_, serial.predictors_);
        EXPECT_EQ(other.associations_, serial.associations_);
        EXPECT_EQ(other.directions_, serial.directions_);
        EXPECT_EQ(other.cutPoints_, serial.cutPoints_);
        EXPECT_EQ(other.gains_, serial.gains_);
        EXPECT_EQ(other.levelSets_, serial.levelSets_);
    }
}

// Nothing above 0 is stored: a NaN minP makes every association NaN, and a
// column that agrees no better than the majority rule gives 0.
TEST(SurrogateRankingPasses, NothingPositiveNothingStored)
{
    const std::vector<double> m = rankingMatrix();
    NodeColumns<double, double, double> f(20, m, rankingResponse(), 1);
    std::vector<IndexedColumn<double, double, double>*> table = f.columns;
    table[5] = nullptr;
    const KidRows kids = rankingKids();
    const std::vector<unsigned> selection = {0, 1, 2, 3, 4, 5};
    const MatrixView<double> view{f.x.data(), 20, 6};
    SurrogateSplits<double, double, double> s(view, 3, 0);
    findSurrogates(s, table, kids, NaN, selection, false);
    EXPECT_TRUE(s.predictors_.empty());
    EXPECT_TRUE(s.associations_.empty());
    EXPECT_TRUE(s.cutPoints_.empty());
    EXPECT_TRUE(s.directions_.empty());
    EXPECT_TRUE(s.gains_.empty());
    EXPECT_TRUE(s.levelSets_.empty());
    // The same columns with a defined minP do offer surrogates.
    findSurrogates(s, table, kids, f.minP(kids), selection, false);
    EXPECT_EQ(s.predictors_.size(), 3u);
}

// Above 4 the ranked pairs form one line, in rank order and before the cut to
// the maximum; with no pair the line is empty. The serial pass announces the
// predictors in selection order.
TEST(SurrogateRankingPasses, RankedPairsTraceAboveFour)
{
    const std::vector<double> m = rankingMatrix();
    NodeColumns<double, double, double> f(20, m, rankingResponse(), 1);
    std::vector<IndexedColumn<double, double, double>*> table = f.columns;
    table[5] = nullptr;
    const KidRows kids = rankingKids();
    const std::vector<unsigned> selection = {4, 0, 5, 1, 3, 2};
    const MatrixView<double> view{f.x.data(), 20, 6};
    {
        SurrogateSplits<double, double, double> s(view, 2, 5);
        calvora::OutputCapture capture;
        findSurrogates(s, table, kids, f.minP(kids), selection);
        EXPECT_EQ(capture.text(), "Searching for surrogate splits on predictor 4...\n"
                                  "Searching for surrogate splits on predictor 0...\n"
                                  "Searching for surrogate splits on predictor 1...\n"
                                  "Searching for surrogate splits on predictor 3...\n"
                                  "Searching for surrogate splits on predictor 2...\n"
                                  "  assocPair[0] = (0,0.9)  assocPair[1] = (2,0.7)  assocPair[2] = (4,0.7)"
                                  "  assocPair[3] = (1,0.4)  assocPair[4] = (3,0.2)\n");
        EXPECT_EQ(s.predictors_, std::vector<unsigned>({0, 2}));
    }
    {
        SurrogateSplits<double, double, double> s(view, 2, 5);
        calvora::OutputCapture capture;
        findSurrogates(s, table, kids, NaN, {});
        EXPECT_EQ(capture.text(), "\n");
    }
    {
        SurrogateSplits<double, double, double> s(view, 2, 4);
        calvora::OutputCapture capture;
        findSurrogates(s, table, kids, f.minP(kids), {1});
        EXPECT_EQ(capture.text(), "Searching for surrogate splits on predictor 1...\n");
    }
}

// Through the driver: a node whose only other predictor agrees worse than
// the majority rule keeps no surrogate, and its row with a missing split
// value stays unassigned.
TEST(SurrogateRankingPasses, NoSurrogateLeavesMissingRowsUnassigned)
{
    // Row 4 (weight 4) lacks predictor 1, the split predictor ({0, 1} |
    // {2, 3}); it counts against every surrogate. Predictor 0 orders the
    // kids' rows L R L R, so with two rows per side it cannot make up for it.
    const std::vector<double> x = {1, 3, 2, 4, 5, /**/ 1, 2, 3, 4, NaN};
    const std::vector<double> y = {0, 0, 10, 10, 5};
    const std::vector<double> w = {1, 1, 1, 1, 4};
    MSE<double, double> mse;
    const CriterionPair<double, double> criteria(nullptr, &mse);
    const bool mask[2] = {false, false};
    const MatrixView<double> view{x.data(), 5, 2};
    const RowList rows = allRows(5);
    const auto task = makeSplitTask(criteria);
    GrowthSettings settings;
    settings.maxLevelsForExact = 10;
    settings.nVarToSample = 2;
    settings.maxSurrogates = 4;
    TreeNode<double, double, double> node(view, y.data(), w.data(), mask, 1, criteria, task.get(), rows, 0, -1,
                                          settings, 0.0, nullptr);
    const KidRows kids = zt_test::splitNode(node, rows, 2, 2);
    ASSERT_EQ(node.cutVar_, 1);
    EXPECT_EQ(kids.first, rowList({0, 1}));
    EXPECT_EQ(kids.second, rowList({2, 3}));
    EXPECT_TRUE(node.surrogates_.predictors_.empty());
    EXPECT_TRUE(node.surrogates_.associations_.empty());
    EXPECT_TRUE(node.hasUnassignedMissing_);
}

// A numeric surrogate whose division has no separating midpoint after it
// (its cut would be NaN) cannot route anything and is not kept; the next one
// takes its place.
template <class X> void checkNaNCutNotKept()
{
    const double e = std::is_same<X, float>::value ? static_cast<double>(FLT_EPSILON) : DBL_EPSILON;
    // The split is on predictor 0 ({0, 1, 2} | {3, 4, 5}); row 6 lacks it.
    // Predictor 1 holds 1, 1, 1+e, then 1+2e: 1 and 1+2e could be told
    // apart, but no two neighbours can, so it has no cut to offer.
    // Predictor 2 agrees as well and places row 6 (4.5, above its cut 3.5).
    const std::vector<double> xd = {1,      2, 3,     4,         5,         6,         NaN,
                                    /**/ 1, 1, 1 + e, 1 + 2 * e, 1 + 2 * e, 1 + 2 * e, 1 + 2 * e,
                                    /**/ 1, 2, 3,     4,         5,         6,         4.5};
    const std::vector<X> x(xd.begin(), xd.end());
    const std::vector<double> y = {0, 0.1, 0.2, 5, 5.1, 5.2, 0.3};
    {
        NodeColumns<X, double, double> f(7, xd, y, 2);
        const KidRows primary(rowList({0, 1, 2}), rowList({3, 4, 5}));
        const SurrogateResult<double> r = f.columns[1]->findSurrogate(primary, f.minP(primary));
        EXPECT_FALSE(r.found);
        EXPECT_TRUE(f.columns[1]->divisions_.empty());
    }
    const std::vector<double> w(7, 1.0);
    MSE<double, double> mse;
    const CriterionPair<double, double> criteria(nullptr, &mse);
    const bool mask[3] = {false, false, false};
    const MatrixView<X> view{x.data(), 7, 3};
    const RowList rows = allRows(7);
    const auto task = makeSplitTask(criteria);
    GrowthSettings settings;
    settings.maxLevelsForExact = 10;
    settings.nVarToSample = 3;
    settings.maxSurrogates = 4;
    TreeNode<X, double, double> node(view, y.data(), w.data(), mask, 1, criteria, task.get(), rows, 0, -1, settings,
                                     0.0, nullptr);
    const KidRows kids = zt_test::splitNode(node, rows, 2, 2);
    ASSERT_EQ(node.cutVar_, 0);
    const SurrogateSplits<X, double, double>& s = node.surrogates_;
    EXPECT_EQ(s.predictors_, std::vector<unsigned>({2}));
    ASSERT_EQ(s.cutPoints_.size(), 1u);
    EXPECT_EQ(s.cutPoints_[0], X(3.5));
    EXPECT_EQ(kids.first, rowList({0, 1, 2}));
    EXPECT_EQ(kids.second, rowList({3, 4, 5, 6}));
    EXPECT_FALSE(node.hasUnassignedMissing_);
}

TEST(SurrogateRankingPasses, NaNCutNotKeptFloat) { checkNaNCutNotKept<float>(); }
TEST(SurrogateRankingPasses, NaNCutNotKeptDouble) { checkNaNCutNotKept<double>(); }

} // namespace
} // namespace zezirodatree
