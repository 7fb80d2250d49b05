// Routes rows through a grown tree with keldup and prints the wall time and
// peak memory of the routing call. The tree is grown first, with sorvane on
// seeded synthetic data (by default fully grown regression on 10^5 rows x 10
// predictors: about 2 x 10^5 nodes, nearly every row its own leaf); the rows
// routed are fresh draws of the same distribution (the next seed). Each
// node's pruning level is the height of its subtree (0 for a leaf), and the
// subtrees asked for are the levels 0, 1, ..., L-1: level 0 is the whole
// tree, level h cuts the lowest h layers off every branch. See printUsage().
#include "BenchSupport.h"
#include "SyntheticData.h"

#include "engine/SorvaneInput.h"
#include "engine/SorvaneOutput.h"

#include "calvora/host_api.h"

#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace sorvane = zezirodatree::sorvane;

struct Options {
    benchdata::DataOptions data; // regression unless --task says otherwise
    std::size_t rows = 1000000;
    unsigned levels = 10;
    unsigned surrogates = 0;
    double splits = 0;
    int threads = 0;
};

void printUsage(std::FILE* to)
{
    std::fprintf(to, "usage: routebench [--task class|reg] [--n N] [--d D] [--rows R] [--levels L] [--splits S]\n"
                     "                  [--classes K] [--distinct V[,V...]] [--missing P] [--surrogates S]\n"
                     "                  [--threads T] [--seed K]\n"
                     "\n"
                     "  --task class|reg     tree grown by classification (gini) or regression (mse); default reg\n"
                     "  --n N                rows the tree is grown on (default 100000)\n"
                     "  --d D                numeric predictors (default 10)\n"
                     "  --rows R             rows routed (default 1000000), drawn with seed K+1\n"
                     "  --levels L           pruning levels routed, 0..L-1 by subtree height (default 10)\n"
                     "  --splits S           most splits of the tree; 0 (default) grows fully\n"
                     "  --classes K          classes of the classification response (default 3)\n"
                     "  --distinct, --missing  as in growbench, for the training and the routed rows\n"
                     "  --surrogates S       surrogate splits per branch of the tree (default 0)\n"
                     "  --threads T          worker threads of the growth; 0 (default) all cores\n"
                     "  --seed K             data seed of the training rows (default 1)\n"
                     "\n"
                     "Prints one line of key=value fields: seconds is the wall time of the keldup call, peak_mb\n"
                     "the peak resident size of the process during it (the high-water mark is reset after\n"
                     "the growth), before_mb the resident size before it, input_mb the routed rows, grow_seconds\n"
                     "and grow_peak_mb those of the growth, checksum a hash of the node numbers returned.\n");
}

Options parse(int argc, char** argv)
{
    Options o;
    o.data.task = "reg";
    std::string distinct;
    benchdata::OptionReader in(argc, argv, printUsage);
    in.run([&](const std::string& a) {
        if (benchdata::readDataOption(in, a, o.data, distinct)) return true;
        if (a == "--rows")
            o.rows = in.size();
        else if (a == "--levels")
            o.levels = in.count();
        else if (a == "--splits")
            o.splits = in.number();
        else if (a == "--surrogates")
            o.surrogates = in.count();
        else if (a == "--threads")
            o.threads = in.integer();
        else
            return false;
        return true;
    });
    if (o.data.task != "class" && o.data.task != "reg") in.fail();
    if (o.data.classes < 2 || o.data.d < 1 || o.data.n < 1) in.fail();
    if (!(o.data.missing >= 0 && o.data.missing < 1)) in.fail();
    if (!benchdata::parseDistinctList(distinct, o.data.distinct)) in.fail();
    return o;
}

// A field of /proc/self/status in megabytes (VmRSS, VmHWM); -1 if absent.
double statusMegabytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
    return -1;
}

// Resets the resident high-water mark, so that VmHWM afterwards is the peak
// of what follows; false where the kernel does not offer it.
bool resetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    const std::size_t d = o.data.d;

    std::unique_ptr<tbb::global_control> limit;
    if (o.threads > 0)
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                      static_cast<std::size_t>(o.threads));

    using calvora::ArrayPtr;
    std::vector<ArrayPtr> keep;
    auto add = [&keep](ArrayPtr a) {
        keep.push_back(std::move(a));
        return static_cast<const qzArray*>(keep.back().get());
    };
    const std::size_t n = o.data.n;
    std::vector<const qzArray*> in(sorvane::nSorvaneInputs);
    {
        ArrayPtr xa(qzCreateNumericMatrix(n, d, qzDOUBLE_CLASS, qzREAL));
        ArrayPtr ya(qzCreateNumericMatrix(n, 1, qzDOUBLE_CLASS, qzREAL));
        std::vector<unsigned> levelsOf;
        benchdata::makeData(o.data, qzGetDoubles(xa.get()), qzGetDoubles(ya.get()), levelsOf);
        in[sorvane::inX] = add(std::move(xa));
        in[sorvane::inY] = add(std::move(ya));
    }
    in[sorvane::inW] = add(calvora::makeDoubleMatrix(n, 1, std::vector<double>(n, 1.0)));
    std::vector<double> trainRows(n);
    for (std::size_t i = 0; i < n; ++i) trainRows[i] = static_cast<double>(i);
    in[sorvane::inRows] = add(calvora::makeDoubleMatrix(n, 1, trainRows));
    const ArrayPtr mask = calvora::makeLogicalRow(std::vector<bool>(d, false));
    in[sorvane::inIsCategorical] = mask.get();
    in[sorvane::inCriterion] = add(calvora::makeString(o.data.task == "reg" ? "mse" : "gini"));
    const double maxSplits = o.splits > 0 ? o.splits : static_cast<double>(n);
    const double opts[7] = {1, 2, maxSplits, static_cast<double>(d), static_cast<double>(o.surrogates), 10, 0};
    for (int k = 0; k < 7; ++k) in[sorvane::inMinLeaf + k] = add(calvora::makeDoubleScalar(opts[k]));
    in[sorvane::inCost] = add(calvora::makeEmptyDouble());
    in[sorvane::inRegressionTolerance] = add(calvora::makeDoubleScalar(0.0));
    in[sorvane::inStream] = add(calvora::makeEmptyDouble());
    in[sorvane::inVerbose] = add(calvora::makeDoubleScalar(0));

    // The first 18 outputs, up to surrogateCutVar, hold every tree array
    // keldup reads.
    std::vector<ArrayPtr> tree;
    const auto g0 = std::chrono::steady_clock::now();
    try {
        tree = calvora::Module("sorvane").call(18, in);
    } catch (const calvora::HostError& e) {
        std::fprintf(stderr, "routebench: sorvane: %s\n", e.what());
        return 1;
    }
    const double growSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - g0).count();
    keep.clear(); // the training data is no longer needed
    const double growPeak = benchdata::peakMegabytes();

    // Pruning level of each node: the height of its subtree. Children have
    // larger numbers than their parent, so one backward pass suffices.
    const std::vector<double> children = calvora::readDoubles(tree[sorvane::outChildren].get());
    const std::size_t nodes = children.size() / 2;
    std::vector<double> heights(nodes, 0);
    for (std::size_t k = nodes; k-- > 0;)
        if (children[2 * k] > 0)
            heights[k] = 1 + std::max(heights[static_cast<std::size_t>(children[2 * k]) - 1],
                                      heights[static_cast<std::size_t>(children[2 * k + 1]) - 1]);
    std::vector<double> subtreeLevels(o.levels);
    for (unsigned s = 0; s < o.levels; ++s) subtreeLevels[s] = s;

    benchdata::DataOptions fresh = o.data;
    fresh.n = o.rows;
    fresh.seed = o.data.seed + 1;
    ArrayPtr x(qzCreateNumericMatrix(o.rows, d, qzDOUBLE_CLASS, qzREAL));
    {
        std::vector<double> y(o.rows);
        std::vector<unsigned> levelsOf;
        benchdata::makeData(fresh, qzGetDoubles(x.get()), y.data(), levelsOf);
    }
    const ArrayPtr subtrees = calvora::makeDoubleRow(subtreeLevels);
    const ArrayPtr nodeLevels = calvora::makeDoubleColumn(heights);
    const ArrayPtr verbose = calvora::makeDoubleScalar(0);
    // clang-format off
    const std::vector<const qzArray*> route = {
        x.get(), subtrees.get(), nodeLevels.get(), tree[sorvane::outChildren].get(), mask.get(),
        tree[sorvane::outCutVar].get(), tree[sorvane::outCutPoint].get(), tree[sorvane::outCutCategories].get(),
        tree[sorvane::outSurrogateCutFlip].get(), tree[sorvane::outSurrogateCutVar].get(),
        tree[sorvane::outSurrogateCutPoint].get(), tree[sorvane::outSurrogateCutCategories].get(), verbose.get()};
    // clang-format on

    bool peakReset = false;
    double before = 0;
    std::chrono::steady_clock::time_point t0;
    std::vector<ArrayPtr> out;
    try {
        calvora::Module keldup("keldup");
        peakReset = resetPeak();
        before = statusMegabytes("VmRSS");
        t0 = std::chrono::steady_clock::now();
        out = keldup.call(1, route);
    } catch (const calvora::HostError& e) {
        std::fprintf(stderr, "routebench: keldup: %s\n", e.what());
        return 1;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double peak = peakReset ? statusMegabytes("VmHWM") : benchdata::peakMegabytes();

    // FNV-1a over the node numbers, so that two builds can be checked to
    // route alike.
    std::uint64_t hash = 1469598103934665603ULL;
    for (const double v : calvora::readDoubles(out.at(0).get())) {
        hash ^= static_cast<std::uint64_t>(v);
        hash *= 1099511628211ULL;
    }
    const double inputMb = static_cast<double>(o.rows * d * sizeof(double)) / (1024.0 * 1024.0);
    std::printf("task=%s n=%zu d=%zu rows=%zu levels=%u nodes=%zu height=%.0f seconds=%.3f peak_mb=%.1f "
                "input_mb=%.1f before_mb=%.1f grow_seconds=%.3f grow_peak_mb=%.1f checksum=%016llx",
                o.data.task.c_str(), n, d, o.rows, o.levels, nodes, nodes > 0 ? heights[0] : 0.0, seconds, peak,
                inputMb, before, growSeconds, growPeak, static_cast<unsigned long long>(hash));
    if (!peakReset) std::printf(" peak=process");
    if (o.data.missing > 0) std::printf(" missing=%g", o.data.missing);
    if (o.surrogates > 0) std::printf(" surrogates=%u", o.surrogates);
    std::printf("\n");
    return 0;
}
