// Seeded synthetic data of the benchmark programs (growbench, routebench):
// numeric predictors, optional categorical ones, a classification or
// regression response, optional missing values. Written straight into
// caller-provided column-major arrays, so that a process holds the data once.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace benchdata {

// Categorical columns that the response depends on; the others are noise.
constexpr std::size_t informativeCategorical = 3;

struct DataOptions {
    std::string task = "class"; // "class" or "reg"
    std::size_t n = 100000;
    std::size_t d = 10;
    std::size_t cat = 0;
    unsigned levels = 30;
    unsigned minLevels = 0; // 0: min(8, levels)
    unsigned classes = 3;
    // Distinct values of the numeric predictors, cycled over the columns;
    // empty: continuous.
    std::vector<unsigned> distinct;
    double missing = 0; // share of predictor values made NaN
    std::uint64_t seed = 1;
};

// The data options both benchmark programs take: --task, --n, --d,
// --classes, --missing, --seed, and --distinct (its text, which the caller
// reads into the list once every option is in). False for another name.
template <class Reader>
bool readDataOption(Reader& in, const std::string& name, DataOptions& data, std::string& distinctText)
{
    if (name == "--task")
        data.task = in.text();
    else if (name == "--n")
        data.n = in.size();
    else if (name == "--d")
        data.d = in.size();
    else if (name == "--classes")
        data.classes = in.count();
    else if (name == "--missing")
        data.missing = in.number();
    else if (name == "--seed")
        data.seed = in.seed();
    else if (name == "--distinct")
        distinctText = in.text();
    else
        return false;
    return true;
}

// Categorical columns: codes 1..levels of the column, and a per-level effect
// for the informative ones. Drawn from their own generator, so that the
// numeric columns and the noise are those of a run without categorical ones.
inline void makeCategorical(const DataOptions& o, double* x, std::vector<std::vector<double>>& effects,
                            std::vector<unsigned>& levelsOf)
{
    std::mt19937_64 gen(o.seed ^ 0x9e3779b97f4a7c15ULL);
    std::uniform_int_distribution<unsigned> nLevels(o.minLevels == 0 ? std::min(8u, o.levels) : o.minLevels, o.levels);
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

// Numeric predictors uniform on [0, 1), or, with distinct value counts, the
// integer codes 0..V-1 of the same draws (floor(u V)); the response depends
// on the first few predictors through thresholds and products, with noise, so
// that the tree grows deep and every predictor is worth sorting, and on the
// first categorical columns through their level effects. A code enters the
// response as the middle of its interval, (code + 0.5) / V, so that the codes
// carry the signal the continuous values would. Classes cut the noisy score
// into bands of width 6/K from 0 (the end bands open). Missing values are
// placed after the response is drawn, from their own generator, so that all
// else is the data of a run without them.
inline void makeData(const DataOptions& o, double* x, double* y, std::vector<unsigned>& levelsOf)
{
    std::mt19937_64 gen(o.seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (std::size_t k = 0; k < o.n * o.d; ++k) x[k] = u(gen);
    auto valuesOf = [&](std::size_t j) { return o.distinct.empty() ? 0u : o.distinct[j % o.distinct.size()]; };
    for (std::size_t j = 0; j < o.d; ++j) {
        const unsigned v = valuesOf(j);
        if (v == 0) continue;
        double* col = x + j * o.n;
        for (std::size_t i = 0; i < o.n; ++i) col[i] = std::floor(col[i] * v);
    }
    std::vector<std::vector<double>> effects;
    makeCategorical(o, x, effects, levelsOf);
    auto at = [&](std::size_t i, std::size_t j) {
        const unsigned v = valuesOf(j);
        const double value = x[j * o.n + i];
        return v == 0 ? value : (value + 0.5) / v;
    };
    const double band = 6.0 / static_cast<double>(o.classes);
    for (std::size_t i = 0; i < o.n; ++i) {
        const double x0 = at(i, 0), x1 = o.d > 1 ? at(i, 1) : 0.5, x2 = o.d > 2 ? at(i, 2) : 0.5;
        double f = 3.0 * x0 + 2.0 * std::sin(6.0 * x1) + 4.0 * x0 * x2;
        for (std::size_t c = 0; c < effects.size(); ++c)
            f += effects[c][static_cast<std::size_t>(x[(o.d + c) * o.n + i]) - 1];
        if (o.task == "reg") {
            y[i] = f + 0.5 * noise(gen);
        } else {
            const double s = f + 0.7 * noise(gen);
            const double k = std::floor(s / band);
            y[i] = std::min(std::max(k, 0.0), static_cast<double>(o.classes - 1));
        }
    }
    if (o.missing > 0) {
        std::mt19937_64 holes(o.seed ^ 0x5851f42d4c957f2dULL);
        std::bernoulli_distribution hole(o.missing);
        const std::size_t values = o.n * (o.d + o.cat);
        for (std::size_t k = 0; k < values; ++k)
            if (hole(holes)) x[k] = std::numeric_limits<double>::quiet_NaN();
    }
}

} // namespace benchdata
