// Categorical predictors end to end through the sorvane module: the layout of
// the level lists in the tree arrays for every element type, the rows each
// node receives, which nominal method runs, the same tree at any thread count
// and trace level, and the outcomes of bad categorical input.
#include "common/CategoricalTrees.h"
#include "common/HostArrayCompare.h"
#include "common/HostErrorCheck.h"
#include "common/SorvaneRequest.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace zt_test;
using calvora::ArrayPtr;

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ---------------------------------------------------------------------------

class SorvaneCategoricalLayout : public ::testing::TestWithParam<std::tuple<CategoricalGrowCase, int>> {};

// Every configuration, in all eight element-type instances, splits on a
// categorical predictor and keeps a categorical surrogate somewhere; the
// arrays follow the layout, and the rows rebuilt from them fill every node
// exactly as growth recorded.
TEST_P(SorvaneCategoricalLayout, LevelListsFollowTheLayout)
{
    const CategoricalGrowCase& c = std::get<0>(GetParam());
    SorvaneRequest r = categoricalRequest(c);
    setElementTypes(r, std::get<1>(GetParam()));
    const std::size_t live = calvora::liveArrayCount();
    {
        const std::vector<ArrayPtr> out = r.call(20);
        ASSERT_EQ(out.size(), 20u);
        const TreeArrays t = TreeArrays::read(out);
        ASSERT_TRUE(t.surrogatesOn);
        EXPECT_EQ(t.nClasses, c.nClasses == 0 ? 1u : c.nClasses);
        const GrowthRouting g = growthRouting(r, t);
        expectGrowthRecords(r, t, g);
        const CategoricalFound f = expectCategoricalLayout(r, out, t, g);
        EXPECT_GT(f.categoricalSplits, 0u);
        EXPECT_GT(f.categoricalSurrogates, 0u);
        EXPECT_GT(f.numericSplits + f.numericSurrogates, 0u);
        EXPECT_GT(g.byCategoricalSurrogate, 0u) << "a categorical surrogate should place a row";
        EXPECT_EQ(expectCategoricalSurrogatesMatchReference(r, t, g), f.categoricalSurrogates);
    }
    EXPECT_EQ(calvora::liveArrayCount(), live);
}

INSTANTIATE_TEST_SUITE_P(CasesAndTypes, SorvaneCategoricalLayout,
                         ::testing::Combine(::testing::ValuesIn(categoricalGrowCases()), ::testing::Range(0, 8)),
                         [](const ::testing::TestParamInfo<std::tuple<CategoricalGrowCase, int>>& info) {
                             return std::string(std::get<0>(info.param).name) + "_" +
                                    elementTypesName(std::get<1>(info.param));
                         });

// ---------------------------------------------------------------------------

const std::string kFoundNominal = "     Found nominal split with ";

// The lines of the trace that report a nominal split.
std::vector<std::string> nominalSplitLines(const std::string& trace)
{
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, kFoundNominal.size(), kFoundNominal) == 0) lines.push_back(line);
    return lines;
}

// The method name of a "Found nominal split" line.
std::string methodOf(const std::string& line)
{
    const std::string key = " by method ";
    const std::size_t at = line.find(key);
    if (at == std::string::npos || line.empty() || line.back() != '.') return "(malformed: " + line + ")";
    return line.substr(at + key.size(), line.size() - at - key.size() - 1);
}

// At trace level 2 each configuration reports only splits of the methods its
// settings select, together all five; tracing, up to the level that dumps
// every level group and candidate, changes nothing in the tree.
TEST(SorvaneCategoricalMethods, EachSettingRunsItsMethods)
{
    std::set<std::string> seen;
    for (const CategoricalGrowCase& c : categoricalGrowCases()) {
        SCOPED_TRACE(c.name);
        SorvaneRequest r = categoricalRequest(c);
        const std::vector<ArrayPtr> quiet = r.call(20);
        for (double verbose : {2.0, 5.0}) {
            r.verbose = verbose;
            std::vector<ArrayPtr> traced;
            std::string trace;
            {
                calvora::OutputCapture capture;
                traced = r.call(20);
                trace = capture.text();
            }
            EXPECT_TRUE(sameOutputs(traced, quiet)) << "verbose " << verbose;
            if (verbose != 2) continue;
            const std::vector<std::string> lines = nominalSplitLines(trace);
            EXPECT_FALSE(lines.empty());
            for (const std::string& line : lines) {
                const std::string method = methodOf(line);
                EXPECT_EQ(c.methods.count(method), 1u) << line;
                seen.insert(method);
            }
        }
    }
    EXPECT_EQ(seen, (std::set<std::string>{"Exact", "PullLeft", "PCA", "OVAbyClass", "Regression"}));
}

// Large enough that node passes and whole layers run in parallel: the same 20
// arrays at 1, 2 and 8 threads, and at trace level 1 (whose output is
// discarded), for the methods of every kind.
TEST(SorvaneCategoricalThreads, SameTreeAtAnyThreadCountAndTraceLevel)
{
    const CategoricalGrowCase cases[] = {
        {"threeClass_auto_exact", 3, "gini", 0, 12, 21, {}},
        {"threeClass_auto_pcaOva", 3, "gini", 0, 2, 22, {}},
        {"fiveClass_auto_pullLeftPca", 5, "deviance", 0, 3, 23, {}},
        {"twoClass", 2, "gini", 0, 10, 24, {}},
        {"regression", 0, "mse", 0, 10, 25, {}},
    };
    for (const CategoricalGrowCase& c : cases) {
        SCOPED_TRACE(c.name);
        SorvaneRequest r = categoricalRequest(c, 4000, 4);
        r.minParent = 40;
        r.maxSurrogates = 4;
        std::vector<ArrayPtr> reference;
        {
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 1);
            reference = r.call(20);
        }
        const TreeArrays t = TreeArrays::read(reference);
        ASSERT_GT(t.nNodes, 15u);
        const CategoricalFound f = expectCategoricalLayout(r, reference, t, growthRouting(r, t));
        EXPECT_GT(f.categoricalSplits, 0u);
        EXPECT_GT(f.categoricalSurrogates, 0u);
        for (std::size_t threads : {2u, 8u}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads");
            tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
            EXPECT_TRUE(sameOutputs(r.call(20), reference));
        }
        SorvaneRequest traced = r;
        traced.verbose = 1;
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, 8);
        calvora::OutputCapture discard;
        EXPECT_TRUE(sameOutputs(traced.call(20), reference));
    }
}

// ---------------------------------------------------------------------------

calvora::HostError sorvaneError(const SorvaneRequest& r)
{
    return hostErrorOf([&] { r.call(20); });
}

std::size_t categoricalSplitCount(const SorvaneRequest& r, const TreeArrays& t)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < t.nNodes; ++i)
        if (t.isBranch[i] && isCategoricalPredictor(r, static_cast<std::size_t>(t.cutVar[i]) - 1)) ++n;
    return n;
}

// An unknown method code fails at the first categorical column of a tree of
// three or more classes, for every element type, and leaves no array behind;
// a tree without a categorical column never meets it.
TEST(SorvaneCategoricalErrors, UnknownMethodCodeWithThreeClasses)
{
    for (double algCat : {5.0, 6.0, 255.0}) {
        for (int types = 0; types < 8; ++types) {
            SCOPED_TRACE(::testing::Message() << "algCat " << algCat << " " << elementTypesName(types));
            CategoricalData d;
            d.nClasses = 3;
            SorvaneRequest r = categoricalRequest(d);
            r.algCat = algCat;
            r.maxSurrogates = 2;
            setElementTypes(r, types);
            const std::size_t live = calvora::liveArrayCount();
            EXPECT_TRUE(isTreeutilsError(sorvaneError(r), "IndexedColumn:findNominalSplitWithBestGain:BadAlgCat"));
            EXPECT_EQ(calvora::liveArrayCount(), live);

            SorvaneRequest numericOnly = r;
            numericOnly.categorical.assign(r.nPred, false);
            EXPECT_GT(TreeArrays::read(numericOnly.call(20)).nNodes, 1u);
            EXPECT_EQ(calvora::liveArrayCount(), live);
        }
    }
}

// With two classes only the pull-left search runs: every method code, known or
// not, grows the tree of the automatic choice.
TEST(SorvaneCategoricalErrors, AnyMethodCodeWithTwoClassesIsPullLeft)
{
    for (int types : {0, 7}) {
        SCOPED_TRACE(elementTypesName(types));
        CategoricalData d;
        d.nClasses = 2;
        SorvaneRequest r = categoricalRequest(d);
        r.maxSurrogates = 2;
        setElementTypes(r, types);
        const std::vector<ArrayPtr> automatic = r.call(20);
        EXPECT_GT(categoricalSplitCount(r, TreeArrays::read(automatic)), 0u);
        for (double algCat : {1.0, 2.0, 3.0, 4.0, 5.0, 7.0, 1000.0}) {
            SCOPED_TRACE(::testing::Message() << "algCat " << algCat);
            r.algCat = algCat;
            EXPECT_TRUE(sameOutputs(r.call(20), automatic));
        }
    }
}

// Three classes over one categorical predictor of 32 levels (-18 to 28.5 in
// steps of 1.5), each holding two rows of its own class and one of each other
// class: 32 mixed levels, so 32 level groups.
SorvaneRequest thirtyTwoMixedLevels()
{
    SorvaneRequest r;
    r.nPred = 1;
    r.categorical = {true};
    for (unsigned level = 0; level < 32; ++level)
        for (unsigned k = 0; k < 4; ++k) {
            r.x.push_back((static_cast<double>(level) - 12) * 1.5);
            r.y.push_back(static_cast<double>((level + (k < 2 ? 0 : k - 1)) % 3));
            r.w.push_back(1 + static_cast<double>((level + k) % 5) / 4);
        }
    r.nObs = r.y.size();
    return r;
}

// The exact search refuses 32 level groups, asked for by code or by a limit
// of the automatic choice at 32 or more; the other methods and a smaller
// limit grow the tree.
TEST(SorvaneCategoricalErrors, ExactSearchRefusesThirtyTwoLevelGroups)
{
    struct Case {
        double algCat, maxLevelsForExact;
        bool fails;
    };
    const Case cases[] = {{1, 10, true},  {0, 32, true},  {0, 40, true},  {0, 31, false},
                          {2, 10, false}, {3, 10, false}, {4, 10, false}, {0, 10, false}};
    for (const Case& c : cases) {
        for (int types : {0, 1, 6, 7}) {
            SCOPED_TRACE(::testing::Message() << "algCat " << c.algCat << ", limit " << c.maxLevelsForExact << " "
                                              << elementTypesName(types));
            SorvaneRequest r = thirtyTwoMixedLevels();
            r.algCat = c.algCat;
            r.maxLevelsForExact = c.maxLevelsForExact;
            setElementTypes(r, types);
            const std::size_t live = calvora::liveArrayCount();
            if (c.fails) {
                EXPECT_TRUE(isTreeutilsError(sorvaneError(r), "ClassificationNominalSplitFinder:exact:TooManyLevels",
                                             {intArg(32)}));
            } else {
                const std::vector<ArrayPtr> out = r.call(20);
                const TreeArrays t = TreeArrays::read(out);
                ASSERT_TRUE(t.isBranch[0]);
                EXPECT_EQ(t.cutCategories[0].first.size() + t.cutCategories[0].second.size(), 32u);
            }
            EXPECT_EQ(calvora::liveArrayCount(), live);
        }
    }
}

// Level values need not be whole numbers: they are compared as values and
// come back unchanged in the level lists.
TEST(SorvaneCategoricalInput, FractionalLevelValuesAreKeptVerbatim)
{
    const std::vector<double> levels = {0.5, 1.25, -3.75};
    for (bool regression : {false, true}) {
        for (int types : {0, 1, 7}) {
            SCOPED_TRACE(::testing::Message()
                         << (regression ? "regression " : "classification ") << elementTypesName(types));
            SorvaneRequest r;
            r.nObs = 30;
            r.nPred = 1;
            r.categorical = {true};
            for (std::size_t i = 0; i < r.nObs; ++i) {
                const std::size_t level = i % 3;
                r.x.push_back(levels[level]);
                // Level 0.5 is mostly class 0, 1.25 class 1, -3.75 class 2.
                const std::size_t cls = i % 10 == 9 ? (level + 1) % 3 : level;
                r.y.push_back(regression ? 10.0 * static_cast<double>(cls) + static_cast<double>(i % 2)
                                         : static_cast<double>(cls));
            }
            r.criterion = regression ? "mse" : "gini";
            setElementTypes(r, types);
            const std::vector<ArrayPtr> out = r.call(20);
            const TreeArrays t = TreeArrays::read(out);
            ASSERT_TRUE(t.isBranch[0]);
            EXPECT_TRUE(std::isnan(t.cutPoint[0]));
            std::set<double> all(t.cutCategories[0].first.begin(), t.cutCategories[0].first.end());
            all.insert(t.cutCategories[0].second.begin(), t.cutCategories[0].second.end());
            EXPECT_EQ(all, std::set<double>(levels.begin(), levels.end()));
            for (std::size_t n = 0; n < t.nNodes; ++n)
                for (const std::vector<double>* side : {&t.cutCategories[n].first, &t.cutCategories[n].second})
                    for (double v : *side) EXPECT_TRUE(holdsLevel(levels, v)) << v;
            // Sides that do not interleave have the lower values on the left.
            const std::vector<double>& left = t.cutCategories[0].first;
            const std::vector<double>& right = t.cutCategories[0].second;
            if (left.back() < right.front() || right.back() < left.front()) {
                EXPECT_LT(left.back(), right.front());
            }
        }
    }
}

// A categorical column that is missing everywhere, or holds one level only,
// offers neither a split nor a surrogate; alone, it leaves the root unsplit.
TEST(SorvaneCategoricalInput, ColumnsWithoutTwoLevelsNeverSplit)
{
    for (int types : {0, 7}) {
        for (bool regression : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << elementTypesName(types) << (regression ? " regression" : " classification"));
            CategoricalData d;
            d.nClasses = regression ? 0 : 3;
            SorvaneRequest r = categoricalRequest(d);
            r.maxSurrogates = static_cast<double>(r.nPred);
            setElementTypes(r, types);
            // Predictor 2 (the strong categorical one) missing everywhere;
            // predictor 4 one level, with a few values missing.
            for (std::size_t i = 0; i < r.nObs; ++i) {
                r.x[1 * r.nObs + i] = kNaN;
                r.x[3 * r.nObs + i] = i % 13 == 0 ? kNaN : 7.25;
            }
            const TreeArrays t = TreeArrays::read(r.call(20));
            ASSERT_GT(t.nNodes, 1u);
            for (std::size_t n = 0; n < t.nNodes; ++n) {
                EXPECT_NE(t.cutVar[n], 2.0) << "node " << n + 1;
                EXPECT_NE(t.cutVar[n], 4.0) << "node " << n + 1;
                for (double v : t.surrogateCutVar[n]) {
                    EXPECT_NE(v, 2.0) << "node " << n + 1;
                    EXPECT_NE(v, 4.0) << "node " << n + 1;
                }
            }
            EXPECT_GT(categoricalSplitCount(r, t), 0u) << "the other categorical predictors still split";

            for (std::size_t p : {1u, 3u}) {
                SorvaneRequest alone = r;
                alone.nPred = 1;
                alone.categorical = {true};
                alone.x.assign(r.x.begin() + static_cast<long>(p * r.nObs),
                               r.x.begin() + static_cast<long>((p + 1) * r.nObs));
                const TreeArrays root = TreeArrays::read(alone.call(20));
                EXPECT_EQ(root.nNodes, 1u) << "predictor " << p + 1;
            }
        }
    }
}

// ---------------------------------------------------------------------------

// Three classes, one categorical predictor: levels 1 and 4 hold class 0 only
// (5 rows, one level group), level 2 class 1 (3 rows), level 5 class 2 (2
// rows). Under Gini the root's exact search sends the group of class 0 left
// (criterion 0.24 against 0.2857 and 0.375 of the other divisions); the right
// child then divides its two groups.
TEST(SorvaneCategoricalTrace, FoundNominalSplitLines)
{
    SorvaneRequest r;
    r.nObs = 10;
    r.nPred = 1;
    r.categorical = {true};
    r.x = {1, 4, 2, 5, 1, 2, 4, 5, 1, 2};
    r.y = {0, 0, 1, 2, 0, 1, 0, 2, 0, 1};
    r.verbose = 2;
    for (int types : {0, 7}) {
        SCOPED_TRACE(elementTypesName(types));
        setElementTypes(r, types);
        std::vector<ArrayPtr> out;
        std::string trace;
        {
            calvora::OutputCapture capture;
            out = r.call(20);
            trace = capture.text();
        }
        EXPECT_EQ(nominalSplitLines(trace),
                  (std::vector<std::string>{kFoundNominal + "1 and 2 levels by method Exact.",
                                            kFoundNominal + "1 and 1 levels by method Exact."}))
            << trace;
        EXPECT_NE(trace.find(kFoundNominal + "1 and 2 levels by method Exact.\n"), std::string::npos);
        const TreeArrays t = TreeArrays::read(out);
        ASSERT_EQ(t.nNodes, 5u);
        // The sides interleave, so the method's orientation stays.
        EXPECT_EQ(t.cutCategories[0].first, (std::vector<double>{1, 4}));
        EXPECT_EQ(t.cutCategories[0].second, (std::vector<double>{2, 5}));
        EXPECT_EQ(t.cutCategories[2].first, (std::vector<double>{2}));
        EXPECT_EQ(t.cutCategories[2].second, (std::vector<double>{5}));
    }
}

} // namespace
