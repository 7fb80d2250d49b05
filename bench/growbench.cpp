// Grows one tree with sorvane on seeded synthetic data and prints wall time,
// peak memory and node count. One configuration per process, so that the
// peak resident size belongs to that configuration alone. See printUsage() for
// the options; bench/compare_categorical.py runs the categorical
// configurations side by side.
//
// --write-data stores X and Y (float64, column-major, X then Y, missing
// values as NaN) so that the comparison script can fit another
// implementation on the same data.
#include "BenchSupport.h"
#include "SyntheticData.h"

#include "engine/SorvaneInput.h"
#include "engine/SorvaneOutput.h"

#include "calvora/host_api.h"

#include <tbb/global_control.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace sorvane = zezirodatree::sorvane;

using benchdata::informativeCategorical;

// parse() fills this once and main() reads it as const. The defaults here and in DataOptions are
// repeated as text in printUsage(), so a change to one needs the same change in the other.
struct Options {
    benchdata::DataOptions data;
    std::string distinctText; // --distinct as given, for the output line
    // Changes the isCategorical mask and the printed label, not the data, so both ways of treating
    // the columns can be timed on identical values.
    bool catAsNumeric = false;
    unsigned algCat = 0;
    unsigned maxLevelsExact = 10;
    unsigned surrogates = 0;
    // 0 or less means no limit asked for; main() then passes the row count as the limit and prints
    // "full".
    double splits = 0;
    // With 0 or less, main() sets no limit on TBB and prints "all".
    int threads = 0;
    std::string writeData;
    bool checksum = false;
};

// The option reader calls this with stdout for --help and with stderr before it exits with 2. The
// text is a printf format: its one %zu takes informativeCategorical, and a literal percent sign
// added to it would have to be doubled.
void printUsage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: growbench --task class|reg --n N --d D [--splits S] [--threads T] [--seed K]\n"
                 "                 [--cat C [--levels L] [--min-levels M] [--cat-as-numeric]]\n"
                 "                 [--classes K] [--alg-cat A] [--max-levels-exact E] [--write-data FILE]\n"
                 "                 [--distinct V[,V...]] [--missing P] [--surrogates S] [--checksum]\n"
                 "\n"
                 "  --task class|reg     classification (gini) or regression (mse); default class\n"
                 "  --n N                rows (default 100000)\n"
                 "  --d D                numeric predictors, uniform on [0,1) unless --distinct (default 10)\n"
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
                 "  --distinct V[,V...]  numeric predictors with few distinct values: column j takes the\n"
                 "                       integer codes 0..V-1 (floor(u V) of its uniform draws u), V taken\n"
                 "                       from the list in turn (j mod its length); V >= 2. 10 gives codes\n"
                 "                       0 to 9, 2 binary flags, 10,2 both in alternate columns\n"
                 "  --missing P          make each predictor value NaN with probability P (own seeded\n"
                 "                       stream, after the response is drawn; default 0)\n"
                 "  --surrogates S       surrogate splits per branch (maxSurrogates; default 0)\n"
                 "  --write-data FILE    store X then Y as float64, column-major (NaN where missing)\n"
                 "  --checksum           ask for all 20 tree arrays and print checksum, a hash of their\n"
                 "                       classes, sizes and bits (they count in the time and the peak)\n"
                 "\n"
                 "Prints one line of key=value fields: seconds is the wall time of the grow call, peak_mb\n"
                 "the peak resident size of the process (getrusage ru_maxrss), before_mb the same before\n"
                 "the call, cat_splits the branches that cut a categorical column.\n",
                 informativeCategorical);
}

// Reads the options in whatever order they come and checks them afterwards, because some checks
// compare two options, such as --min-levels with --levels. Failed checks end the process through
// fail(), so main() gets values it need not test again.
Options parse(int argc, char** argv)
{
    Options o;
    benchdata::OptionReader in(argc, argv, printUsage);
    in.run([&](const std::string& a) {
        // The shared names are tried first; the chain below sees what readDataOption() did not
        // know. A name unknown to both makes the lambda return false, on which run() prints the
        // usage and exits.
        if (benchdata::readDataOption(in, a, o.data, o.distinctText)) return true;
        if (a == "--checksum")
            o.checksum = true;
        else if (a == "--cat")
            o.data.cat = in.size();
        else if (a == "--levels")
            o.data.levels = in.count();
        else if (a == "--min-levels")
            o.data.minLevels = in.count();
        else if (a == "--cat-as-numeric")
            o.catAsNumeric = true;
        else if (a == "--alg-cat")
            o.algCat = in.count();
        else if (a == "--max-levels-exact")
            o.maxLevelsExact = in.count();
        else if (a == "--splits")
            o.splits = in.number();
        else if (a == "--threads")
            o.threads = in.integer();
        else if (a == "--write-data")
            o.writeData = in.text();
        else if (a == "--surrogates")
            o.surrogates = in.count();
        else
            return false;
        return true;
    });
    if (o.data.task != "class" && o.data.task != "reg") in.fail();
    // Settled once --levels is known: 30 levels give a minimum of 8, 5 levels give 5. An explicit
    // --min-levels 0 counts as not given.
    if (o.data.minLevels == 0) o.data.minLevels = std::min(8u, o.data.levels);
    // makeCategorical() draws level counts from [minLevels, levels], and a
    // uniform_int_distribution needs its lower bound to be no larger than its upper one.
    if (o.data.levels < 1 || o.data.minLevels > o.data.levels || o.data.classes < 2) in.fail();
    // The list is built from the final text, so a repeated --distinct replaces the earlier one
    // instead of adding to it. "10,2" becomes {10, 2}: columns 0, 2, 4 take 10 codes and columns
    // 1, 3, 5 take 2.
    if (!o.distinctText.empty()) {
        if (!benchdata::parseDistinctList(o.distinctText, o.data.distinct)) in.fail();
        if (o.data.distinct.empty()) in.fail();
    }
    // Written as a negated range so that NaN, which std::stod accepts as text, is refused too:
    // both comparisons are false for it. A share of exactly 1 is also refused.
    if (!(o.data.missing >= 0 && o.data.missing < 1)) in.fail();
    return o;
}

} // namespace

int main(int argc, char** argv)
{
    const Options o = parse(argc, argv);
    // Numeric columns come first and categorical ones after them. The mask and the count of
    // categorical splits below both depend on that order.
    const std::size_t columns = o.data.d + o.data.cat;

    // A global_control limits TBB only while it exists, so it is held at function scope to cover
    // the grow call.
    std::unique_ptr<tbb::global_control> limit;
    if (o.threads > 0)
        limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                      static_cast<std::size_t>(o.threads));

    using calvora::ArrayPtr;
    // Owns the input arrays. The vector `in` holds bare pointers to them, so `keep` has to outlive
    // the call.
    std::vector<ArrayPtr> keep;
    auto add = [&keep](ArrayPtr a) {
        keep.push_back(std::move(a));
        return static_cast<const qzArray*>(keep.back().get());
    };
    // Slots start as null and are filled by named index, so the order of the assignments below
    // does not matter to the module.
    std::vector<const qzArray*> in(sorvane::nSorvaneInputs);
    // Room for the numeric and the categorical columns in one block, since makeData() writes
    // column j at offset j * n. Filling the host array directly avoids a second copy that would
    // raise the peak.
    ArrayPtr xa(qzCreateNumericMatrix(o.data.n, columns, qzDOUBLE_CLASS, qzREAL));
    ArrayPtr ya(qzCreateNumericMatrix(o.data.n, 1, qzDOUBLE_CLASS, qzREAL));
    std::vector<unsigned> levelsOf;
    benchdata::makeData(o.data, qzGetDoubles(xa.get()), qzGetDoubles(ya.get()), levelsOf);
    // Has to come before xa and ya are moved into `keep`, as it reads through them. It also lies
    // outside the timed section.
    if (!o.writeData.empty()) {
        std::FILE* f = std::fopen(o.writeData.c_str(), "wb");
        // Each step runs only if the one before succeeded, and a short write counts as failure.
        // With n=100, d=10 and no categorical columns, the file holds 1000 values of X and then
        // 100 of Y, 8800 bytes.
        bool written = f != nullptr &&
                       std::fwrite(qzGetDoubles(xa.get()), sizeof(double), o.data.n * columns, f) ==
                           o.data.n * columns &&
                       std::fwrite(qzGetDoubles(ya.get()), sizeof(double), o.data.n, f) == o.data.n;
        // A full disk may only show when the buffer is flushed at close.
        if (f != nullptr && std::fclose(f) != 0) written = false;
        if (!written) {
            std::fprintf(stderr, "cannot write %s\n", o.writeData.c_str());
            return 1;
        }
    }
    in[sorvane::inX] = add(std::move(xa));
    in[sorvane::inY] = add(std::move(ya));
    in[sorvane::inW] = add(calvora::makeDoubleMatrix(o.data.n, 1, std::vector<double>(o.data.n, 1.0)));
    std::vector<double> rows(o.data.n);
    // Row numbers count from 0, unlike the level codes in X and the column numbers in cutVar,
    // which count from 1.
    for (std::size_t i = 0; i < o.data.n; ++i) rows[i] = static_cast<double>(i);
    in[sorvane::inRows] = add(calvora::makeDoubleMatrix(o.data.n, 1, rows));
    // With d=10 and cat=2, entries 10 and 11 become true. Without categorical columns the range to
    // fill is empty and the mask stays false throughout.
    std::vector<bool> mask(columns, false);
    if (!o.catAsNumeric) std::fill(mask.begin() + static_cast<std::ptrdiff_t>(o.data.d), mask.end(), true);
    in[sorvane::inIsCategorical] = add(calvora::makeLogicalRow(mask));
    in[sorvane::inCriterion] = add(calvora::makeString(o.data.task == "reg" ? "mse" : "gini"));
    // The row count cannot bind as a limit: n rows in leaves of at least one row need at most n -
    // 1 splits.
    const double maxSplits = o.splits > 0 ? o.splits : static_cast<double>(o.data.n);
    // The order must match the module's input indices from inMinLeaf on, because the loop below
    // assigns these by position. The first two are the minLeaf 1 and minParent 2 named in the
    // usage.
    const double opts[7] = {1,
                            2,
                            maxSplits,
                            static_cast<double>(columns),
                            static_cast<double>(o.surrogates),
                            static_cast<double>(o.maxLevelsExact),
                            static_cast<double>(o.algCat)};
    for (int k = 0; k < 7; ++k) in[sorvane::inMinLeaf + k] = add(calvora::makeDoubleScalar(opts[k]));
    in[sorvane::inCost] = add(calvora::makeEmptyDouble());
    in[sorvane::inRegressionTolerance] = add(calvora::makeDoubleScalar(0.0));
    in[sorvane::inStream] = add(calvora::makeEmptyDouble());
    in[sorvane::inVerbose] = add(calvora::makeDoubleScalar(0));

    // Declared outside the try block because the report after it needs them.
    double before = 0;
    std::chrono::steady_clock::time_point t0;
    std::vector<ArrayPtr> out;
    try {
        // Loaded inside the try: a module that cannot be found is reported
        // like any host error.
        calvora::Module sorvane("sorvane");
        // Read after the data is built and the module loaded. It is a high-water mark, not the
        // current size, so if the call stays below an earlier peak, peak_mb equals before_mb.
        before = benchdata::peakMegabytes();
        // The clock starts after loading, so finding and opening the module is not part of the
        // time.
        t0 = std::chrono::steady_clock::now();
        // children gives the node count; with categorical columns the outputs
        // up to cutVar count their splits. Only what is read is asked for:
        // every output is built inside the timed call and counts in the peak.
        out = sorvane.call(o.checksum ? 20 : o.data.cat > 0 ? 6 : 1, in);
    } catch (const calvora::HostError& e) {
        std::fprintf(stderr, "growbench: %s\n", e.what());
        return 1;
    }
    const auto t1 = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    // children has two rows and one column per node, so its second dimension is the node count.
    const std::size_t nodes = calvora::dimensionsOf(out.at(sorvane::outChildren).get()).at(1);
    std::size_t catSplits = 0;
    // cutVar numbers columns from 1, so with d=10 the first categorical column is 11. The
    // condition matches the output count chosen in the call: without categorical columns, cutVar
    // may not have been asked for. Cuts on these columns count under --cat-as-numeric as well.
    if (o.data.cat > 0)
        for (const double v : calvora::readDoubles(out.at(sorvane::outCutVar).get()))
            if (v > static_cast<double>(o.data.d)) ++catSplits;
    // Computed from the sizes, not measured: 100000 rows and 10 columns give 100000 * 14 * 8
    // bytes, printed as 10.7.
    const double inputMb = static_cast<double>(o.data.n * (columns + 4) * sizeof(double)) / (1024.0 * 1024.0);
    // The peak is read here, ahead of the hashing below, so the copies hashArray() makes do not
    // enter peak_mb. The temporary strings behind c_str() live until the whole printf call is
    // done.
    std::printf("task=%s n=%zu d=%zu splits=%s threads=%s seconds=%.3f peak_mb=%.1f input_mb=%.1f "
                "before_mb=%.1f nodes=%zu",
                o.data.task.c_str(), o.data.n, o.data.d,
                o.splits > 0 ? std::to_string(static_cast<long>(o.splits)).c_str() : "full",
                o.threads > 0 ? std::to_string(o.threads).c_str() : "all", seconds, benchdata::peakMegabytes(), inputMb,
                before, nodes);
    if (o.data.task == "class") std::printf(" classes=%u", o.data.classes);
    // levelsOf has one entry per categorical column, so inside this branch it is not empty and the
    // min and max can be dereferenced. The range printed is that of the level counts drawn, which
    // may be narrower than the one asked for.
    if (o.data.cat > 0) {
        const unsigned fewest = *std::min_element(levelsOf.begin(), levelsOf.end());
        const unsigned most = *std::max_element(levelsOf.begin(), levelsOf.end());
        std::printf(" cat=%zu levels=%u-%u as=%s alg_cat=%u max_levels_exact=%u cat_splits=%zu", o.data.cat, fewest,
                    most, o.catAsNumeric ? "numeric" : "categorical", o.algCat, o.maxLevelsExact, catSplits);
    }
    if (!o.distinctText.empty()) std::printf(" distinct=%s", o.distinctText.c_str());
    if (o.data.missing > 0) std::printf(" missing=%g", o.data.missing);
    if (o.surrogates > 0) std::printf(" surrogates=%u", o.surrogates);
    // One running hash goes through the outputs in order, so their order counts as well as their
    // content. Numbers are hashed by their bits: 0.0 and -0.0 give different checksums although
    // they compare equal.
    if (o.checksum) {
        std::uint64_t hash = benchdata::kHashSeed;
        for (const ArrayPtr& a : out) benchdata::hashArray(a.get(), hash);
        std::printf(" checksum=%016llx", static_cast<unsigned long long>(hash));
    }
    std::printf("\n");
    return 0;
}
