// Grows one tree with sorvane on seeded synthetic data and prints wall time,
// peak memory and node count. One configuration per process, so that the
// peak resident size belongs to that configuration alone. See usage() for
// the options; bench/compare_categorical.py runs the categorical
// configurations side by side.
//
// --write-data stores X and Y (float64, column-major, X then Y) so that the
// comparison script can fit another implementation on the same data.
#include "calvora/host_api.h"

#include <tbb/global_control.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Categorical columns that the response depends on; the others are noise.
constexpr std::size_t informativeCategorical = 3;

struct Options {
    std::string task = "class";
    std::size_t n = 100000;
    std::size_t d = 10;
    std::size_t cat = 0;
    unsigned levels = 30;
    unsigned minLevels = 0; // 0: min(8, levels)
    unsigned classes = 3;
    bool catAsNumeric = false;
    unsigned algCat = 0;
    unsigned maxLevelsExact = 10;
    double splits = 0;
    int threads = 0;
    double missing = 0;
    unsigned surrogates = 0;
    std::uint64_t seed = 1;
    std::string writeData;
};

void printUsage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: growbench --task class|reg --n N --d D [--splits S] [--threads T] [--seed K]\n"
                 "                 [--cat C [--levels L] [--min-levels M] [--cat-as-numeric]]\n"
                 "                 [--classes K] [--alg-cat A] [--max-levels-exact E] [--write-data FILE]\n"
                 "                 [--missing P] [--surrogates S]\n"
                 "\n"
                 "  --task class|reg     classification (gini) or regression (mse); default class\n"
                 "  --n N                rows (default 100000)\n"
                 "  --d D                numeric predictors, uniform on [0,1) (default 10)\n"
                 "  --splits S           most splits; 0 (default) grows fully (minLeaf 1, minParent 2)\n"
                 "  --threads T          worker threads; 0 (default) all cores\n"
                 "  --seed K             data seed (default 1)\n"
                 "  --cat C              categorical predictors after the D numeric ones (default 0).\n"
                 "                       Column c has its own number of levels, drawn uniformly from\n"
                 "                       [M, L]; its values are the level codes 1..that number, drawn\n"
                 "                       uniformly. The first %zu categorical columns add a random\n"
                 "                       per-level effect to the response; the rest are noise.\n"
                 "  --levels L           most levels of a categorical column (default 30)\n"
                 "  --min-levels M       fewest levels (default min(8, L)); M = L gives exactly L levels\n"
                 "  --cat-as-numeric     same data, but the categorical columns are passed as numeric\n"
                 "                       (their isCategorical entries false)\n"
                 "  --classes K          classes of the classification response, K >= 2 (default 3)\n"
                 "  --alg-cat A          categorical method: 0 auto (default), 1 exact, 2 pull-left,\n"
                 "                       3 PCA, 4 one-vs-all by class\n"
                 "  --max-levels-exact E with --alg-cat 0, the most level groups searched exactly\n"
                 "                       (default 10)\n"
                 "  --write-data FILE    store X then Y as float64, column-major\n"
                 "  --missing P          share of values made missing (NaN) in every predictor, drawn\n"
                 "                       after the response (default 0)\n"
                 "  --surrogates S       surrogate splits kept per branch node (default 0)\n"
                 "\n"
                 "Prints one line of key=value fields: seconds is the wall time of the grow call, peak_mb\n"
                 "the peak resident size of the process (getrusage ru_maxrss), before_mb the same before\n"
                 "the call, cat_splits the branches that cut a categorical column.\n",
                 informativeCategorical);
}

[[noreturn]] void usage()
{
    printUsage(stderr);
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage();
            return argv[++i];
        };
        auto count = [&]() -> unsigned {
            const unsigned long v = std::stoul(value());
            if (v > 0xffffffffUL) usage();
            return static_cast<unsigned>(v);
        };
        if (a == "--help" || a == "-h") {
            printUsage(stdout);
            std::exit(0);
        } else if (a == "--task")
            o.task = value();
        else if (a == "--n")
            o.n = std::stoull(value());
        else if (a == "--d")
            o.d = std::stoull(value());
        else if (a == "--cat")
            o.cat = std::stoull(value());
        else if (a == "--levels")
            o.levels = count();
        else if (a == "--min-levels")
            o.minLevels = count();
        else if (a == "--cat-as-numeric")
            o.catAsNumeric = true;
        else if (a == "--classes")
            o.classes = count();
        else if (a == "--alg-cat")
            o.algCat = count();
        else if (a == "--max-levels-exact")
            o.maxLevelsExact = count();
        else if (a == "--splits")
            o.splits = std::stod(value());
        else if (a == "--threads")
            o.threads = std::stoi(value());
        else if (a == "--seed")
            o.seed = std::stoull(value());
        else if (a == "--write-data")
            o.writeData = value();
        else if (a == "--missing")
            o.missing = std::stod(value());
        else if (a == "--surrogates")
            o.surrogates = count();
        else
            usage();
    }
    if (o.task != "class" && o.task != "reg") usage();
    if (o.minLevels == 0) o.minLevels = std::min(8u, o.levels);
    if (o.levels < 1 || o.minLevels > o.levels || o.classes < 2) usage();
    return o;
}

// Categorical columns: codes 1..levels of the column, and a per-level effect
// for the informative ones. Drawn from their own generator, so that the
// numeric columns and the noise are those of a run without --cat.
void makeCategorical(const Options& o, double* x, std::vector<std::vector<double>>& effects,
                     std::vector<unsigned>& levelsOf)
{
    std::mt19937_64 gen(o.seed ^ 0x9e3779b97f4a7c15ULL);
    std::uniform_int_distribution<unsigned> nLevels(o.minLevels, o.levels);
    std::uniform_real_distribution<double> effect(-2.0, 2.0);
    levelsOf.resize(o.cat);
    effects.resize(std::min(o.cat, informativeCategorical));
    // Level counts and effects first, so that they do not depend on N.
    for (std::size_t c = 0; c < o.cat; ++c) {
        levelsOf[c] = nLevels(gen);
        if (c < effects.size())
            for (unsigned l = 0; l < levelsOf[c]; ++l) effects[c].push_back(effect(gen));
    }
    for (std::size_t c = 0; c < o.cat; ++c) {
        std::uniform_int_distribution<unsigned> code(1, levelsOf[c]);
        double* col = x + (o.d + c) * o.n;
        for (std::size_t i = 0; i < o.n; ++i) col[i] = static_cast<double>(code(gen));
    }
}

// Numeric predictors uniform on [0, 1); the response depends on the first
// few predictors through thresholds and products, with noise, so that the
// tree grows deep and every predictor is worth sorting, and on the first
// categorical columns through their level effects. Classes cut the noisy
// score into bands of width 6/K from 0 (the end bands open). Written
// straight into the host arrays, so that the process holds the data once.
void makeData(const Options& o, double* x, double* y, std::vector<unsigned>& levelsOf)
{
    std::mt19937_64 gen(o.seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (std::size_t k = 0; k < o.n * o.d; ++k) x[k] = u(gen);
    std::vector<std::vector<double>> effects;
    makeCategorical(o, x, effects, levelsOf);
    auto at = [&](std::size_t i, std::size_t j) { return x[j * o.n + i]; };
    const double band = 6.0 / static_cast<double>(o.classes);
    for (std::size_t i = 0; i < o.n; ++i) {
        const double x0 = at(i, 0), x1 = o.d > 1 ? at(i, 1) : 0.5, x2 = o.d > 2 ? at(i, 2) : 0.5;
        double f = 3.0 * x0 + 2.0 * std::sin(6.0 * x1) + 4.0 * x0 * x2;
        for (std::size_t c = 0; c < effects.size(); ++c) f += effects[c][static_cast<std::size_t>(at(i, o.d + c)) - 1];
        if (o.task == "reg") {
            y[i] = f + 0.5 * noise(gen);
        } else {
            const double s = f + 0.7 * noise(gen);
            const double k = std::floor(s / band);
            y[i] = std::min(std::max(k, 0.0), static_cast<double>(o.classes - 1));
        }
    }
    if (o.missing > 0) {
        std::mt19937_64 holes(o.seed ^ 0x5bd1e995ULL);
        for (std::size_t k = 0; k < o.n * (o.d + o.cat); ++k)
            if (u(holes) < o.missing) x[k] = std::nan("");
    }
}

double peakMegabytes()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    const std::size_t columns = o.d + o.cat;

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
    std::vector<const qzArray*> in(17);
    ArrayPtr xa(qzCreateNumericMatrix(o.n, columns, qzDOUBLE_CLASS, qzREAL));
    ArrayPtr ya(qzCreateNumericMatrix(o.n, 1, qzDOUBLE_CLASS, qzREAL));
    std::vector<unsigned> levelsOf;
    makeData(o, qzGetDoubles(xa.get()), qzGetDoubles(ya.get()), levelsOf);
    if (!o.writeData.empty()) {
        std::FILE* f = std::fopen(o.writeData.c_str(), "wb");
        bool written = f != nullptr &&
                       std::fwrite(qzGetDoubles(xa.get()), sizeof(double), o.n * columns, f) == o.n * columns &&
                       std::fwrite(qzGetDoubles(ya.get()), sizeof(double), o.n, f) == o.n;
        // A full disk may only show when the buffer is flushed at close.
        if (f != nullptr && std::fclose(f) != 0) written = false;
        if (!written) {
            std::fprintf(stderr, "cannot write %s\n", o.writeData.c_str());
            return 1;
        }
    }
    in[0] = add(std::move(xa));
    in[1] = add(std::move(ya));
    in[2] = add(calvora::makeDoubleMatrix(o.n, 1, std::vector<double>(o.n, 1.0)));
    std::vector<double> rows(o.n);
    for (std::size_t i = 0; i < o.n; ++i) rows[i] = static_cast<double>(i);
    in[3] = add(calvora::makeDoubleMatrix(o.n, 1, rows));
    std::vector<bool> mask(columns, false);
    if (!o.catAsNumeric) std::fill(mask.begin() + static_cast<std::ptrdiff_t>(o.d), mask.end(), true);
    in[4] = add(calvora::makeLogicalRow(mask));
    in[5] = add(calvora::makeString(o.task == "reg" ? "mse" : "gini"));
    const double maxSplits = o.splits > 0 ? o.splits : static_cast<double>(o.n);
    const double opts[7] = {1,
                            2,
                            maxSplits,
                            static_cast<double>(columns),
                            static_cast<double>(o.surrogates),
                            static_cast<double>(o.maxLevelsExact),
                            static_cast<double>(o.algCat)};
    for (int k = 0; k < 7; ++k) in[6 + k] = add(calvora::makeDoubleScalar(opts[k]));
    in[13] = add(calvora::makeEmptyDouble());
    in[14] = add(calvora::makeDoubleScalar(0.0));
    in[15] = add(calvora::makeEmptyDouble());
    in[16] = add(calvora::makeDoubleScalar(0));

    calvora::Module sorvane("sorvane");
    const double before = peakMegabytes();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<ArrayPtr> out;
    try {
        // children gives the node count; with categorical columns the outputs
        // up to cutVar count their splits. Only what is read is asked for:
        // every output is built inside the timed call and counts in the peak.
        out = sorvane.call(o.cat > 0 ? 6 : 1, in);
    } catch (const calvora::HostError& e) {
        std::fprintf(stderr, "growbench: %s\n", e.what());
        return 1;
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    const std::size_t nodes = calvora::dimensionsOf(out.at(0).get()).at(1);
    std::size_t catSplits = 0;
    if (o.cat > 0)
        for (const double v : calvora::readDoubles(out.at(5).get()))
            if (v > static_cast<double>(o.d)) ++catSplits;
    const double inputMb = static_cast<double>(o.n * (columns + 4) * sizeof(double)) / (1024.0 * 1024.0);
    std::printf("task=%s n=%zu d=%zu splits=%s threads=%s seconds=%.3f peak_mb=%.1f input_mb=%.1f "
                "before_mb=%.1f nodes=%zu",
                o.task.c_str(), o.n, o.d, o.splits > 0 ? std::to_string(static_cast<long>(o.splits)).c_str() : "full",
                o.threads > 0 ? std::to_string(o.threads).c_str() : "all", seconds, peakMegabytes(), inputMb, before,
                nodes);
    if (o.task == "class") std::printf(" classes=%u", o.classes);
    if (o.missing > 0 || o.surrogates > 0) std::printf(" missing=%g surrogates=%u", o.missing, o.surrogates);
    if (o.cat > 0) {
        const unsigned fewest = *std::min_element(levelsOf.begin(), levelsOf.end());
        const unsigned most = *std::max_element(levelsOf.begin(), levelsOf.end());
        std::printf(" cat=%zu levels=%u-%u as=%s alg_cat=%u max_levels_exact=%u cat_splits=%zu", o.cat, fewest, most,
                    o.catAsNumeric ? "numeric" : "categorical", o.algCat, o.maxLevelsExact, catSplits);
    }
    std::printf("\n");
    return 0;
}
