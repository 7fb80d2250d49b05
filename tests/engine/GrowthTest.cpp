// Growth of whole trees through the built module: the split budget of each
// layer and the numbering of children, predictor sampling from a host random
// stream, results that do not depend on the number of threads or on the trace
// level, interrupts at any poll, and the text of the growth trace.
#include "common/CriteriaTestSupport.h"
#include "common/GrowingData.h"
#include "common/HostArrayCompare.h"
#include "common/InProcessSorvane.h"
#include "common/SorvaneRequest.h"
#include "common/SplitMix64.h"

#include "engine/GrowthPaths.h"
#include "engine/criteria/RowList.h"
#include "engine/fitTree.h"

#include "calvora/errors.h"
#include "calvora/host_api.h"
#include "calvora/randstream.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/task_scheduler_observer.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace zt_test;
using calvora::ArrayPtr;
using Lines = std::vector<std::string>;

Lines splitLines(const std::string& text)
{
    Lines lines;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

// Calls the module with a capture active; the trace comes back as lines.
std::vector<ArrayPtr> callTraced(const SorvaneRequest& r, Lines& trace)
{
    calvora::OutputCapture capture;
    std::vector<ArrayPtr> out = r.call();
    trace = splitLines(capture.text());
    return out;
}

Lines linesStartingWith(const Lines& lines, const std::vector<std::string>& prefixes)
{
    Lines kept;
    for (const std::string& l : lines)
        for (const std::string& p : prefixes)
            if (l.compare(0, p.size(), p) == 0) {
                kept.push_back(l);
                break;
            }
    return kept;
}

// ---- Split budget and numbering ----

// The regression fixture's tree: in layer 2 nodes 3, 4 and 5 (0-based) are
// candidates with gains 0.5, 0.98 and 0.72; node 6 is pure. Layer 1 has
// nodes 1 and 2 with gains 104.04 and 88.36.
TEST(GrowthBudget, MaxSplitsKeepsTheLargestGainsAndNumbersChildrenInParentOrder)
{
    struct Case {
        double maxSplits;
        std::vector<double> parent;  // 1-based, 0 for the root
        std::vector<double> nodeFit; // weighted mean response of every node
    };
    const std::vector<double> upper = {55.45, 5.6, 105.3};
    const std::vector<double> middle = {55.45, 5.6, 105.3, 0.5, 10.7, 100.6, 110};
    auto with = [](std::vector<double> head, const std::vector<double>& tail) {
        head.insert(head.end(), tail.begin(), tail.end());
        return head;
    };
    const Case cases[] = {
        {0, {0}, {55.45}},
        {1, {0, 1, 1}, upper},
        // Only the first node of layer 1 (the larger gain) keeps its split.
        {2, {0, 1, 1, 2, 2}, with(upper, {0.5, 10.7})},
        {3, {0, 1, 1, 2, 2, 3, 3}, middle},
        // R = 1 in layer 2: node 4 alone.
        {4, {0, 1, 1, 2, 2, 3, 3, 5, 5}, with(middle, {10, 11.4})},
        // R = 2: node 3 is dropped; node 4's children come before node 5's.
        {5, {0, 1, 1, 2, 2, 3, 3, 5, 5, 6, 6}, with(middle, {10, 11.4, 100, 101.2})},
        {6, {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}, with(middle, {0, 1, 10, 11.4, 100, 101.2})},
        {1e6, {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6}, with(middle, {0, 1, 10, 11.4, 100, 101.2})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "maxSplits " << c.maxSplits);
        SorvaneRequest r = budgetRegressionRequest();
        r.maxSplits = c.maxSplits;
        const TreeArrays t = TreeArrays::read(r.call());
        ASSERT_EQ(t.nNodes, c.parent.size());
        EXPECT_EQ(t.parent, c.parent);
        ASSERT_EQ(t.nodeFit.size(), c.nodeFit.size());
        std::size_t splits = 0;
        for (std::size_t n = 0; n < t.nNodes; ++n) {
            SCOPED_TRACE(::testing::Message() << "node " << n + 1);
            EXPECT_NEAR(t.nodeFit[n], c.nodeFit[n], 1e-9);
            if (t.isBranch[n]) {
                ++splits;
                // Children are the next free pair, so each child's parent
                // entry names this node.
                EXPECT_EQ(t.parent.at(static_cast<std::size_t>(t.leftChild(n)) - 1), n + 1.0);
                EXPECT_EQ(t.rightChild(n), t.leftChild(n) + 1);
                EXPECT_GT(t.leftChild(n), n + 1.0);
                EXPECT_EQ(t.cutVar[n], 1);
            } else {
                // A leaf, also a dropped candidate, has no split left over.
                EXPECT_EQ(t.leftChild(n), 0);
                EXPECT_EQ(t.rightChild(n), 0);
                EXPECT_EQ(t.cutVar[n], 0);
                EXPECT_TRUE(std::isnan(t.cutPoint[n]));
                EXPECT_EQ(t.splitGain[n], 0);
            }
        }
        EXPECT_LE(static_cast<double>(splits), c.maxSplits);
    }
}

TEST(GrowthBudget, LayerTraceAnnouncesAllowancesCandidatesAndDroppedSplits)
{
    const Lines layer0 = {"Processing layer 0 with maximal number of splits 1...", "    Splitting node 0...",
                          "    Found 1 split candidates."};
    const Lines layer1 = {"Processing layer 1 with maximal number of splits 2...", "    Splitting node 1...",
                          "    Splitting node 2...", "    Found 2 split candidates."};
    const Lines layer2 = {"Processing layer 2 with maximal number of splits 4...",
                          "    Splitting node 3...",
                          "    Splitting node 4...",
                          "    Splitting node 5...",
                          "    Splitting node 6...",
                          "    Found 3 split candidates."};
    // The last layer finds nothing, which ends growth below the limit.
    const Lines layer3 = {"Processing layer 3 with maximal number of splits 6...",
                          "    Splitting node 7...",
                          "    Splitting node 8...",
                          "    Splitting node 9...",
                          "    Splitting node 10...",
                          "    Splitting node 11...",
                          "    Splitting node 12...",
                          "    Found 0 split candidates."};
    auto join = [](std::initializer_list<Lines> parts) {
        Lines all;
        for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        double maxSplits;
        double verbose;
        Lines expected;
    };
    const Case cases[] = {
        {1, 1, layer0},
        {5, 1, join({layer0, layer1, layer2, {"    Will keep only 2 splits."}})},
        {5, 2, join({layer0, layer1, layer2, {"    Will keep only 2 splits.", "Unsplitting node 3."}})},
        {2, 2,
         join({layer0,
               {layer1[0], layer1[1], layer1[2], layer1[3], "    Will keep only 1 splits.", "Unsplitting node 2."}})},
        {1e6, 1, join({layer0, layer1, layer2, layer3})},
    };
    const std::vector<std::string> prefixes = {"Processing layer", "    Splitting node", "    Found ", "    Will keep",
                                               "Unsplitting node"};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "maxSplits " << c.maxSplits << ", verbose " << c.verbose);
        SorvaneRequest r = budgetRegressionRequest();
        r.maxSplits = c.maxSplits;
        r.verbose = c.verbose;
        Lines trace;
        callTraced(r, trace);
        EXPECT_EQ(linesStartingWith(trace, prefixes), c.expected);
        // Each layer line follows an empty line.
        for (std::size_t k = 0; k < trace.size(); ++k)
            if (trace[k].compare(0, 16, "Processing layer") == 0) {
                ASSERT_GT(k, 0u);
                EXPECT_EQ(trace[k - 1], "");
            }
    }
}

TEST(GrowthBudget, NoSplitsAllowedPrintsOnlyTheRootStatistics)
{
    SorvaneRequest r = budgetRegressionRequest();
    r.maxSplits = 0;
    r.verbose = 1;
    Lines trace;
    const TreeArrays t = TreeArrays::read(callTraced(r, trace));
    EXPECT_EQ(t.nNodes, 1u);
    // A regression node has one class share, 1, and no corrected shares.
    const Lines expected = {"  NodeProb = 8", "  Corrected NodeProb = 8", "  ClassProb:  1", "  NodeRisk = 20074.8"};
    EXPECT_EQ(trace, expected);
}

// ---- Predictor sampling ----

// Predictors 2, 3 and 5 (0-based) are the same column and split every node
// equally well; 0, 1 and 4 are constant and never split anything.
SorvaneRequest equalPredictorsRequest()
{
    SorvaneRequest r;
    r.nObs = 48;
    r.nPred = 6;
    std::vector<double> good;
    for (std::size_t i = 0; i < r.nObs; ++i) {
        good.push_back(static_cast<double>((i * 29) % r.nObs)); // distinct values, shuffled
        // Classes alternate in runs of 3 along the values: a deep tree.
        r.y.push_back(static_cast<double>((static_cast<unsigned>(good.back()) / 3) % 2));
    }
    const std::vector<double> constant(r.nObs, 7.0);
    for (int j = 0; j < 6; ++j) {
        const std::vector<double>& column = (j == 2 || j == 3 || j == 5) ? good : constant;
        r.x.insert(r.x.end(), column.begin(), column.end());
    }
    return r;
}

bool isGoodPredictor(unsigned j) { return j == 2 || j == 3 || j == 5; }

// The stream behind a stream object.
randstream* streamOf(const qzArray* object)
{
    ArrayPtr id(qzGetProperty(object, 0, "StreamID"));
    if (id == nullptr) return nullptr;
    std::uint64_t value = 0;
    std::memcpy(&value, qzGetData(id.get()), sizeof value);
    return static_cast<randstream*>(knownRandstreams.deref(knownRandstreams.find(value)));
}

std::vector<double> draw(randstream& s, unsigned k, unsigned n)
{
    std::vector<double> v(k);
    s.randkpermFcn(v.data(), k, static_cast<double>(n));
    return v;
}

TEST(PredictorSampling, EachNodeSplitsOnTheFirstDrawnOfEqualPredictors)
{
    struct Case {
        double nVarToSample;
        std::uint64_t seed;
        bool ownStream; // false: the default stream (empty stream input)
    };
    const Case cases[] = {{3, 1, true},  {3, 2, false},  {3, 77, true}, {5, 9, true},
                          {1, 4, false}, {2, 123, true}, {0, 5, true},  {6, 6, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "nVarToSample " << c.nVarToSample << ", seed " << c.seed
                                          << (c.ownStream ? ", own stream" : ", default stream"));
        SorvaneRequest r = equalPredictorsRequest();
        r.nVarToSample = c.nVarToSample;
        ArrayPtr streamObject;
        randstream* used = nullptr;
        if (c.ownStream) {
            streamObject = calvora::createStream(c.seed);
            r.stream = streamObject.get();
            used = streamOf(streamObject.get());
        } else {
            calvora::seedDefaultStream(c.seed);
            used = jwGetDefaultStream().get();
        }
        ASSERT_NE(used, nullptr);
        const TreeArrays t = TreeArrays::read(r.call());

        // Replay the draws: every node that passes the size and purity tests
        // draws once, in node order; it splits on the first good predictor
        // drawn, or not at all.
        randstream replay(c.seed);
        const unsigned k = static_cast<unsigned>(c.nVarToSample);
        const unsigned D = static_cast<unsigned>(r.nPred);
        std::size_t branches = 0;
        for (std::size_t n = 0; n < t.nNodes; ++n) {
            SCOPED_TRACE(::testing::Message() << "node " << n + 1);
            const bool mixed = t.classCounts[2 * n] > 0 && t.classCounts[2 * n + 1] > 0;
            if (!mixed || t.nodeSize[n] < r.minParent) {
                EXPECT_FALSE(t.isBranch[n]);
                continue;
            }
            std::vector<double> selection;
            if (k == D) {
                for (unsigned j = 1; j <= D; ++j) selection.push_back(j);
            } else {
                selection = draw(replay, k, D);
            }
            double expected = 0;
            for (double v : selection)
                if (isGoodPredictor(static_cast<unsigned>(v) - 1)) {
                    expected = v;
                    break;
                }
            EXPECT_EQ(t.cutVar[n], expected);
            EXPECT_EQ(t.isBranch[n], expected != 0);
            if (t.isBranch[n]) ++branches;
        }
        if (c.nVarToSample == 0) {
            EXPECT_EQ(t.nNodes, 1u);
        }
        if (c.nVarToSample == 6) {
            EXPECT_GT(branches, 5u);
        }
        // The request took exactly the replayed draws from the stream (none
        // when every predictor is tried).
        EXPECT_EQ(draw(*used, 3, D), draw(replay, 3, D));
    }
}

TEST(PredictorSampling, TracedPassesFollowTheDrawingOrder)
{
    SorvaneRequest r = equalPredictorsRequest();
    r.nVarToSample = 4;
    r.maxSplits = 1;
    r.verbose = 2;
    ArrayPtr stream = calvora::createStream(2024);
    r.stream = stream.get();
    Lines trace;
    const TreeArrays t = TreeArrays::read(callTraced(r, trace));
    randstream replay(2024);
    const std::vector<double> drawn = draw(replay, 4, 6);
    Lines expected;
    for (const char* pass : {"Dividing variable ", "Splitting on variable "})
        for (double v : drawn) expected.push_back(pass + std::to_string(static_cast<int>(v) - 1) + "...");
    EXPECT_EQ(linesStartingWith(trace, {"Dividing variable ", "Splitting on variable "}), expected);
    // The drawn order is not the sorted order for this seed, so the test
    // tells the two apart.
    EXPECT_FALSE(std::is_sorted(drawn.begin(), drawn.end()));
    ASSERT_EQ(t.nNodes, 3u);
}

// ---- Same trees at any number of threads and trace level ----

// Counts the worker threads that joined the calling thread's arena.
class WorkerCounter : public tbb::task_scheduler_observer {
public:
    WorkerCounter() { observe(true); }
    ~WorkerCounter() override { observe(false); }
    void on_scheduler_entry(bool isWorker) override
    {
        if (!isWorker) return;
        std::lock_guard<std::mutex> lock(mutex_);
        workers_.insert(std::this_thread::get_id());
    }
    std::size_t workers()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return workers_.size();
    }

private:
    std::mutex mutex_;
    std::set<std::thread::id> workers_;
};

struct LargeConfig {
    const char* name;
    bool regression;
    bool xSingle, ySingle, wSingle;
    bool weighted;
    bool categorical; // predictor 7 categorical with 6 levels
    double maxSurrogates;
    double minLeaf;
    double maxSplits;
};

// Enough rows and predictors that every pass of the upper nodes runs on the
// task scheduler. Values repeat (many ties), some are missing, predictor 1
// follows predictor 0 (a surrogate), weights and responses are not dyadic,
// so any change in the order of a sum shows in the results.
SorvaneRequest largeRequest(const LargeConfig& c, std::size_t nObs = 6000)
{
    SorvaneRequest r;
    r.nObs = nObs;
    r.nPred = 8;
    r.xSingle = c.xSingle;
    r.ySingle = c.ySingle;
    r.wSingle = c.wSingle;
    r.minLeaf = c.minLeaf;
    r.minParent = 2 * c.minLeaf;
    r.maxSplits = c.maxSplits;
    r.maxSurrogates = c.maxSurrogates;
    r.criterion = c.regression ? "mse" : "gini";
    std::uint64_t state = 987654321;
    auto next = [&state](unsigned bound) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<unsigned>((state >> 33) % bound);
    };
    std::vector<std::vector<double>> col(8, std::vector<double>(nObs));
    for (std::size_t i = 0; i < nObs; ++i) {
        col[0][i] = next(400) / 4.0;
        col[1][i] = col[0][i] + next(40) / 4.0;
        col[2][i] = next(1000) / 8.0;
        col[3][i] = next(12);
        col[4][i] = next(64) / 2.0;
        col[5][i] = next(3000) / 16.0;
        col[6][i] = next(2);
        col[7][i] = 1 + next(6);
        const double level = col[7][i];
        if (c.regression) {
            double v = 0.37 * col[0][i] + (col[2][i] > 60 ? 13.1 : -2.9) + (level == 2 || level == 5 ? 7.3 : 0);
            v += next(1000) / 997.0;
            r.y.push_back(v);
        } else {
            const double s = col[0][i] + 0.4 * col[2][i] + (level > 3 ? 25 : 0);
            unsigned k = static_cast<unsigned>(s / 60.0) % 3;
            if (next(8) == 0) k = next(3);
            r.y.push_back(k);
        }
        r.w.push_back(c.weighted ? 0.5 + next(1000) / 777.0 : 1.0);
    }
    // Missing values after the response is fixed.
    for (std::size_t i = 0; i < nObs; ++i) {
        if (next(20) == 0) col[0][i] = nanValue();
        if (next(25) == 0) col[2][i] = nanValue();
        if (next(30) == 0) col[7][i] = nanValue();
    }
    for (const auto& v : col) r.x.insert(r.x.end(), v.begin(), v.end());
    if (c.categorical) r.categorical = {false, false, false, false, false, false, false, true};
    return r;
}

const LargeConfig kLargeConfigs[] = {
    {"gini, double, weights, surrogates", false, false, false, false, true, false, 3, 1, 1e6},
    {"gini, single, surrogates, categorical", false, true, true, true, false, true, 2, 2, 1e6},
    {"gini, single X, weights, minLeaf 100", false, true, false, false, true, true, 0, 100, 1e6},
    {"mse, double, surrogates, categorical", true, false, false, false, false, true, 2, 5, 1e6},
    {"mse, single, weights, split budget", true, true, true, true, true, false, 0, 1, 150},
    {"mse, double X single Y, weights, surrogates", true, false, true, false, true, false, 4, 3, 1e6},
};

std::vector<ArrayPtr> callAtThreads(const SorvaneRequest& r, std::size_t threads)
{
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    return r.call();
}

// The one split search serves every trace level: the trace only keeps the
// work on one thread and prints what the steps found. Smaller data than
// above, since the highest levels print a line per row and step.
TEST(GrowthDeterminism, SameArraysAtEveryTraceLevel)
{
    for (const LargeConfig& c : kLargeConfigs) {
        SCOPED_TRACE(c.name);
        SorvaneRequest r = largeRequest(c, 700);
        const std::vector<ArrayPtr> reference = callAtThreads(r, 8);
        EXPECT_GT(TreeArrays::read(reference).nNodes, 10u);
        for (double verbose : {2.0, 3.0, 4.0, 5.0}) {
            for (std::size_t threads : {std::size_t(1), std::size_t(8)}) {
                SCOPED_TRACE(::testing::Message() << "verbose " << verbose << ", " << threads << " threads");
                SorvaneRequest traced = r;
                traced.verbose = verbose;
                tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
                Lines trace;
                EXPECT_TRUE(sameOutputs(reference, callTraced(traced, trace)));
                EXPECT_FALSE(trace.empty());
            }
        }
    }
}

TEST(GrowthDeterminism, SameArraysAtAnyThreadCountAndTraceLevel)
{
    for (const LargeConfig& c : kLargeConfigs) {
        SCOPED_TRACE(c.name);
        SorvaneRequest r = largeRequest(c);
        const std::vector<ArrayPtr> reference = callAtThreads(r, 1);
        const TreeArrays t = TreeArrays::read(reference);
        // A tree of many layers, with splits on several predictors.
        EXPECT_GT(t.nNodes, 40u);
        std::set<double> cutVars(t.cutVar.begin(), t.cutVar.end());
        EXPECT_GT(cutVars.size(), 3u);
        EXPECT_EQ(t.surrogatesOn, c.maxSurrogates > 0);
        const std::size_t all = static_cast<std::size_t>(tbb::info::default_concurrency());
        for (std::size_t threads : {std::size_t(2), std::size_t(8), all}) {
            SCOPED_TRACE(::testing::Message() << threads << " threads");
            EXPECT_TRUE(sameOutputs(reference, callAtThreads(r, threads)));
        }
        // With a trace every pass and every node of a layer runs serially.
        SorvaneRequest traced = r;
        traced.verbose = 1;
        Lines trace;
        EXPECT_TRUE(sameOutputs(reference, callTraced(traced, trace)));
        EXPECT_FALSE(trace.empty());
    }
}

// The module runs in an arena of the host's that a test cannot observe, so
// the driver is run here on the test's own thread to see that worker threads
// do take part, and that the result is still the module's.
std::vector<ArrayPtr> fitInProcess(const SorvaneRequest& r, std::size_t threads, std::size_t& workers)
{
    const zezirodatree::RowList rows = zt_test::allRows(static_cast<unsigned>(r.nObs));
    std::unique_ptr<bool[]> mask(new bool[r.nPred]);
    for (std::size_t j = 0; j < r.nPred; ++j) mask[j] = !r.categorical.empty() && r.categorical[j];
    const ArrayPtr noCost = calvora::makeEmptyDouble();
    const ArrayPtr noStream = calvora::makeEmptyDouble();
    std::vector<qzArray*> slots(20, nullptr);
    zezirodatree::CriterionNames criterion;
    criterion.name = r.criterion;
    zezirodatree::GrowthSettings settings;
    settings.minLeaf = static_cast<unsigned>(r.minLeaf);
    settings.minParent = static_cast<unsigned>(r.minParent);
    settings.maxSplits = static_cast<unsigned>(r.maxSplits);
    settings.nVarToSample = static_cast<unsigned>(r.nPred);
    settings.maxSurrogates = static_cast<unsigned>(r.maxSurrogates);
    settings.maxLevelsForExact = static_cast<unsigned>(r.maxLevelsForExact);
    settings.algCat = static_cast<unsigned>(r.algCat);
    settings.regressionTolerance = r.regressionTolerance;
    {
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        WorkerCounter counter;
        zezirodatree::fitTree<double, double, double>(20, slots.data(), static_cast<unsigned>(r.nObs),
                                                      static_cast<unsigned>(r.nPred), r.x.data(), r.y.data(),
                                                      r.w.data(), rows, mask.get(), criterion, noCost.get(), settings,
                                                      noStream.get());
        workers = counter.workers();
    }
    std::vector<ArrayPtr> out;
    for (qzArray* a : slots) out.emplace_back(a);
    return out;
}

TEST(GrowthDeterminism, WorkerThreadsTakePartOnlyWhenAllowed)
{
    for (const LargeConfig& c : {kLargeConfigs[0], kLargeConfigs[3]}) {
        SCOPED_TRACE(c.name);
        const SorvaneRequest r = largeRequest(c);
        const std::vector<ArrayPtr> reference = callAtThreads(r, 8);
        std::size_t workers = 0;
        EXPECT_TRUE(sameOutputs(reference, fitInProcess(r, 1, workers)));
        EXPECT_EQ(workers, 0u);
        // Whether a worker wakes before the work is done is the system's
        // choice on a busy machine: a few tries, each with the same trees.
        std::size_t mostWorkers = 0;
        for (int attempt = 0; attempt < 5 && mostWorkers == 0; ++attempt) {
            EXPECT_TRUE(sameOutputs(reference, fitInProcess(r, 8, workers)));
            mostWorkers = workers;
        }
        if (std::thread::hardware_concurrency() > 1) {
            EXPECT_GE(mostWorkers, 1u) << "no worker thread took part";
        }
    }
}

// ---- Interrupts ----

TEST(GrowthInterrupt, AnInterruptAtAnyPollEndsTheCallAndLeaksNothing)
{
    LargeConfig withSurrogates = kLargeConfigs[0];
    withSurrogates.maxSplits = 25;
    LargeConfig serialCategorical = kLargeConfigs[3];
    serialCategorical.maxSplits = 15;
    struct Case {
        const char* name;
        SorvaneRequest request;
    };
    SorvaneRequest traced = surrogateRequest();
    traced.maxSurrogates = 2;
    traced.verbose = 1; // serial passes
    // Full growth on rows that a node of the first layers already holds few
    // enough of: its subtrees grow whole, side by side.
    LargeConfig full = kLargeConfigs[3];
    full.minLeaf = 20;
    // The same with every predictor coded (few distinct values) and no
    // surrogates: the subtrees grow on blocks of their own.
    LargeConfig plain = kLargeConfigs[4];
    plain.maxSplits = 1e6;
    plain.minLeaf = 5;
    SorvaneRequest blocks = largeRequest(plain, 6000);
    for (const std::size_t j : {0, 1, 2, 5})
        for (std::size_t i = 0; i < blocks.nObs; ++i)
            blocks.x[j * blocks.nObs + i] = std::floor(blocks.x[j * blocks.nObs + i] / 4);
    std::size_t onBlocks = 0;
    zezirodatree::GrowthPaths counted;
    counted.grownCompact = &onBlocks;
    callInProcess(blocks, counted);
    ASSERT_GT(onBlocks, 0u);
    const Case cases[] = {
        {"large, surrogates", largeRequest(withSurrogates, 5000)},
        {"large, regression, categorical", largeRequest(serialCategorical, 5000)},
        {"small, surrogates, traced", traced},
        {"full growth, subtrees grown whole", largeRequest(full, 6000)},
        {"full growth, subtrees grown on blocks", blocks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calvora::clearInterrupt();
        std::vector<ArrayPtr> storage;
        const std::vector<const qzArray*> inputs = c.request.inputs(storage);
        auto call = [&] {
            calvora::OutputCapture quiet;
            return callSorvane(20, inputs);
        };
        const std::uint64_t before = calvora::interruptPollCount();
        const std::vector<ArrayPtr> reference = call();
        const std::uint64_t polls = calvora::interruptPollCount() - before;
        ASSERT_GT(polls, 8u);

        const std::size_t live = calvora::liveArrayCount();
        for (std::uint64_t n :
             {std::uint64_t(1), std::uint64_t(2), std::uint64_t(7), polls / 3, polls / 2, polls - 1, polls}) {
            SCOPED_TRACE(::testing::Message() << "interrupt at poll " << n << " of " << polls);
            calvora::requestInterruptAtPoll(n);
            bool interrupted = false;
            try {
                call();
            } catch (const calvora::InterruptError& e) {
                interrupted = e.identifier() == "calvora:interrupt";
            } catch (const calvora::HostError& e) {
                ADD_FAILURE() << "host error " << e.identifier() << " instead of the interrupt";
            }
            EXPECT_TRUE(interrupted);
            EXPECT_EQ(calvora::liveArrayCount(), live);
            // The interrupt was used up: the next call grows the same tree.
            EXPECT_TRUE(sameOutputs(reference, call()));
        }
        // An interrupt due after the last poll never comes during the call.
        calvora::requestInterruptAtPoll(polls + 1);
        EXPECT_TRUE(sameOutputs(reference, call()));
        calvora::clearInterrupt();
        EXPECT_EQ(calvora::liveArrayCount(), live);
    }
}

// ---- Trace text of the split search ----

// The two-class fixture with one value of predictor 1 missing. Predictor 0
// separates the classes between 3 and 4; predictor 1 (without row 0) has
// the divisions 0 and 3 of equal criterion 1.5.
SorvaneRequest traceRequest()
{
    SorvaneRequest r = twoClassRequest();
    r.x[r.nObs + 0] = nanValue();
    return r;
}

// Every line of the fixture's trace with the lowest level that prints it.
const std::vector<std::pair<int, std::string>> kTraceLines = {
    {1, "  NodeProb = 6"},
    {1, "  Corrected NodeProb = 6"},
    {1, "  ClassProb:  0.5 0.5"},
    {1, "  Corrected ClassProb:  3 3"},
    {1, "  NodeRisk = 3"},
    {1, ""},
    {1, "Processing layer 0 with maximal number of splits 1..."},
    {1, "    Splitting node 0..."},
    {3, "pParent = 6   Pnotnan = 5"},
    {2, "Dividing variable 0..."},
    // Both predictors have few values, so they are searched value by value:
    // a step line per pair of neighbouring values (the last division and its
    // value, the values on either side of the cut, their responses).
    {4, "deltaclass after 1st minleaf = 0  divisions:"},
    {4, "  i-1=0  i0=1  i+1=2  x-1=1  x0=2  x+1=3  y=0  y+1=0  Ndiv=0"},
    {4, "  i-1=0  i0=2  i+1=3  x-1=1  x0=3  x+1=4  y=0  y+1=1  Ndiv=0"},
    {4, "  i-1=2  i0=3  i+1=4  x-1=3  x0=4  x+1=5  y=1  y+1=1  Ndiv=1"},
    {4, "  i-1=2  i0=4  i+1=5  x-1=3  x0=5  x+1=6  y=1  y+1=1  Ndiv=1"},
    {2, "Dividing variable 1..."},
    {4, "deltaclass after 1st minleaf = 1  divisions:  0"},
    {4, "  i-1=0  i0=1  i+1=2  x-1=1  x0=2  x+1=3  y=1  y+1=1  Ndiv=1"},
    {4, "  i-1=0  i0=2  i+1=3  x-1=1  x0=3  x+1=4  y=1  y+1=1  Ndiv=1"},
    {4, "  i-1=0  i0=3  i+1=4  x-1=1  x0=4  x+1=5  y=1  y+1=0  Ndiv=1"},
    {2, "Splitting on variable 0..."},
    {3, "critParent_ = 3"},
    {3, "Found 1 numeric divisions:"},
    {3, "   idx=2  pos=3"},
    {3, "  Ptot(0)=3  Ptot(1)=3"},
    {4, "  critFromKids 0"},
    {2, "Splitting on variable 1..."},
    {3, "critParent_ = 2.5"},
    {3, "Found 2 numeric divisions:"},
    {3, "   idx=0  pos=1   idx=3  pos=4"},
    {3, "  Ptot(0)=2  Ptot(1)=3"},
    {4, "  critFromKids 1.5"},
    {4, "  critFromKids 1.5"},
    {1, "    Found 1 split candidates."},
    {1, "  NodeProb = 3"},
    {1, "  Corrected NodeProb = 3"},
    {1, "  ClassProb:  1 0"},
    {1, "  Corrected ClassProb:  3 0"},
    {1, "  NodeRisk = 0"},
    {1, "  NodeProb = 3"},
    {1, "  Corrected NodeProb = 3"},
    {1, "  ClassProb:  0 1"},
    {1, "  Corrected ClassProb:  0 3"},
    {1, "  NodeRisk = 0"},
    {1, ""},
    {1, "Processing layer 1 with maximal number of splits 2..."},
    {1, "    Splitting node 1..."},
    {1, "    Splitting node 2..."},
    {1, "    Found 0 split candidates."},
};

TEST(GrowthTrace, EachLevelAddsItsLinesInOrder)
{
    for (int verbose = 0; verbose <= 5; ++verbose) {
        SCOPED_TRACE(::testing::Message() << "verbose " << verbose);
        SorvaneRequest r = traceRequest();
        r.verbose = verbose;
        Lines trace;
        const TreeArrays t = TreeArrays::read(callTraced(r, trace));
        Lines expected;
        // Level 5 adds only surrogate association lines; there are none here.
        for (const auto& l : kTraceLines)
            if (l.first <= verbose) {
                expected.push_back(l.second);
            }
        EXPECT_EQ(trace, expected);
        ASSERT_EQ(t.nNodes, 3u);
        EXPECT_EQ(t.cutVar[0], 1);
        EXPECT_EQ(t.cutPoint[0], 3.5);
        EXPECT_EQ(t.splitGain[0], 3);
    }
}

TEST(GrowthTrace, SmallerChildShareIsPrintedOncePerSplitWithSurrogates)
{
    struct Case {
        double verbose;
        std::size_t count;
    };
    for (const Case c : {Case{3, 0}, Case{4, 1}, Case{5, 1}}) {
        SCOPED_TRACE(::testing::Message() << "verbose " << c.verbose);
        SorvaneRequest r = twoClassRequest();
        r.maxSurrogates = 1;
        r.verbose = c.verbose;
        r.w = {1, 1, 2, 1, 1, 1}; // children of weight 4 and 3 out of 7
        Lines trace;
        callTraced(r, trace);
        const Lines shares = linesStartingWith(trace, {"       minP="});
        EXPECT_EQ(shares, Lines(c.count, "       minP=0.428571"));
    }
}

} // namespace

namespace {

// Nodes whose weight lies wholly in one class, beside rows of another class
// that weigh nothing: a split that sends only weightless rows to one side
// gives that side no more weight than what rounding leaves of the node's
// total minus the other side's. Such a split is not made, with surrogates or
// without, so that no node of the tree lacks weight (and class
// probabilities, or a fit).
TEST(GrowthWeights, NoKidWithoutWeight)
{
    std::size_t trees = 0;
    for (const char* criterion : {"twoing", "gini", "deviance", "error", "mse"}) {
        for (std::uint64_t seed = 1; seed <= 300; ++seed) {
            SplitMix64 draw(seed);
            SorvaneRequest r;
            r.nObs = 20 + draw.below(20);
            r.nPred = 2;
            for (std::size_t i = 0; i < r.nObs * r.nPred; ++i) r.x.push_back(static_cast<double>(draw.below(7)));
            for (std::size_t i = 0; i < r.nObs; ++i) {
                const std::size_t c = draw.below(3);
                r.y.push_back(static_cast<double>(c));
                const double u = static_cast<double>(draw.next() >> 11) * 0x1p-53;
                r.w.push_back(c == 1 ? 0.0 : 0.1 + 2.9 * u);
            }
            r.criterion = criterion;
            r.categorical = {false, seed % 2 == 0};
            r.maxSurrogates = seed % 3 == 0 ? 1 : 0;
            const TreeArrays t = TreeArrays::read(r.call(20));
            ++trees;
            for (std::size_t n = 0; n < t.nNodes; ++n)
                ASSERT_GT(t.nodeProbability[n], 0) << criterion << ", seed " << seed << ": node " << n + 1;
        }
    }
    EXPECT_EQ(trees, 1500u);
}

} // namespace
