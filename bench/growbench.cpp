// Grows one tree with sorvane on seeded synthetic data and prints wall time,
// peak memory and node count. One configuration per process, so that the
// peak resident size belongs to that configuration alone.
//
//   growbench --task class|reg --n N --d D [--splits S] [--threads T]
//             [--seed K] [--write-data FILE]
//
// --splits 0 (the default) grows the tree fully (minLeaf 1, minParent 2).
// --write-data stores X and Y (float64, column-major, X then Y) so that the
// comparison script can fit another implementation on the same data.
#include "calvora/host_api.h"

#include <tbb/global_control.h>

#include <sys/resource.h>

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

struct Options {
    std::string task = "class";
    std::size_t n = 100000;
    std::size_t d = 10;
    double splits = 0;
    int threads = 0;
    std::uint64_t seed = 1;
    std::string writeData;
};

[[noreturn]] void usage()
{
    std::fprintf(stderr,
                 "usage: growbench --task class|reg --n N --d D [--splits S] [--threads T] [--seed K] "
                 "[--write-data FILE]\n");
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
        if (a == "--task") o.task = value();
        else if (a == "--n") o.n = std::stoull(value());
        else if (a == "--d") o.d = std::stoull(value());
        else if (a == "--splits") o.splits = std::stod(value());
        else if (a == "--threads") o.threads = std::stoi(value());
        else if (a == "--seed") o.seed = std::stoull(value());
        else if (a == "--write-data") o.writeData = value();
        else usage();
    }
    if (o.task != "class" && o.task != "reg") usage();
    return o;
}

// Predictors uniform on [0, 1); the response depends on the first few
// predictors through thresholds and products, with noise, so that the tree
// grows deep and every predictor is worth sorting. Written straight into the
// host arrays, so that the process holds the data once.
void makeData(const Options& o, double* x, double* y)
{
    std::mt19937_64 gen(o.seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (std::size_t k = 0; k < o.n * o.d; ++k) x[k] = u(gen);
    auto at = [&](std::size_t i, std::size_t j) { return x[j * o.n + i]; };
    for (std::size_t i = 0; i < o.n; ++i) {
        const double x0 = at(i, 0), x1 = o.d > 1 ? at(i, 1) : 0.5, x2 = o.d > 2 ? at(i, 2) : 0.5;
        const double f = 3.0 * x0 + 2.0 * std::sin(6.0 * x1) + 4.0 * x0 * x2;
        if (o.task == "reg") {
            y[i] = f + 0.5 * noise(gen);
        } else {
            const double s = f + 0.7 * noise(gen);
            y[i] = s < 2.0 ? 0.0 : (s < 4.0 ? 1.0 : 2.0);
        }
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

    std::unique_ptr<tbb::global_control> limit;
    if (o.threads > 0)
        limit.reset(new tbb::global_control(tbb::global_control::max_allowed_parallelism,
                                            static_cast<std::size_t>(o.threads)));

    using calvora::ArrayPtr;
    std::vector<ArrayPtr> keep;
    auto add = [&keep](ArrayPtr a) {
        keep.push_back(std::move(a));
        return static_cast<const qzArray*>(keep.back().get());
    };
    std::vector<const qzArray*> in(17);
    ArrayPtr xa(qzCreateNumericMatrix(o.n, o.d, qzDOUBLE_CLASS, qzREAL));
    ArrayPtr ya(qzCreateNumericMatrix(o.n, 1, qzDOUBLE_CLASS, qzREAL));
    makeData(o, qzGetDoubles(xa.get()), qzGetDoubles(ya.get()));
    if (!o.writeData.empty()) {
        std::FILE* f = std::fopen(o.writeData.c_str(), "wb");
        bool written = f != nullptr &&
                       std::fwrite(qzGetDoubles(xa.get()), sizeof(double), o.n * o.d, f) == o.n * o.d &&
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
    in[4] = add(calvora::makeLogicalRow(std::vector<bool>(o.d, false)));
    in[5] = add(calvora::makeString(o.task == "reg" ? "mse" : "gini"));
    const double maxSplits = o.splits > 0 ? o.splits : static_cast<double>(o.n);
    const double opts[7] = {1, 2, maxSplits, static_cast<double>(o.d), 0, 10, 0};
    for (int k = 0; k < 7; ++k) in[6 + k] = add(calvora::makeDoubleScalar(opts[k]));
    in[13] = add(calvora::makeEmptyDouble());
    in[14] = add(calvora::makeDoubleScalar(0.0));
    in[15] = add(calvora::makeEmptyDouble());
    in[16] = add(calvora::makeDoubleScalar(0));

    calvora::Module sorvane("sorvane");
    const double before = peakMegabytes();
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<ArrayPtr> out = sorvane.call(1, in);
    const auto t1 = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(t1 - t0).count();
    const std::size_t nodes = calvora::dimensionsOf(out.at(0).get()).at(1);
    const double inputMb = static_cast<double>(o.n * (o.d + 4) * sizeof(double)) / (1024.0 * 1024.0);
    std::printf("task=%s n=%zu d=%zu splits=%s threads=%s seconds=%.3f peak_mb=%.1f input_mb=%.1f "
                "before_mb=%.1f nodes=%zu\n",
                o.task.c_str(), o.n, o.d, o.splits > 0 ? std::to_string(static_cast<long>(o.splits)).c_str() : "full",
                o.threads > 0 ? std::to_string(o.threads).c_str() : "all", seconds, peakMegabytes(), inputMb, before,
                nodes);
    return 0;
}
