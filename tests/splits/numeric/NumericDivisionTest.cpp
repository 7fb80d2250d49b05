// The numeric pieces of one column's split search, case by case: the
// midpoint rule, the ordering of the present rows (full, partial and the
// three sort paths), the candidate divisions, the cut point and the guards
// on 2 x minLeaf. Columns are built as the node's split driver builds them:
// NaN removal, ColumnSorter, then IndexedColumn with a regression criterion
// (the divisions depend on the responses only through their equality).
#include "common/ColumnNaNRemover.h"
#include "common/ColumnSorter.h"
#include "common/IndexedLess.h"
#include "common/NodeSplit.h"
#include "engine/TreeNode.h"
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/MSE.h"
#include "splits/numeric/DistinctMidpoint.h"
#include "splits/numeric/IndexedColumn.h"

#include "calvora/host_api.h"

#include "common/ElementTypes.h"

#include "common/CriteriaTestSupport.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace zezirodatree {
namespace {

const double inf = std::numeric_limits<double>::infinity();

using zt_test::ColumnTypes;
using zt_test::TypeNames;

template <class T> bool sameBits(T a, T b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A value of X given as a number plus a count of steps to the next larger
// value of X, so that one table can hold floating-point neighbours of
// either type.
struct V {
    double base;
    int ulps;
    V(double b, int u = 0) : base(b), ulps(u) {}
    template <class X> X as() const
    {
        X v = static_cast<X>(base);
        for (int k = 0; k < ulps; ++k) v = std::nextafter(v, std::numeric_limits<X>::infinity());
        return v;
    }
};

using zt_test::allRows;
using zt_test::nodeCenter;

// One regression node with one predictor and its column, built through the
// driver's per-predictor tasks.
template <class X, class Y, class W> struct NumericColumn {
    std::vector<X> x;
    std::vector<Y> y;
    std::vector<W> w;
    MatrixView<X> view{nullptr, 0, 1};
    tbb::concurrent_vector<RowList> present{1}, missing{1};
    MSE<Y, W> mse;
    CriterionPair<Y, W> criteria{nullptr, &mse};
    std::unique_ptr<SplitTask<Y, W>> task = makeSplitTask(criteria);
    std::unique_ptr<IndexedColumn<X, Y, W>> column;

    NumericColumn(const std::vector<V>& values, const std::vector<double>& responses, unsigned minLeaf,
                  const RowList& nodeRows, bool surrogatesOn = false, unsigned verbose = 0, bool categorical = false)
    {
        for (const V& v : values) x.push_back(v.as<X>());
        for (double r : responses) y.push_back(static_cast<Y>(r));
        w.assign(x.size(), W(1));
        view = MatrixView<X>{x.data(), static_cast<unsigned>(x.size()), 1};
        ColumnNaNRemover<X>{&view, &nodeRows, &present, &missing}(0);
        const bool flags[1] = {categorical};
        ColumnSorter<X>{&view, minLeaf, flags, surrogatesOn, &present}(0);
        W nodeProb = W(0);
        for (unsigned r : nodeRows) nodeProb += w[r];
        ColumnSettings settings;
        settings.minLeaf = minLeaf;
        settings.maxLevelsForExact = 10;
        settings.verbose = verbose;
        column = std::make_unique<IndexedColumn<X, Y, W>>(categorical, x.data(), y.data(), w.data(),
                                                          static_cast<unsigned>(x.size()), RowRange(present[0]),
                                                          RowSpan(missing[0]), 1,
                                                          mse.parent(y.data(), w.data(), nodeRows), nodeProb,
                                                          nodeCenter(y.data(), w.data(), RowRange(nodeRows)), &criteria,
                                                          task.get(), surrogatesOn, settings);
    }
    NumericColumn(const std::vector<V>& values, const std::vector<double>& responses, unsigned minLeaf)
        : NumericColumn(values, responses, minLeaf, allRows(static_cast<unsigned>(values.size())))
    {
    }

    std::vector<unsigned> divisions() const
    {
        return std::vector<unsigned>(column->divisions_.begin(), column->divisions_.end());
    }
};

template <class T> class NumericDivision : public ::testing::Test {
};
TYPED_TEST_SUITE(NumericDivision, ColumnTypes, TypeNames);

// ---- The midpoint rule ----

// Whether two values admit a cut, and the cut itself: strictly between them
// when they do, never infinite for finite values, and exactly (a + b) * 0.5
// whenever that sum is finite.
TYPED_TEST(NumericDivision, MidpointRule)
{
    using X = typename TypeParam::X;
    const X big = std::numeric_limits<X>::max();
    const X tiny = std::numeric_limits<X>::denorm_min();
    const X minNormal = std::numeric_limits<X>::min();
    const X one = X(1);
    const X up1 = std::nextafter(one, X(2));
    const X up2 = std::nextafter(up1, X(2));
    const X xinf = std::numeric_limits<X>::infinity();
    struct Case {
        const char* name;
        X a, b;
        bool distinct;
    };
    const Case cases[] = {
        {"OneTwo", X(1), X(2), true},
        {"MixedSigns", X(-3), X(5), true},
        {"Inexact", X(0.1), X(0.2), true},
        {"Equal", X(7), X(7), false},
        {"SignedZeros", X(-0.0), X(0.0), false},
        {"Neighbours", one, up1, false},
        {"OneApart", one, up2, true},
        {"LargestTwice", big, big, false},
        {"HugeSumOverflows", big * X(0.75), big, true},
        {"HugeNegativeSumOverflows", -big, -big * X(0.75), true},
        {"LowestAndLargest", -big, big, true},
        {"DenormalsOddSum", tiny, tiny * X(5), true},
        {"DenormalNeighbours", tiny, tiny * X(2), false},
        {"DenormalAndNormal", tiny * X(3), minNormal, true},
        {"ZeroAndDenormal", X(0), tiny, false},
        {"BothInfinities", -xinf, xinf, false},
        {"MinusInfinityAndValue", -xinf, X(1), false},
        {"ValueAndInfinity", X(1), xinf, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isDistinctMidpoint(c.a, c.b), c.distinct);
        EXPECT_EQ(isDistinctMidpoint(c.b, c.a), c.distinct);
        const X x[2] = {c.a, c.b};
        EXPECT_EQ((DistinctMidpoint<X>{x, 0}(1)), c.distinct);
        const X m = midpoint(c.a, c.b);
        EXPECT_TRUE(sameBits(m, midpoint(c.b, c.a)));
        if (c.distinct) {
            EXPECT_LT(c.a, m);
            EXPECT_LT(m, c.b);
        }
        if (std::isfinite(c.a) && std::isfinite(c.b)) {
            EXPECT_TRUE(std::isfinite(m));
        }
        const X sum = c.a + c.b;
        if (std::isfinite(sum)) {
            EXPECT_TRUE(sameBits(m, static_cast<X>(sum * X(0.5))));
        }
    }
}

// ---- Ordering of the present rows ----

// Values for the sort tests: repeats, both zeros, infinities, denormals and
// the extremes of X, so that ties and the ordering of the sign bit are both
// exercised.
template <class X> std::vector<X> specialValuePool()
{
    const X big = std::numeric_limits<X>::max();
    const X tiny = std::numeric_limits<X>::denorm_min();
    const X xinf = std::numeric_limits<X>::infinity();
    return {X(-0.0),
            X(0.0),
            xinf,
            -xinf,
            tiny,
            -tiny,
            tiny * X(3),
            -tiny * X(3),
            std::numeric_limits<X>::min(),
            -std::numeric_limits<X>::min(),
            big,
            -big,
            X(1),
            X(-1),
            std::nextafter(X(1), X(2)),
            X(1.5),
            X(-1.5),
            X(1e-3),
            X(-2.5e6),
            X(4096)};
}

enum class ValueKind { Special, AllEqual, LowByteOnly, Spread };

template <class X> std::vector<X> sortValues(ValueKind kind, unsigned N, std::mt19937& gen)
{
    std::vector<X> x(N);
    const std::vector<X> pool = specialValuePool<X>();
    for (unsigned i = 0; i < N; ++i) {
        switch (kind) {
        case ValueKind::Special:
            // Half from the pool, half random with few distinct values.
            x[i] = gen() % 2 ? pool[gen() % pool.size()] : static_cast<X>(static_cast<int>(gen() % 41) - 20) * X(0.25);
            break;
        case ValueKind::AllEqual: x[i] = X(3.25); break;
        case ValueKind::LowByteOnly: x[i] = X(1024) + static_cast<X>(gen() % 200); break;
        case ValueKind::Spread:
            x[i] = static_cast<X>(
                std::ldexp(std::uniform_real_distribution<double>(-1, 1)(gen), static_cast<int>(gen() % 200) - 100));
            break;
        }
    }
    return x;
}

// The order the sorter promises: ascending by value, equal values (-0 and +0
// included) in node order.
template <class X> RowList stableByValue(RowList rows, const std::vector<X>& x)
{
    std::stable_sort(rows.begin(), rows.end(), IndexedLess<X>(x.data()));
    return rows;
}

// A random subset of the rows, in random (node) order.
RowList shuffledSubset(unsigned N, unsigned n, std::mt19937& gen)
{
    RowList rows = allRows(N);
    std::shuffle(rows.begin(), rows.end(), gen);
    rows.resize(n);
    return rows;
}

// Every path of the sorter (below 64 rows, below 1024, and the radix sort
// from 1024 on) gives the stable order by value, for every kind of data.
TYPED_TEST(NumericDivision, SortPathsGiveTheStableOrderByValue)
{
    using X = typename TypeParam::X;
    const unsigned sizes[] = {2, 17, 63, 64, 65, 500, 1023, 1024, 1025, 4000};
    const ValueKind kinds[] = {ValueKind::Special, ValueKind::AllEqual, ValueKind::LowByteOnly, ValueKind::Spread};
    std::mt19937 gen(7);
    for (ValueKind kind : kinds) {
        for (unsigned n : sizes) {
            SCOPED_TRACE("kind " + std::to_string(static_cast<int>(kind)) + " n " + std::to_string(n));
            const unsigned N = n + n / 3;
            const std::vector<X> x = sortValues<X>(kind, N, gen);
            const RowList nodeRows = shuffledSubset(N, n, gen);
            const MatrixView<X> view{x.data(), N, 1};
            tbb::concurrent_vector<RowList> present(1);
            present[0] = nodeRows;
            const bool numeric[1] = {false};
            ColumnSorter<X>{&view, 1, numeric, false, &present}(0);
            ASSERT_EQ(present[0], stableByValue(nodeRows, x));
        }
    }
}

// minLeaf 100 without surrogates: only the rows a division can touch are
// put in order. Positions L-1 .. n-L hold what the stable full sort puts
// there; the rows before hold the L-1 smallest, the rows after the L-1
// largest. Surrogates on, minLeaf 99 or a categorical predictor sort all.
TYPED_TEST(NumericDivision, PartialOrderKeepsWhatTheSearchNeeds)
{
    using X = typename TypeParam::X;
    struct Case {
        const char* name;
        unsigned minLeaf;
        bool surrogatesOn, categorical, ties;
        bool partial;
    };
    const Case cases[] = {
        {"MinLeaf100", 100, false, false, false, true},
        {"MinLeaf100Ties", 100, false, false, true, true},
        {"MinLeaf100SurrogatesOn", 100, true, false, false, false},
        {"MinLeaf99", 99, false, false, true, false},
        {"MinLeaf100Categorical", 100, false, true, true, false},
    };
    const unsigned n = 250;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 gen(11);
        std::vector<X> x(n);
        for (unsigned i = 0; i < n; ++i) x[i] = c.ties ? static_cast<X>(i / 4) : static_cast<X>(i) * X(0.5) - X(40);
        const RowList nodeRows = shuffledSubset(n, n, gen);
        const MatrixView<X> view{x.data(), n, 1};
        tbb::concurrent_vector<RowList> present(1);
        present[0] = nodeRows;
        const bool flags[1] = {c.categorical};
        ColumnSorter<X>{&view, c.minLeaf, flags, c.surrogatesOn, &present}(0);
        const RowList& got = present[0];
        const RowList full = stableByValue(nodeRows, x);
        if (!c.partial) {
            EXPECT_EQ(got, full);
            continue;
        }
        const unsigned L = c.minLeaf;
        ASSERT_EQ(got.size(), n);
        EXPECT_EQ(RowList(got.begin() + (L - 1), got.end() - (L - 1)),
                  RowList(full.begin() + (L - 1), full.end() - (L - 1)));
        EXPECT_EQ(std::multiset<unsigned>(got.begin(), got.begin() + (L - 1)),
                  std::multiset<unsigned>(full.begin(), full.begin() + (L - 1)));
        EXPECT_EQ(std::multiset<unsigned>(got.end() - (L - 1), got.end()),
                  std::multiset<unsigned>(full.end() - (L - 1), full.end()));
        // The data is shuffled, so a full sort by accident would be a fluke:
        // the outer rows are only partitioned.
        EXPECT_NE(got, full);
    }
}

// On the partially ordered list the divisions, the chosen division and its
// cut are those of the fully sorted list: the search reads the outer rows
// only through the equality of their responses.
TYPED_TEST(NumericDivision, PartialOrderGivesTheSameSplitAsTheFullSort)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    const unsigned n = 250, L = 100;
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 gen(seed);
        std::vector<V> values;
        std::vector<double> responses;
        for (unsigned i = 0; i < n; ++i) {
            values.push_back(V(static_cast<double>(gen() % 120) * 0.25));
            // Mostly one response, with changes everywhere, the outer blocks
            // included.
            responses.push_back(gen() % 5 == 0 ? static_cast<double>(gen() % 3) : 1.0);
        }
        const RowList nodeRows = shuffledSubset(n, n, gen);
        NumericColumn<X, Y, W> partial(values, responses, L, nodeRows, false);
        NumericColumn<X, Y, W> full(values, responses, L, nodeRows, true);
        partial.column->divide();
        full.column->divide();
        ASSERT_FALSE(full.divisions().empty());
        EXPECT_EQ(partial.divisions(), full.divisions());
        partial.column->search(nullptr);
        full.column->search(nullptr);
        EXPECT_EQ(partial.column->cutPosition_, full.column->cutPosition_);
        EXPECT_TRUE(sameBits(partial.column->cutPoint(false), full.column->cutPoint(false)));
        const double tol = (std::is_same<W, float>::value ? 1e-4 : 1e-10) *
                           std::max(1.0, std::fabs(static_cast<double>(full.column->critParent_)));
        EXPECT_NEAR(static_cast<double>(partial.column->gain_), static_cast<double>(full.column->gain_), tol);
    }
}

// ---- Candidate divisions ----

struct DivisionCase {
    const char* name;
    std::vector<V> values; // one per row, the rows given in ascending order here
    std::vector<double> responses;
    unsigned minLeaf;
    std::vector<unsigned> divisions;
};

const std::vector<DivisionCase>& divisionCases()
{
    static const std::vector<DivisionCase> cases = {
        {"AllValuesEqual", {5, 5, 5, 5}, {0, 1, 0, 1}, 1, {}},
        {"ConstantResponse", {1, 2, 3, 4, 5, 6}, {7, 7, 7, 7, 7, 7}, 1, {}},
        {"OneChange", {1, 2, 3, 4}, {0, 0, 1, 1}, 1, {1}},
        {"EveryChange", {1, 2, 3, 4, 5}, {0, 1, 0, 1, 0}, 1, {0, 1, 2, 3}},
        {"RealResponsesEveryAdmissiblePosition", {1, 2, 3, 4, 5, 6}, {0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, 2, {1, 2, 3}},
        {"FewerThanTwoMinLeafRows", {1, 2, 3, 4, 5}, {0, 0, 0, 1, 1}, 3, {}},
        {"ExactlyTwoMinLeafRows", {1, 2, 3, 4, 5, 6}, {0, 0, 0, 1, 1, 1}, 3, {2}},
        // The change between positions 2 and 3 lies inside the run of 3s: it
        // is served by the last cut before the run.
        {"ChangeInsideRunOf3s", {1, 2, 3, 3, 3, 4}, {0, 0, 0, 1, 1, 1}, 2, {1}},
        // With minLeaf 1 the cut after the run is in reach: a run whose
        // responses differ offers the cuts on both its sides, whichever of
        // its rows comes last.
        {"ChangeInsideRunOf3sMinLeaf1", {1, 2, 3, 3, 3, 4}, {0, 0, 0, 1, 1, 1}, 1, {1, 4}},
        {"ChangeInsideRunOf3sOtherOrder", {1, 2, 3, 3, 3, 4}, {0, 0, 1, 0, 1, 1}, 1, {1, 4}},
        // After a cut right before the run, a second change inside the run
        // stays pending until the run ends.
        {"PendingChangeServedAfterRun", {1, 2, 3, 3, 3, 4}, {0, 1, 2, 3, 3, 3}, 1, {0, 1, 4}},
        // Leading block: a change among the first minLeaf + 1 rows goes to the
        // first possible cut at or after minLeaf - 1.
        {"LeadingChangeAtBoundary", {1, 2, 3, 4, 5, 6}, {0, 0, 1, 1, 1, 1}, 2, {1}},
        {"LeadingChangeServedAfterRun", {1, 2, 2, 2, 3, 4}, {1, 0, 0, 0, 0, 0}, 2, {3}},
        {"LeadingChangeWithoutPossibleCut", {1, 1, 1, 1, 2}, {0, 1, 0, 0, 1}, 2, {}},
        // Trailing block: a change among the last minLeaf rows goes to the
        // last possible cut that leaves minLeaf rows on the right.
        {"TrailingChange", {1, 2, 3, 4, 5, 6}, {0, 0, 0, 0, 0, 1}, 2, {3}},
        {"TrailingChangeBeforeRun", {1, 2, 3, 5, 5, 5}, {0, 0, 0, 0, 0, 1}, 2, {2}},
        {"TrailingChangeWithoutPossibleCut", {1, 5, 5, 5, 5, 5}, {0, 0, 0, 0, 0, 1}, 2, {}},
        {"LeadingAndTrailingChanges", {1, 2, 3, 4, 5, 6, 7, 8}, {0, 0, 1, 1, 1, 1, 1, 0}, 2, {1, 5}},
        // The trailing search stops above the last division: no repetition.
        {"TrailingDoesNotRepeatDivision", {1, 2, 4, 4, 4, 4, 4, 4}, {0, 0, 1, 1, 1, 1, 1, 0}, 2, {1}},
        // Floating-point neighbours cannot be separated.
        {"OnlyNeighbours", {1, V(1, 1)}, {0, 1}, 1, {}},
        {"ChangeBetweenNeighbours", {0, 1, V(1, 1), 3}, {0, 0, 1, 1}, 1, {0, 2}},
        // 1, 1 + u and 1 + 2u cannot be cut apart, though 1 and 1 + 2u could
        // be: no cut falls inside them, wherever their responses change.
        {"LeadingChangeInsideNeighbours", {1, 1, V(1, 1), V(1, 1), V(1, 2), 5, 5}, {0, 1, 0, 0, 0, 0, 0}, 2, {4}},
        {"ChangeInsideNeighbours", {1, 1, V(1, 1), V(1, 1), V(1, 2), 5, 5}, {0, 0, 0, 1, 0, 0, 0}, 2, {4}},
        {"TrailingChangeInsideNeighbours", {0, 0, 1, V(1, 1), V(1, 2), V(1, 2)}, {0, 0, 0, 0, 0, 1}, 2, {1}},
        // -inf and +inf have a NaN midpoint; nothing here can be cut.
        {"BothInfinities", {-inf, inf}, {0, 1}, 1, {}},
        {"InfinitiesAroundZero", {-inf, 0, inf}, {0, 1, 1}, 1, {}},
        // Infinite ends do not hide the finite boundary between them.
        {"InfinitiesAtBothEnds", {-inf, 0, 1, inf}, {0, 0, 1, 1}, 1, {1}},
        {"HugeValues", {V(1.5e38), V(3e38), V(3.4e38)}, {0, 0, 1}, 1, {1}},
    };
    return cases;
}

// The rows are handed to the sorter in descending order of value (equal
// values in the table's order, which the stable sort keeps), so the sorted
// list differs from the row numbers and the divisions are positions in it.
TYPED_TEST(NumericDivision, DivisionsTable)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    for (const DivisionCase& c : divisionCases()) {
        SCOPED_TRACE(c.name);
        const unsigned n = static_cast<unsigned>(c.values.size());
        RowList descending = allRows(n);
        std::stable_sort(descending.begin(), descending.end(),
                         [&](unsigned a, unsigned b) { return c.values[b].as<X>() < c.values[a].as<X>(); });
        NumericColumn<X, Y, W> f(c.values, c.responses, c.minLeaf, descending);
        f.column->divide();
        EXPECT_EQ(f.divisions(), c.divisions);
        // Every division leaves minLeaf rows on each side and separates two
        // values that admit a cut.
        for (unsigned d : f.divisions()) {
            EXPECT_GE(d + 1, c.minLeaf);
            EXPECT_GE(n - d - 1, c.minLeaf);
            f.column->cutPosition_ = static_cast<int>(d);
            const X cut = f.column->cutPoint(false);
            EXPECT_LT(f.x[f.present[0][d]], cut);
            EXPECT_LE(cut, f.x[f.present[0][d + 1]]);
            f.column->cutPosition_ = -1;
        }
        // A second call keeps the first result.
        f.column->divide();
        EXPECT_EQ(f.divisions(), c.divisions);
    }
}

// The trace of the division step: one summary line after the leading block,
// one line per step of the main scan; nothing for a column that cannot be
// cut, nothing below verbosity 4 and nothing on a repeated call.
TYPED_TEST(NumericDivision, DivisionTrace)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    struct Case {
        const char* name;
        std::vector<V> values;
        std::vector<double> responses;
        unsigned verbose;
        std::string printed;
    };
    const Case cases[] = {
        {"MainScanChange",
         {1, 2, 3, 4},
         {0, 0, 1, 1},
         4,
         "deltaclass after 1st minleaf = 0  divisions:\n"
         "  i-1=0  i0=1  i+1=2  x-1=1  x0=1  x+1=1  y=0  y+1=1  Ndiv=0\n"
         "  i-1=2  i0=2  i+1=3  x-1=3  x0=2  x+1=3  y=1  y+1=1  Ndiv=1\n"},
        {"LeadingChange",
         {1, 2, 3},
         {0, 1, 1},
         4,
         "deltaclass after 1st minleaf = 1  divisions:  0\n"
         "  i-1=1  i0=1  i+1=2  x-1=2  x0=1  x+1=2  y=1  y+1=1  Ndiv=1\n"},
        {"AllValuesEqual", {5, 5, 5}, {0, 1, 0}, 4, ""},
        {"Verbosity3", {1, 2, 3, 4}, {0, 0, 1, 1}, 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NumericColumn<X, Y, W> f(c.values, c.responses, 1, allRows(static_cast<unsigned>(c.values.size())), false,
                                 c.verbose);
        {
            calvora::OutputCapture capture;
            f.column->divide();
            EXPECT_EQ(capture.text(), c.printed);
        }
        calvora::OutputCapture capture;
        f.column->divide();
        EXPECT_EQ(capture.text(), "");
    }
}

// ---- The cut point ----

// The cut is the midpoint between the value at the division and the next
// value it can be separated from; NaN when there is no division or no such
// value. The surrogate flag reads the surrogate's position.
TYPED_TEST(NumericDivision, CutPointTable)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    const X nan = std::numeric_limits<X>::quiet_NaN();
    const X big = std::numeric_limits<X>::max();
    const X xinf = std::numeric_limits<X>::infinity();
    const X up1 = std::nextafter(X(1), X(2));
    struct Case {
        const char* name;
        std::vector<X> values; // ascending
        int position, surrogatePosition;
        X cut, surrogateCut; // NaN: none
    };
    const Case cases[] = {
        {"NoPosition", {1, 2}, -1, -1, nan, nan},
        {"NextValue", {1, 2, 3}, 0, -1, X(1.5), nan},
        {"RepeatsAfterThePosition", {1, 1, 1, 2}, 0, -1, X(1.5), nan},
        {"RepeatsBeforeThePosition", {1, 1, 1, 2}, 2, -1, X(1.5), nan},
        {"NeighbourSkipped", {1, up1, 3}, 0, -1, X(2), nan},
        {"OnlyNeighboursAfter", {1, up1, up1}, 0, -1, nan, nan},
        {"LastPosition", {1, 2}, 1, -1, nan, nan},
        {"LowestAndLargest", {-big, big}, 0, -1, X(0), nan},
        {"BothInfinities", {-xinf, xinf}, 0, -1, nan, nan},
        {"MinusInfinityAndValue", {-xinf, X(0)}, 0, -1, nan, nan},
        {"SurrogateOnly", {1, 2, 3}, -1, 1, nan, X(2.5)},
        {"BothPositions", {1, 2, 3}, 0, 1, X(1.5), X(2.5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<V> values;
        for (X v : c.values) values.push_back(V(static_cast<double>(v)));
        NumericColumn<X, Y, W> f(values, std::vector<double>(values.size(), 0.0), 1);
        f.column->cutPosition_ = c.position;
        f.column->surrogateCutPosition_ = c.surrogatePosition;
        const X cut = f.column->cutPoint(false);
        const X surrogateCut = f.column->cutPoint(true);
        if (std::isnan(c.cut))
            EXPECT_TRUE(std::isnan(cut)) << cut;
        else
            EXPECT_TRUE(sameBits(cut, c.cut)) << cut;
        if (std::isnan(c.surrogateCut))
            EXPECT_TRUE(std::isnan(surrogateCut)) << surrogateCut;
        else
            EXPECT_TRUE(sameBits(surrogateCut, c.surrogateCut)) << surrogateCut;
    }
}

// Two huge finite values whose sum overflows still give a finite cut that
// separates them, from the division through to the tree's cut.
TYPED_TEST(NumericDivision, HugeValuesGiveAFiniteCut)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    const X big = std::numeric_limits<X>::max();
    const std::vector<V> values = {V(0), V(static_cast<double>(big / X(2))), V(static_cast<double>(big))};
    NumericColumn<X, Y, W> f(values, {0, 0, 1}, 1);
    f.column->divide();
    ASSERT_EQ(f.divisions(), std::vector<unsigned>({1}));
    f.column->search(nullptr);
    ASSERT_EQ(f.column->cutPosition_, 1);
    const X cut = f.column->cutPoint(false);
    EXPECT_TRUE(std::isfinite(cut)) << cut;
    EXPECT_LT(big / X(2), cut);
    EXPECT_LT(cut, big);
}

// Values 1, 1 + u and 1 + 2u (u the spacing at 1): the response changes
// after the first, and 1 + 2u could be separated from 1, but no two
// neighbours can be: there is no cut, so the column has no division and
// the node is not split (a division there would have no cut between its
// sides, and a NaN cut would route every row to the right).
TYPED_TEST(NumericDivision, DivisionWithoutSeparatingMidpointIsNoSplit)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    struct Case {
        const char* name;
        std::vector<V> values;
        bool split;
    };
    const Case cases[] = {
        {"NoSeparatingMidpoint", {1, V(1, 1), V(1, 2)}, false},
        {"SeparableControl", {1, 2, 3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> responses = {0, 1, 1};
        NumericColumn<X, Y, W> f(c.values, responses, 1);
        f.column->divide();
        EXPECT_EQ(f.divisions().empty(), !c.split);
        f.column->search(nullptr);
        EXPECT_EQ(f.column->gain_ > std::numeric_limits<W>::lowest(), c.split);
        EXPECT_EQ(std::isnan(f.column->cutPoint(false)), !c.split);

        MSE<Y, W> mse;
        const CriterionPair<Y, W> criteria(nullptr, &mse);
        const bool mask[1] = {false};
        const RowList rows = allRows(3);
        const auto task = makeSplitTask(criteria);
        GrowthSettings settings;
        settings.maxLevelsForExact = 10;
        settings.nVarToSample = 1;
        TreeNode<X, Y, W> node(f.view, f.y.data(), f.w.data(), mask, 1, criteria, task.get(), rows, 0, -1, settings,
                               W(0), nullptr);
        const KidRows kids = zt_test::splitNode(node, rows, 1, 2);
        if (!c.split) {
            EXPECT_TRUE(kids.first.empty() && kids.second.empty());
            EXPECT_TRUE(std::isnan(node.cutPoint_));
            EXPECT_EQ(node.cutVar_, -1);
            continue;
        }
        EXPECT_EQ(kids.first, RowList({0}));
        EXPECT_EQ(kids.second, RowList({1, 2}));
        EXPECT_EQ(node.cutPoint_, X(1.5));
        EXPECT_EQ(node.cutVar_, 0);
    }
}

// ---- 2 x minLeaf ----

// minLeaf from 2^31 on: 2 x minLeaf wraps in 32 bits (to 0, 2, 6 or
// 2^32 - 2), which would let six rows through to a division with minLeaf
// - 1 far beyond the list. In 64 bits six rows are too few: the sorter
// keeps node order, the column has no division, no split and no surrogate,
// and the node is not split.
TYPED_TEST(NumericDivision, TwiceMinLeafDoesNotWrap)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    const unsigned minLeafs[] = {0x80000000u, 0x80000001u, 0x80000003u, 0xFFFFFFFFu};
    const std::vector<V> values = {6, 5, 4, 3, 2, 1};
    const std::vector<double> responses = {0, 1, 0, 1, 0, 1};
    for (unsigned minLeaf : minLeafs) {
        SCOPED_TRACE("minLeaf " + std::to_string(minLeaf));
        const RowList rows = allRows(6);
        NumericColumn<X, Y, W> f(values, responses, minLeaf, rows, true);
        EXPECT_EQ(f.present[0], rows);
        f.column->divide();
        EXPECT_TRUE(f.divisions().empty());
        f.column->search(nullptr);
        EXPECT_EQ(f.column->gain_, std::numeric_limits<W>::lowest());
        EXPECT_EQ(f.column->cutPosition_, -1);
        const KidRows primary(RowList({0, 1, 2}), RowList({3, 4, 5}));
        EXPECT_FALSE(f.column->findSurrogate(primary, W(0.5)).found);
        EXPECT_EQ(f.column->surrogateCutPosition_, -1);

        MSE<Y, W> mse;
        const CriterionPair<Y, W> criteria(nullptr, &mse);
        const bool mask[1] = {false};
        const auto task = makeSplitTask(criteria);
        GrowthSettings settings;
        settings.maxLevelsForExact = 10;
        settings.nVarToSample = 1;
        settings.maxSurrogates = 1;
        TreeNode<X, Y, W> node(f.view, f.y.data(), f.w.data(), mask, 1, criteria, task.get(), rows, 0, -1, settings,
                               W(0), nullptr);
        const KidRows kids = zt_test::splitNode(node, rows, minLeaf, 2);
        EXPECT_TRUE(kids.first.empty() && kids.second.empty());
    }
}

} // namespace
} // namespace zezirodatree
