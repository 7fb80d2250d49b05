// A column object serves one node after another (assign), of any kind in any
// order: numeric or categorical, read in value order or coded, with the
// present rows' share now or at the search, on copies or in place. What it
// finds at each node is what a new column finds there, bit for bit: the gain,
// cut, level lists and divisions, whether it is constant, the rows of each
// side, the trace, and the surrogate of a random split of the node.
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/KidMarks.h"
#include "splits/numeric/IndexedColumn.h"

#include "common/CriteriaTestSupport.h"
#include "common/ElementTypes.h"
#include "common/NodeColumnRows.h"
#include "common/OwnedCriteria.h"
#include "common/SplitMix64.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace zezirodatree {
namespace {

// Runs the same random nodes through two column objects, one built for the node and one kept
// across a whole growth and pointed at each node by assign, and requires equal results. runGrowth
// draws the data, node and settings; its lambda examine takes either object through search, the
// reads of the split and findSurrogate, and fills an Outcome that expectSame compares. Both
// objects share the criteria, the task and the copies buffer, so the reused one also meets what
// earlier searches left there. The Tally counts splits and surrogates, so that the test can demand
// enough of each.
template <class T> bool sameBits(T a, T b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// One node's column: its data and what the search and the surrogate found.
template <class X, class Y, class W> struct Outcome {
    W gain;
    int cutPosition;
    X cut;
    std::vector<X> left, right;
    std::vector<unsigned> divisions;
    bool constant;
    KidRows kids;
    // The surrogate fields have defaults because examine leaves them alone when no surrogate is
    // tried; two such outcomes then compare equal. The fields above without a default are set on
    // every call.
    bool surrogateFound = false;
    W association = W(0);
    W surrogateGain = W(0);
    int surrogateCutPosition = -1;
    int surrogateDirection = 0;
    X surrogateCut = X(0);
    std::vector<X> surrogateLeft, surrogateRight;
    KidRows surrogateKids;
    std::string trace;
};

template <class X, class Y, class W> void expectSame(const Outcome<X, Y, W>& a, const Outcome<X, Y, W>& b)
{
    // Bytes are compared, so a NaN matches a NaN of the same pattern and 0 differs from -0, where
    // == would say the opposite in both cases.
    EXPECT_TRUE(sameBits(a.gain, b.gain)) << a.gain << " vs " << b.gain;
    EXPECT_EQ(a.cutPosition, b.cutPosition);
    EXPECT_TRUE(sameBits(a.cut, b.cut)) << a.cut << " vs " << b.cut;
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_EQ(a.divisions, b.divisions);
    EXPECT_EQ(a.constant, b.constant);
    EXPECT_EQ(a.kids.first, b.kids.first);
    EXPECT_EQ(a.kids.second, b.kids.second);
    EXPECT_EQ(a.surrogateFound, b.surrogateFound);
    EXPECT_TRUE(sameBits(a.association, b.association)) << a.association << " vs " << b.association;
    EXPECT_TRUE(sameBits(a.surrogateGain, b.surrogateGain)) << a.surrogateGain << " vs " << b.surrogateGain;
    EXPECT_EQ(a.surrogateCutPosition, b.surrogateCutPosition);
    EXPECT_EQ(a.surrogateDirection, b.surrogateDirection);
    EXPECT_TRUE(sameBits(a.surrogateCut, b.surrogateCut)) << a.surrogateCut << " vs " << b.surrogateCut;
    EXPECT_EQ(a.surrogateLeft, b.surrogateLeft);
    EXPECT_EQ(a.surrogateRight, b.surrogateRight);
    EXPECT_EQ(a.surrogateKids.first, b.surrogateKids.first);
    EXPECT_EQ(a.surrogateKids.second, b.surrogateKids.second);
    EXPECT_EQ(a.trace, b.trace);
}

// One growth's data (responses and weights, some of them 0), and nodes of
// random rows and kinds on it.
struct Tally {
    unsigned splits = 0;
    unsigned surrogates = 0;
};

// Responses and weights stay fixed for the growth, while the predictor, its kind, the rows and the
// settings are drawn anew at each node.
template <class X, class Y, class W> void runGrowth(bool regression, std::uint64_t seed, Tally& tally)
{
    zt_test::SplitMix64 rnd(seed);
    const unsigned N = 8 + static_cast<unsigned>(rnd.below(50));
    const unsigned K = regression ? 1 : 2 + static_cast<unsigned>(rnd.below(3));
    std::vector<Y> y(N);
    std::vector<W> w(N);
    for (unsigned r = 0; r < N; ++r) {
        y[r] = regression ? static_cast<Y>(rnd.below(9)) * Y(0.5) : static_cast<Y>(rnd.below(K));
        // Weights are 0, 0.25, 0.5, 0.75 or 1, so about one row in five weighs nothing and a small
        // node can have no weight at all.
        w[r] = static_cast<W>(rnd.below(5)) * W(0.25);
    }
    // Class K - 1 occurs at least once in the data, though a node's own rows may still lack it.
    if (!regression) y[0] = static_cast<Y>(K - 1);
    const zt_test::OwnedCriteria<Y, W> owned(regression ? "mse" : "gini", nullptr);
    const SplitTask<Y, W>& task = *owned.task;

    // Declared outside the node loop so that its state survives from node to node, for example
    // from a coded categorical column to a numeric one read by rows.
    std::unique_ptr<IndexedColumn<X, Y, W>> reused;
    typename IndexedColumn<X, Y, W>::Copies copies;
    for (unsigned node = 0; node < 12; ++node) {
        const bool categorical = rnd.chance(50);
        const bool coded = rnd.chance(50);
        const bool defer = rnd.chance(50);
        const bool onCopies = rnd.chance(50);
        const bool surrogatesOn = rnd.chance(70);
        // One value gives a column whose present rows are all 0, hence constant; three give 0, 0.5
        // and 1.
        const unsigned nValues = 1 + static_cast<unsigned>(rnd.below(categorical ? 8 : 20));
        ColumnSettings settings;
        settings.minLeaf = 1 + static_cast<unsigned>(rnd.below(5));
        settings.maxLevelsForExact = 10;
        settings.algCat = static_cast<unsigned>(rnd.below(5));
        settings.verbose = rnd.chance(40) ? 4 : 0;

        // The node: a random share of the rows, in random order.
        std::vector<X> x(N);
        for (unsigned r = 0; r < N; ++r)
            x[r] = rnd.chance(20) ? std::numeric_limits<X>::quiet_NaN() : static_cast<X>(rnd.below(nValues)) * X(0.5);
        RowList nodeRows;
        for (unsigned r = 0; r < N; ++r)
            if (!rnd.chance(25)) nodeRows.push_back(r);
        // Shuffles from the back: place i - 1 swaps with a place in 0 to i - 1, so node order
        // differs from row order.
        for (std::size_t i = nodeRows.size(); i > 1; --i) std::swap(nodeRows[i - 1], nodeRows[rnd.below(i)]);
        if (nodeRows.size() < 2) continue;
        zt_test::NodeColumnRows<X> rows(x, nodeRows);
        RowList& missing = rows.missing;
        const ColumnCodes<X, Y, W> columnCodes = rows.template columnCodes<Y, W>(coded);
        W nodeProb = W(0);
        withTask(task,
                 [&](const auto& t) { nodeProb = t.totalProbability(K, y.data(), w.data(), RowRange(nodeRows)); });
        // Skips a node whose rows all have weight 0; written as a negation, the test would skip a
        // NaN as well.
        if (!(nodeProb > 0)) continue;
        const W risk = regression ? owned.pair.second->parent(y.data(), w.data(), nodeRows) : nodeProb;
        const W center = regression ? zt_test::nodeCenter(y.data(), w.data(), RowRange(nodeRows)) : W(0);
        // A coded column gets its present rows in node order, one read by rows gets them sorted by
        // value.
        const RowList& columnRows = coded ? rows.present : rows.sorted;

        // The node's split: a random one of its rows (ascending kids; rows of
        // neither kid lack the split's value).
        const zt_test::RandomKids random(rnd, nodeRows, N);
        const KidRows& split = random.kids;
        const KidMarks marks = random.marks();
        const bool byMarks = rnd.chance(50);
        const bool trySurrogate = surrogatesOn && !split.first.empty() && !split.second.empty();
        // A kid without weight makes this 0, and examine then skips the surrogate just as it does
        // when none is wanted.
        const W minP = trySurrogate ? zt_test::smallerKidShare(task, K, y.data(), w.data(), split, nodeProb) : W(0);

        // Both objects go through the same calls in the same order; the flag fresh decides only
        // whether assign comes first.
        auto examine = [&](IndexedColumn<X, Y, W>& c, bool fresh) {
            Outcome<X, Y, W> o;
            // Opened before assign, so that text written there lands in the trace, as the
            // constructor's text does for the new column.
            calvora::OutputCapture capture;
            // The x given at an earlier node is destroyed by now, so the reused object must be
            // assigned before anything reads through it.
            if (!fresh)
                c.assign(categorical, x.data(), y.data(), w.data(), N, RowRange(columnRows), RowSpan(missing), K, risk,
                         nodeProb, center, &owned.pair, owned.task.get(), surrogatesOn, settings, defer, columnCodes);
            // readsCopies is asked after assign, when the column already stands for this node.
            c.search(onCopies && c.readsCopies() ? &copies : nullptr);
            o.gain = c.gain_;
            o.cutPosition = c.cutPosition_;
            o.cut = c.cutPoint(false);
            const auto levels = c.cutCategories(false);
            o.left = levels.first;
            o.right = levels.second;
            o.divisions.assign(c.divisions_.begin(), c.divisions_.end());
            o.constant = c.constant();
            o.kids = c.splitRows(false);
            if (trySurrogate && minP > 0) {
                const SurrogateResult<W> s = c.findSurrogate(split, minP, byMarks ? &marks : nullptr);
                o.surrogateFound = s.found;
                o.association = s.association;
                // Read even when no surrogate was found, so a value left over from an earlier node
                // shows up as a difference.
                o.surrogateGain = c.surrogateGain_;
                o.surrogateCutPosition = c.surrogateCutPosition_;
                o.surrogateDirection = c.surrogateDirection_;
                o.surrogateCut = c.cutPoint(true);
                const auto sl = c.cutCategories(true);
                o.surrogateLeft = sl.first;
                o.surrogateRight = sl.second;
                // Rows are divided by the surrogate only if there is one; otherwise both lists
                // stay empty.
                if (s.found) o.surrogateKids = c.splitRows(true);
            }
            o.trace = capture.text();
            return o;
        };
        SCOPED_TRACE("seed " + std::to_string(seed) + " node " + std::to_string(node) +
                     (categorical ? " categorical" : " numeric") + (coded ? " coded" : " by rows") +
                     (defer ? " deferred" : "") + (onCopies ? " copies" : ""));
        Outcome<X, Y, W> first;
        std::unique_ptr<IndexedColumn<X, Y, W>> fresh;
        {
            // This capture closes before examine opens its own; the two texts are joined below to
            // match what a single assign and search write.
            calvora::OutputCapture capture;
            fresh = std::make_unique<IndexedColumn<X, Y, W>>(categorical, x.data(), y.data(), w.data(), N,
                                                             RowRange(columnRows), RowSpan(missing), K, risk, nodeProb,
                                                             center, &owned.pair, owned.task.get(), surrogatesOn,
                                                             settings, defer, columnCodes);
            first.trace = capture.text();
        }
        Outcome<X, Y, W> expected = examine(*fresh, true);
        expected.trace = first.trace + expected.trace;
        // Built at the first node that passes the skips above. The constructor's text is dropped,
        // because examine assigns the same node again and captures that.
        if (!reused) {
            calvora::OutputCapture capture;
            reused = std::make_unique<IndexedColumn<X, Y, W>>(categorical, x.data(), y.data(), w.data(), N,
                                                              RowRange(columnRows), RowSpan(missing), K, risk, nodeProb,
                                                              center, &owned.pair, owned.task.get(), surrogatesOn,
                                                              settings, defer, columnCodes);
        }
        const Outcome<X, Y, W> got = examine(*reused, false);
        expectSame(got, expected);
        // A gain still at the lowest value of W is counted as no split.
        if (expected.gain > std::numeric_limits<W>::lowest()) ++tally.splits;
        if (expected.surrogateFound) ++tally.surrogates;
    }
}

template <class T> class ColumnReuse : public ::testing::Test {
};
TYPED_TEST_SUITE(ColumnReuse, zt_test::ColumnTypes, zt_test::TypeNames);

TYPED_TEST(ColumnReuse, AColumnObjectFindsAtEachNodeWhatANewOneFinds)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    for (const bool regression : {false, true}) {
        SCOPED_TRACE(regression ? "regression" : "classification");
        // A new tally for each kind of response, so that plenty of splits in one cannot hide a
        // lack in the other. The 80 seeds of 12 nodes give at most 960 nodes to count.
        Tally tally;
        for (std::uint64_t seed = 1; seed <= 80; ++seed) runGrowth<X, Y, W>(regression, seed, tally);
        // Most nodes split, and many have a surrogate: the comparison is not
        // of empty results.
        EXPECT_GT(tally.splits, 600u);
        EXPECT_GT(tally.surrogates, 100u);
    }
}

} // namespace
} // namespace zezirodatree
