// Golden-file regression test of sorvane: a fixed set of trees grown from
// seeded synthetic data (numeric predictors only), all 20 output arrays of
// each written as text and compared line by line with the recorded file
// tests/data/golden_trees.txt. Values are written exactly (integers in
// decimal, every other value as a hex float, NaN by its bit pattern), so a
// change of a single bit in any output shows, and the text is regenerated at
// several thread counts to show that none of it depends on scheduling.
//
// After an intended change of results, record the file again with
//     ZT_UPDATE_GOLDEN=1 ./engine_golden_test
// (the test then rewrites the file instead of comparing), and review the diff
// before committing it.
#include "common/HostArrayCompare.h"
#include "common/InProcessSorvane.h"
#include "common/SorvaneRequest.h"
#include "common/SplitMix64.h"
#include "common/firstPartingNode.h"

#include "engine/GrowthPaths.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace zt_test;
using calvora::ArrayPtr;

const char* const kGoldenPath = ZT_SOURCE_DIR "/tests/data/golden_trees.txt";

// ---- Synthetic data ----

// A fixed generator: the standard library's distributions are not the same
// on every platform, and the data must be.
using Random = SplitMix64;

enum class Weights { unit, varied };

struct DataSpec {
    std::uint64_t seed = 1;
    std::size_t nObs = 200;
    std::size_t nPred = 5;
    unsigned nClasses = 3; // 0: regression
    Weights weights = Weights::varied;
    double missing = 0; // share of missing values in every predictor but the last
};

// Predictors of three kinds, by column: continuous, coarse with many ties,
// and a noisy copy of column 0 (a good surrogate of it). The response
// follows columns 0, 1 and 3 with noise.
SorvaneRequest makeData(const DataSpec& s)
{
    Random rnd(s.seed);
    SorvaneRequest r;
    r.nObs = s.nObs;
    r.nPred = s.nPred;
    r.x.assign(s.nObs * s.nPred, 0);
    auto at = [&](std::size_t i, std::size_t j) -> double& { return r.x[j * s.nObs + i]; };
    for (std::size_t i = 0; i < s.nObs; ++i) {
        for (std::size_t j = 0; j < s.nPred; ++j) {
            switch (j % 3) {
            case 0: at(i, j) = 10 * rnd.uniform(); break;
            case 1: at(i, j) = 0.5 * rnd.below(20); break;
            default: at(i, j) = at(i, 0) + 2 * (rnd.uniform() - 0.5); break;
            }
        }
        const double x3 = s.nPred > 3 ? at(i, 3) : 0;
        if (s.nClasses == 0) {
            r.y.push_back(3 * std::sin(at(i, 0)) + 0.5 * at(i, 1) - 0.2 * x3 + (rnd.uniform() - 0.5));
        } else {
            const double score = at(i, 0) + 0.6 * at(i, 1) + 0.3 * x3;
            unsigned c = static_cast<unsigned>(score / 19.0 * s.nClasses) % s.nClasses;
            if (rnd.below(10) == 0) c = rnd.below(s.nClasses);
            r.y.push_back(c);
        }
        r.w.push_back(s.weights == Weights::unit ? 1.0 : 0.5 + 1.5 * rnd.uniform());
    }
    // Missing values last, so that the values do not depend on the share.
    if (s.missing > 0)
        for (std::size_t i = 0; i < s.nObs; ++i)
            for (std::size_t j = 0; j + 1 < s.nPred; ++j)
                if (rnd.uniform() < s.missing) at(i, j) = std::numeric_limits<double>::quiet_NaN();
    if (s.nClasses == 0) r.criterion = "mse";
    return r;
}

// ---- The custom criterion's host functions ----

// Parent: a cubic impurity (1 - sum of cubed class shares) x total weight.
// Kids: the sum of both parents plus a small penalty on unequal sides, so
// that a tree grown with the kids function differs from one grown without.
// Both compute in the weights' precision and return that class.
template <class T> T cubicImpurity(const std::vector<T>& p)
{
    T s = 0;
    for (T v : p) s += v;
    if (!(s > 0)) return 0;
    T q3 = 0;
    for (T v : p) {
        const T f = v / s;
        q3 += f * f * f;
    }
    return (1 - q3) * s;
}

template <class T> T sumOf(const std::vector<T>& p)
{
    T s = 0;
    for (T v : p) s += v;
    return s;
}

template <class T> std::vector<T> valuesOf(const qzArray* a);
template <> std::vector<float> valuesOf<float>(const qzArray* a) { return calvora::readSingles(a); }
template <> std::vector<double> valuesOf<double>(const qzArray* a) { return calvora::readDoubles(a); }

ArrayPtr scalarOf(float v) { return calvora::makeSingleMatrix(1, 1, {v}); }
ArrayPtr scalarOf(double v) { return calvora::makeDoubleScalar(v); }

template <class T> ArrayPtr customParent(const qzArray* p) { return scalarOf(cubicImpurity(valuesOf<T>(p))); }

template <class T> ArrayPtr customKids(const qzArray* left, const qzArray* right)
{
    const std::vector<T> l = valuesOf<T>(left), r = valuesOf<T>(right);
    return scalarOf(cubicImpurity(l) + cubicImpurity(r) + T(0.01) * std::fabs(sumOf(l) - sumOf(r)));
}

void customParentFunction(int nlhs, qzArray* plhs[], int nrhs, const qzArray* const prhs[])
{
    if (nrhs != 1 || nlhs != 1) calvora::raiseError("zt:golden:parent", "one input and one output expected");
    plhs[0] = (qzGetClassID(prhs[0]) == qzSINGLE_CLASS ? customParent<float>(prhs[0]) : customParent<double>(prhs[0]))
                  .release();
}

void customKidsFunction(int nlhs, qzArray* plhs[], int nrhs, const qzArray* const prhs[])
{
    if (nrhs != 2 || nlhs != 1) calvora::raiseError("zt:golden:kids", "two inputs and one output expected");
    plhs[0] = (qzGetClassID(prhs[0]) == qzSINGLE_CLASS ? customKids<float>(prhs[0], prhs[1])
                                                       : customKids<double>(prhs[0], prhs[1]))
                  .release();
}

const char* const kParentName = "zt_golden_parent";
const char* const kKidsName = "zt_golden_kids";

// ---- The fixed set of trees ----

struct ElementTypes {
    const char* name; // X, Y, W: d double, f float
    bool x, y, w;     // true: single
};

const ElementTypes kAllTypes[8] = {{"ddd", false, false, false}, {"ddf", false, false, true},
                                   {"dfd", false, true, false},  {"dff", false, true, true},
                                   {"fdd", true, false, false},  {"fdf", true, false, true},
                                   {"ffd", true, true, false},   {"fff", true, true, true}};

const ElementTypes& types(const char* name)
{
    for (const ElementTypes& t : kAllTypes)
        if (std::strcmp(t.name, name) == 0) return t;
    throw std::logic_error(std::string("no element types ") + name);
}

struct GoldenCase {
    std::string name;
    SorvaneRequest request;
    std::uint64_t streamSeed = 0; // 0: no stream (all predictors tried)
};

// Asymmetric, so that the cost correction shows in every split.
const std::vector<double> kCost3 = {0, 1, 2, 1, 0, 1, 3, 1, 0};

std::vector<GoldenCase> goldenCases()
{
    std::vector<GoldenCase> cases;
    auto add = [&cases](std::string name, const char* typeName, SorvaneRequest r, std::uint64_t streamSeed = 0) {
        const ElementTypes& t = types(typeName);
        r.xSingle = t.x;
        r.ySingle = t.y;
        r.wSingle = t.w;
        cases.push_back({name + ", " + t.name, std::move(r), streamSeed});
    };
    DataSpec classSpec;
    classSpec.seed = 101;
    DataSpec regSpec;
    regSpec.seed = 202;
    regSpec.nPred = 4;
    regSpec.nClasses = 0;
    const SorvaneRequest classData = makeData(classSpec);
    // Regression trees of noisy data grow a leaf per row or two; minLeaf 3
    // keeps them to a readable size.
    SorvaneRequest regData = makeData(regSpec);
    regData.minLeaf = 3;

    // Every element-type instance, for classification and for regression.
    for (const ElementTypes& t : kAllTypes) add("gini, weights", t.name, classData);
    for (const ElementTypes& t : kAllTypes) add("mse, weights", t.name, regData);

    // Every classification criterion, in all-double and all-single precision.
    for (const char* typeName : {"ddd", "fff"}) {
        for (const char* criterion : {"deviance", "twoing", "error"}) {
            SorvaneRequest r = classData;
            r.criterion = criterion;
            add(std::string(criterion) + ", weights", typeName, r);
        }
        for (const char* criterion : {"gini", "twoing", "error"}) {
            SorvaneRequest r = classData;
            r.criterion = criterion;
            r.cost = kCost3;
            add(std::string(criterion) + " with cost, weights", typeName, r);
        }
        SorvaneRequest custom = classData;
        custom.customCell = true;
        custom.parentFunction = kParentName;
        add("custom parent function, weights", typeName, custom);
        custom.kidsFunction = kKidsName;
        add("custom parent and kids functions, weights", typeName, custom);
    }

    // Unit weights, two and four classes.
    DataSpec unit = classSpec;
    unit.weights = Weights::unit;
    add("gini, unit weights", "ddd", makeData(unit));
    add("gini, unit weights", "fdf", makeData(unit));
    DataSpec unitReg = regSpec;
    unitReg.weights = Weights::unit;
    SorvaneRequest unitRegData = makeData(unitReg);
    unitRegData.minLeaf = 3;
    add("mse, unit weights", "ddd", unitRegData);
    DataSpec two = classSpec;
    two.seed = 303;
    two.nClasses = 2;
    SorvaneRequest twoClasses = makeData(two);
    twoClasses.criterion = "deviance";
    add("deviance, 2 classes, weights", "dff", twoClasses);
    DataSpec four = classSpec;
    four.seed = 404;
    four.nClasses = 4;
    four.nPred = 6;
    add("gini, 4 classes, 6 predictors, weights", "ddd", makeData(four));

    // Missing values, with and without surrogates.
    DataSpec missingClass = classSpec;
    missingClass.seed = 505;
    missingClass.missing = 0.1;
    DataSpec missingReg = regSpec;
    missingReg.seed = 606;
    missingReg.missing = 0.1;
    for (const char* typeName : {"ddd", "fff", "dfd"}) {
        SorvaneRequest r = makeData(missingClass);
        r.maxSurrogates = 3;
        add("gini, missing values, 3 surrogates, weights", typeName, r);
    }
    for (const char* typeName : {"ddd", "ffd"}) {
        SorvaneRequest r = makeData(missingReg);
        r.minLeaf = 3;
        r.maxSurrogates = 2;
        add("mse, missing values, 2 surrogates, weights", typeName, r);
    }
    {
        SorvaneRequest r = makeData(missingClass);
        r.criterion = "deviance";
        r.cost = kCost3;
        r.maxSurrogates = 1;
        add("deviance with cost, missing values, 1 surrogate, weights", "dff", r);
        r = makeData(missingClass);
        add("gini, missing values, no surrogates, weights", "ddd", r);
        r = makeData(missingReg);
        r.minLeaf = 3;
        add("mse, missing values, no surrogates, weights", "dfd", r);
        // Surrogates of fully observed data.
        r = classData;
        r.maxSurrogates = 4;
        add("gini, 4 surrogates, weights", "ddd", r);
    }

    // Predictors sampled from a seeded stream.
    {
        SorvaneRequest r = classData;
        r.nVarToSample = 2;
        add("gini, 2 of 5 predictors sampled, weights", "ddd", r, 7);
        r.nVarToSample = 1;
        r.criterion = "twoing";
        add("twoing, 1 of 5 predictors sampled, weights", "ddf", r, 8);
        r = regData;
        r.nVarToSample = 2;
        add("mse, 2 of 4 predictors sampled, weights", "fff", r, 9);
        r = makeData(missingClass);
        r.nVarToSample = 3;
        r.maxSurrogates = 2;
        add("gini, 3 of 5 predictors sampled, missing values, 2 surrogates, weights", "dfd", r, 10);
    }

    // Split limits.
    {
        SorvaneRequest r = classData;
        r.maxSplits = 0;
        add("gini, maxSplits 0, weights", "ddd", r);
        r.maxSplits = 7;
        add("gini, maxSplits 7, weights", "ddd", r);
        r = regData;
        r.maxSplits = 12;
        add("mse, maxSplits 12, weights", "fdd", r);
        r = classData;
        r.minLeaf = 8;
        add("gini, minLeaf 8, weights", "fff", r);
        r = classData;
        r.minParent = 40;
        add("gini, minParent 40, weights", "ddd", r);
        r = regData;
        r.minLeaf = 5;
        r.minParent = 30;
        add("mse, minLeaf 5, minParent 30, weights", "dfd", r);
        DataSpec small = regSpec;
        small.seed = 707;
        small.nObs = 100;
        add("mse, minLeaf 1, weights", "ddd", makeData(small));
        r = regData;
        r.regressionTolerance = 0.05;
        add("mse, regressionTolerance 0.05, weights", "fff", r);
        r = makeData(missingClass);
        r.minLeaf = 4;
        r.maxSplits = 15;
        r.maxSurrogates = 2;
        add("gini, minLeaf 4, maxSplits 15, missing values, 2 surrogates, weights", "ffd", r);
    }

    // A subset of the rows, some of them repeated.
    {
        std::vector<double> rows;
        for (std::size_t i = 0; i < classData.nObs; i += 2) rows.push_back(static_cast<double>(i));
        for (std::size_t i = 1; i < 60; i += 3) rows.push_back(static_cast<double>(i));
        for (std::size_t i = 0; i < 20; ++i) rows.push_back(static_cast<double>(i));
        SorvaneRequest r = classData;
        r.rows = rows;
        add("gini, row subset with repeats, weights", "ddd", r);
        r = regData;
        r.rows = rows;
        add("mse, row subset with repeats, weights", "ddf", r);
    }
    return cases;
}

// ---- Text of the output arrays ----

std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...)
{
    char buffer[128];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Exact text of a value: integers (but -0) in decimal, the usual quiet NaN
// as "nan" and any other NaN by its bits, everything else as a hex float (a
// float converts to double exactly).
template <class T, class Bits> std::string valueText(T v)
{
    if (std::isnan(v)) {
        Bits bits, quiet;
        const T q = std::numeric_limits<T>::quiet_NaN();
        std::memcpy(&bits, &v, sizeof bits);
        std::memcpy(&quiet, &q, sizeof quiet);
        if (bits == quiet) return "nan";
        return formatted("nan:%0*" PRIx64, static_cast<int>(2 * sizeof bits), static_cast<std::uint64_t>(bits));
    }
    const double d = static_cast<double>(v);
    if (d == std::trunc(d) && std::fabs(d) < 0x1p53 && !(d == 0 && std::signbit(d))) return formatted("%.0f", d);
    return formatted("%a", d);
}

const char* className(qzClassID c)
{
    switch (c) {
    case qzCELL_CLASS: return "cell";
    case qzLOGICAL_CLASS: return "logical";
    case qzCHAR_CLASS: return "char";
    case qzDOUBLE_CLASS: return "double";
    case qzSINGLE_CLASS: return "single";
    default: return nullptr;
    }
}

std::vector<std::string> elementTexts(const qzArray* a)
{
    const std::size_t n = qzGetNumberOfElements(a);
    std::vector<std::string> v;
    switch (qzGetClassID(a)) {
    case qzDOUBLE_CLASS:
        for (std::size_t k = 0; k < n; ++k) v.push_back(valueText<double, std::uint64_t>(qzGetDoubles(a)[k]));
        break;
    case qzSINGLE_CLASS:
        for (std::size_t k = 0; k < n; ++k) v.push_back(valueText<float, std::uint32_t>(qzGetSingles(a)[k]));
        break;
    case qzLOGICAL_CLASS:
        for (std::size_t k = 0; k < n; ++k) v.push_back(qzGetLogicals(a)[k] ? "1" : "0");
        break;
    default: {
        // Any other class: its bytes.
        const unsigned char* bytes = static_cast<const unsigned char*>(qzGetData(a));
        for (std::size_t k = 0; k < n * qzGetElementSize(a); ++k) v.push_back(formatted("%02x", bytes[k]));
    }
    }
    return v;
}

const std::size_t kValuesPerLine = 8;

// The lines of one array: first its class and dimensions (with the values
// when they are few), then, indented, the columns of a matrix (as many whole
// columns to a line as fit in eight values), the values of a vector by runs
// of eight, or the elements of a cell. A small cell of one-line elements
// stays on one line, and runs of cell elements that read the same are merged
// into one line "{first..last}".
std::vector<std::string> arrayLines(const qzArray* a)
{
    if (a == nullptr) return {"unset"};
    const qzClassID cls = qzGetClassID(a);
    std::string header = className(cls) ? className(cls) : "class " + std::to_string(cls);
    const std::vector<std::size_t> dims = calvora::dimensionsOf(a);
    for (std::size_t k = 0; k < dims.size(); ++k) header += (k ? "x" : " ") + std::to_string(dims[k]);
    std::vector<std::string> lines;
    if (cls == qzCELL_CLASS) {
        const std::size_t n = qzGetNumberOfElements(a);
        std::vector<std::vector<std::string>> elements;
        bool inline_ = n > 0 && n <= kValuesPerLine;
        for (std::size_t k = 0; k < n; ++k) {
            elements.push_back(arrayLines(qzGetCell(a, k)));
            inline_ = inline_ && elements.back().size() == 1;
        }
        if (inline_) {
            for (const auto& e : elements) header += " [" + e[0] + "]";
            return {header};
        }
        lines.push_back(header);
        std::size_t runStart = 0;
        for (std::size_t k = 0; k < n; ++k) {
            const bool runEnds = k + 1 == n || elements[k].size() != 1 || elements[k + 1] != elements[k];
            if (!runEnds) continue;
            const std::string index = k == runStart ? formatted("{%zu}", k) : formatted("{%zu..%zu}", runStart, k);
            lines.push_back("  " + index + " " + elements[k][0]);
            for (std::size_t j = 1; j < elements[k].size(); ++j) lines.push_back("  " + elements[k][j]);
            runStart = k + 1;
        }
        return lines;
    }
    if (cls == qzCHAR_CLASS) {
        lines.push_back(header + (qzIsEmpty(a) ? "" : ": \"" + calvora::readString(a) + "\""));
        return lines;
    }
    const std::vector<std::string> v = elementTexts(a);
    if (v.size() <= kValuesPerLine) {
        for (std::size_t k = 0; k < v.size(); ++k) header += (k ? " " : ": ") + v[k];
        return {header};
    }
    lines.push_back(header);
    const std::size_t m = dims.size() == 2 ? dims[0] : 0;
    if (m > 1 && m <= kValuesPerLine && dims[1] > 1) {
        const std::size_t perLine = kValuesPerLine / m;
        for (std::size_t j = 0; j < dims[1]; j += perLine) {
            std::string line = formatted("  col %zu:", j);
            for (std::size_t c = j; c < std::min(dims[1], j + perLine); ++c) {
                if (c > j) line += " |";
                for (std::size_t i = 0; i < m; ++i) line += " " + v[c * m + i];
            }
            lines.push_back(line);
        }
        return lines;
    }
    for (std::size_t k = 0; k < v.size(); k += kValuesPerLine) {
        std::string line = formatted("  [%zu]", k);
        for (std::size_t i = k; i < std::min(v.size(), k + kValuesPerLine); ++i) line += " " + v[i];
        lines.push_back(line);
    }
    return lines;
}

const char* const kOutputNames[20] = {"children",
                                      "classCounts",
                                      "classProbabilities",
                                      "cutCategories",
                                      "cutPoint",
                                      "cutVar",
                                      "hasUnassignedMissing",
                                      "isBranch",
                                      "nodeFit",
                                      "nodeProbability",
                                      "nodeSize",
                                      "parent",
                                      "risk",
                                      "splitGain",
                                      "surrogateCutCategories",
                                      "surrogateCutFlip",
                                      "surrogateCutPoint",
                                      "surrogateCutVar",
                                      "surrogateGain",
                                      "surrogateVarAssociation"};

std::string settingsText(const GoldenCase& c)
{
    const SorvaneRequest& r = c.request;
    std::ostringstream s;
    s << "N " << r.nObs << ", D " << r.nPred << ", X " << (r.xSingle ? "single" : "double") << ", Y "
      << (r.ySingle ? "single" : "double") << ", W " << (r.wSingle ? "single" : "double") << ", criterion ";
    if (r.customCell)
        s << "{" << r.parentFunction << ", " << (r.kidsFunction.empty() ? "''" : r.kidsFunction) << "}";
    else
        s << r.criterion;
    s << ", cost " << (r.cost.empty() ? "none" : "3x3") << ", rows " << (r.rows.empty() ? r.nObs : r.rows.size())
      << ", minLeaf " << r.minLeaf << ", minParent " << r.minParent << ", maxSplits " << r.maxSplits
      << ", nVarToSample " << (r.nVarToSample < 0 ? static_cast<double>(r.nPred) : r.nVarToSample) << ", maxSurrogates "
      << r.maxSurrogates << ", regressionTolerance " << r.regressionTolerance << ", stream seed "
      << (c.streamSeed ? std::to_string(c.streamSeed) : "none");
    return s.str();
}

const char* const kTreePrefix = "== tree ";

// The outputs of one case: through the module, or in process the way `paths`
// says.
std::vector<ArrayPtr> grownOutputs(const GoldenCase& c, const zezirodatree::GrowthPaths* paths = nullptr)
{
    SorvaneRequest r = c.request;
    ArrayPtr stream;
    if (c.streamSeed != 0) {
        stream = calvora::createStream(c.streamSeed);
        r.stream = stream.get();
    }
    return paths != nullptr ? callInProcess(r, *paths) : r.call(20);
}

// The custom criterion's host functions, registered for as long as a set of
// trees is grown.
struct CustomFunctions {
    CustomFunctions()
    {
        calvora::registerFunction(kParentName, customParentFunction);
        calvora::registerFunction(kKidsName, customKidsFunction);
    }
    ~CustomFunctions()
    {
        calvora::unregisterFunction(kParentName);
        calvora::unregisterFunction(kKidsName);
    }
    CustomFunctions(const CustomFunctions&) = delete;
    CustomFunctions& operator=(const CustomFunctions&) = delete;
};

// Grows every tree of the set and returns the text of their arrays.
std::vector<std::string> goldenText(const zezirodatree::GrowthPaths* paths = nullptr)
{
    const CustomFunctions functions;
    std::vector<std::string> text = {"# Output arrays of sorvane for a fixed set of trees; see GoldenTreesTest.cpp."};
    const std::vector<GoldenCase> cases = goldenCases();
    for (std::size_t t = 0; t < cases.size(); ++t) {
        const GoldenCase& c = cases[t];
        const std::vector<ArrayPtr> out = grownOutputs(c, paths);
        text.push_back(kTreePrefix + std::to_string(t) + ": " + c.name);
        text.push_back("   " + settingsText(c));
        for (std::size_t k = 0; k < out.size(); ++k) {
            const std::vector<std::string> lines = arrayLines(out[k].get());
            text.push_back(formatted("out %zu %s: ", k, kOutputNames[k]) + lines[0]);
            text.insert(text.end(), lines.begin() + 1, lines.end());
        }
    }
    return text;
}

std::vector<std::string> readLines(const char* path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

bool updating()
{
    const char* v = std::getenv("ZT_UPDATE_GOLDEN");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

// The recorded text; in update mode, written first from this build's results.
const std::vector<std::string>& recordedText()
{
    static const std::vector<std::string> recorded = [] {
        if (updating()) {
            const std::vector<std::string> text = goldenText();
            std::ofstream out(kGoldenPath);
            for (const std::string& line : text) out << line << '\n';
            std::printf("Recorded %s\n", kGoldenPath);
        }
        return readLines(kGoldenPath);
    }();
    return recorded;
}

// Line by line, naming the tree of the first line that differs.
::testing::AssertionResult sameText(const std::vector<std::string>& actual, const std::vector<std::string>& expected)
{
    if (expected.empty()) return ::testing::AssertionFailure() << "no recorded text in " << kGoldenPath;
    std::string tree = "(none)", output = "(none)";
    const std::size_t n = std::min(actual.size(), expected.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (expected[k].compare(0, std::strlen(kTreePrefix), kTreePrefix) == 0) tree = expected[k];
        if (expected[k].compare(0, 4, "out ") == 0) output = expected[k].substr(0, expected[k].find(':'));
        if (actual[k] != expected[k])
            return ::testing::AssertionFailure()
                   << kGoldenPath << ":" << k + 1 << " differs, in " << tree << ", " << output
                   << "\n  expected: " << expected[k] << "\n  actual:   " << actual[k];
    }
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << kGoldenPath << ": " << actual.size() << " lines generated, "
                                             << expected.size() << " recorded (the first " << n << " agree)";
    return ::testing::AssertionSuccess();
}

TEST(GoldenTrees, OutputsMatchTheRecordedFile)
{
    const std::vector<std::string> text = goldenText();
    EXPECT_TRUE(sameText(text, recordedText()));
    // A tree that shrank to a few nodes by a change of the data would make
    // its entry worth little: all but the root-only one have many nodes.
    std::string tree;
    for (const std::string& line : text) {
        if (line.compare(0, std::strlen(kTreePrefix), kTreePrefix) == 0) tree = line;
        unsigned nodes = 0;
        if (std::sscanf(line.c_str(), "out 0 children: double 2x%u", &nodes) != 1) continue;
        if (tree.find("maxSplits 0") == std::string::npos) {
            EXPECT_GE(nodes, 9u) << tree;
        }
    }
}

TEST(GoldenTrees, OutputsDoNotDependOnTheThreadCount)
{
    const std::vector<std::string>& recorded = recordedText();
    for (std::size_t threads : {1, 2, 5}) {
        SCOPED_TRACE(::testing::Message() << threads << " threads");
        tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
        EXPECT_TRUE(sameText(goldenText(), recorded));
    }
}

// Every tree of the set grown by the layers alone: the recorded arrays, bit
// for bit (the file's trees are small, and grow whole from their root).
TEST(GoldenTrees, LayersAloneGrowTheRecordedTrees)
{
    zezirodatree::GrowthPaths layers;
    layers.wholeSubtreeRows = 0;
    EXPECT_TRUE(sameText(goldenText(&layers), recordedText()));
}

// Whether two outputs of one tree agree: splits, counts and level lists
// exactly, every other value to `tolerance` of the larger of the two and
// `scale`.
::testing::AssertionResult agree(const qzArray* a, const qzArray* b, bool exact, double tolerance, double scale)
{
    if (exact || qzGetClassID(a) != qzGetClassID(b) || calvora::dimensionsOf(a) != calvora::dimensionsOf(b))
        return sameArray(a, b);
    if (qzGetClassID(a) == qzCELL_CLASS) {
        for (std::size_t k = 0; k < qzGetNumberOfElements(a); ++k) {
            ::testing::AssertionResult r = agree(calvora::cellAt(a, k), calvora::cellAt(b, k), false, tolerance, scale);
            if (!r) return r << " (cell " << k << ")";
        }
        return ::testing::AssertionSuccess();
    }
    if (qzGetClassID(a) == qzCHAR_CLASS) return sameArray(a, b);
    const std::vector<double> u = calvora::readDoubles(a), v = calvora::readDoubles(b);
    for (std::size_t k = 0; k < u.size(); ++k) {
        if (std::isnan(u[k]) && std::isnan(v[k])) continue;
        const double bound = tolerance * std::max({scale, std::fabs(u[k]), std::fabs(v[k])});
        if (!(std::fabs(u[k] - v[k]) <= bound))
            return ::testing::AssertionFailure() << "element " << k << ": " << u[k] << " vs " << v[k];
    }
    return ::testing::AssertionSuccess();
}

// Every tree of the set grown with no predictor coded, each numeric one
// walked row by row in value order: the same splits, surrogates and counts,
// unit-weight classification bit for bit (every sum a whole number), the
// rest within rounding of sums added in another order. Sums in another order
// may also tip two splits whose gains tie (the misclassification error ties
// often; two predictors may divide a node's rows alike): such a tree agrees
// up to the first node where the splits part, and there the two gains agree
// within rounding.
TEST(GoldenTrees, UncodedPredictorsGrowTheRecordedTrees)
{
    const CustomFunctions functions;
    zezirodatree::GrowthPaths uncoded;
    uncoded.coding = false;
    const std::vector<GoldenCase> cases = goldenCases();
    // Outputs whose values are splits, numbers of rows or level lists.
    const std::vector<int> exactOutputs = {sorvane::outChildren,
                                           sorvane::outCutCategories,
                                           sorvane::outCutPoint,
                                           sorvane::outCutVar,
                                           sorvane::outIsBranch,
                                           sorvane::outNodeSize,
                                           sorvane::outParent,
                                           sorvane::outHasUnassignedMissing,
                                           sorvane::outSurrogateCutVar,
                                           sorvane::outSurrogateCutFlip,
                                           sorvane::outSurrogateCutPoint,
                                           sorvane::outSurrogateCutCategories};
    std::size_t tied = 0;
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<ArrayPtr> coded = grownOutputs(c);
        const std::vector<ArrayPtr> rows = grownOutputs(c, &uncoded);
        const bool unitWeights = c.name.find("unit weights") != std::string::npos;
        const bool bitForBit = unitWeights && c.request.criterion != "mse";
        const bool single = c.request.wSingle || c.request.ySingle;
        const double tolerance = single ? 1e-3 : 1e-9;
        const double scale = calvora::readDoubles(coded[sorvane::outRisk].get()).at(0);
        const long parting = firstPartingNode(coded, rows, false);
        if (parting >= 0 && !bitForBit) {
            ++tied;
            const std::size_t n = static_cast<std::size_t>(parting);
            const double a = calvora::readDoubles(coded[sorvane::outSplitGain].get()).at(n);
            const double b = calvora::readDoubles(rows[sorvane::outSplitGain].get()).at(n);
            EXPECT_LE(std::fabs(a - b), tolerance * std::max({scale, std::fabs(a), std::fabs(b)}))
                << "the splits of node " << n + 1 << " part with gains " << a << " and " << b;
            continue;
        }
        for (int k = 0; k < sorvane::nSorvaneOutputs; ++k) {
            const bool exact = bitForBit ||
                               std::find(exactOutputs.begin(), exactOutputs.end(), k) != exactOutputs.end();
            EXPECT_TRUE(agree(coded[k].get(), rows[k].get(), exact, tolerance, scale)) << "output " << k;
        }
    }
    // Ties tipped by rounding stay the exception.
    EXPECT_LE(tied, cases.size() / 10);
}

} // namespace
