// The two ways a column finds its split come to the same: the steps divide
// then findBestSplit, and the node's search, which makes the candidates as
// it scores them (on the data in place, or on copies of the present rows in
// value order). On small random columns of every kind (numeric and
// categorical, read in value order or coded), for classification and
// regression, with missing values and surrogates on or off, each gives the
// same gain, cut and level lists bit for bit, keeps the same divisions, and
// prints the same trace.
#include "engine/criteria/CriterionDispatch.h"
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

template <class T> bool sameBits(T a, T b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct PathCase {
    bool categorical;
    bool coded;
    bool regression;
};

template <class X, class Y, class W> void runCase(const PathCase& c, std::uint64_t seed, unsigned& splits)
{
    zt_test::SplitMix64 rnd(seed);
    const unsigned N = 6 + static_cast<unsigned>(rnd.below(60));
    const unsigned K = c.regression ? 1 : 2 + static_cast<unsigned>(rnd.below(3));
    const unsigned nValues = 2 + static_cast<unsigned>(rnd.below(c.categorical ? 8 : 20));
    const unsigned minLeaf = 1 + static_cast<unsigned>(rnd.below(4));
    const unsigned verbose = rnd.chance(50) ? 4 : 0;
    const bool surrogatesOn = rnd.chance(50);
    std::vector<X> x(N);
    std::vector<Y> y(N);
    std::vector<W> w(N);
    for (unsigned r = 0; r < N; ++r) {
        x[r] = rnd.chance(15) ? std::numeric_limits<X>::quiet_NaN() : static_cast<X>(rnd.below(nValues)) * X(0.5);
        y[r] = c.regression ? static_cast<Y>(rnd.below(9)) * Y(0.5) : static_cast<Y>(rnd.below(K));
        w[r] = static_cast<W>(rnd.below(5)) * W(0.25);
    }
    if (!c.regression) y[0] = static_cast<Y>(K - 1);
    const zt_test::OwnedCriteria<Y, W> owned(c.regression ? "mse" : "gini", nullptr);

    RowList nodeRows(N);
    for (unsigned r = 0; r < N; ++r) nodeRows[r] = r;
    for (unsigned i = N; i > 1; --i) std::swap(nodeRows[i - 1], nodeRows[rnd.below(i)]);
    zt_test::NodeColumnRows<X> rows(x, nodeRows);
    RowList& missing = rows.missing;
    const ColumnCodes<X, Y, W> coded = rows.template columnCodes<Y, W>(c.coded);

    W nodeProb = W(0);
    withTask(*owned.task,
             [&](const auto& t) { nodeProb = t.totalProbability(K, y.data(), w.data(), RowRange(nodeRows)); });
    if (!(nodeProb > 0)) return;
    const W risk = c.regression ? owned.pair.second->parent(y.data(), w.data(), nodeRows) : nodeProb;
    const W center = c.regression ? zt_test::nodeCenter(y.data(), w.data(), RowRange(nodeRows)) : W(0);
    const RowList& columnRows = c.coded ? rows.present : rows.sorted;
    ColumnSettings settings;
    settings.minLeaf = minLeaf;
    settings.maxLevelsForExact = 10;
    settings.verbose = verbose;
    auto makeColumn = [&](std::unique_ptr<IndexedColumn<X, Y, W>>& column) {
        column = std::make_unique<IndexedColumn<X, Y, W>>(c.categorical, x.data(), y.data(), w.data(), N,
                                                          RowRange(columnRows), RowSpan(missing), K, risk, nodeProb,
                                                          center, &owned.pair, owned.task.get(), surrogatesOn, settings,
                                                          false, coded);
    };
    SCOPED_TRACE("seed " + std::to_string(seed) + " N " + std::to_string(N) + " verbose " + std::to_string(verbose));

    // Each path prints its trace as it goes (direct mode).
    std::unique_ptr<IndexedColumn<X, Y, W>> steps, inPlace, onCopies;
    std::string stepsTrace, inPlaceTrace, copiesTrace;
    {
        calvora::OutputCapture capture;
        makeColumn(steps);
        steps->divide();
        steps->findBestSplit();
        stepsTrace = capture.text();
    }
    {
        calvora::OutputCapture capture;
        makeColumn(inPlace);
        inPlace->search(nullptr);
        inPlaceTrace = capture.text();
    }
    typename IndexedColumn<X, Y, W>::Copies copies;
    {
        calvora::OutputCapture capture;
        makeColumn(onCopies);
        onCopies->search(onCopies->readsCopies() ? &copies : nullptr);
        copiesTrace = capture.text();
    }
    for (const IndexedColumn<X, Y, W>* searched : {inPlace.get(), onCopies.get()}) {
        EXPECT_TRUE(sameBits(searched->gain_, steps->gain_)) << searched->gain_ << " vs " << steps->gain_;
        EXPECT_EQ(searched->cutPosition_, steps->cutPosition_);
        EXPECT_TRUE(sameBits(searched->cutPoint(false), steps->cutPoint(false)));
        EXPECT_EQ(searched->leftLevels_, steps->leftLevels_);
        EXPECT_EQ(searched->rightLevels_, steps->rightLevels_);
        // The search keeps the divisions only for a surrogate search.
        if (surrogatesOn) {
            EXPECT_EQ(std::vector<unsigned>(searched->divisions_.begin(), searched->divisions_.end()),
                      std::vector<unsigned>(steps->divisions_.begin(), steps->divisions_.end()));
        }
    }
    EXPECT_EQ(inPlaceTrace, stepsTrace);
    EXPECT_EQ(copiesTrace, stepsTrace);
    if (steps->gain_ > std::numeric_limits<W>::lowest()) ++splits;
}

template <class T> class ColumnSearchPaths : public ::testing::Test {
};
TYPED_TEST_SUITE(ColumnSearchPaths, zt_test::ColumnTypes, zt_test::TypeNames);

TYPED_TEST(ColumnSearchPaths, StepsAndSearchFindTheSameSplit)
{
    using X = typename TypeParam::X;
    using Y = typename TypeParam::Y;
    using W = typename TypeParam::W;
    const PathCase cases[] = {
        {false, false, false}, {false, false, true}, {false, true, false}, {false, true, true},
        {true, false, false},  {true, false, true},  {true, true, false},  {true, true, true},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(std::string(c.categorical ? "categorical" : "numeric") + (c.coded ? " coded" : " by rows") +
                     (c.regression ? " regression" : " classification"));
        unsigned splits = 0;
        for (std::uint64_t seed = 1; seed <= 60; ++seed) runCase<X, Y, W>(c, seed, splits);
        // Most columns split: the comparison is not of empty results.
        EXPECT_GT(splits, 30u);
    }
}

} // namespace
} // namespace zezirodatree
