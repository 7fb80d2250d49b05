// Every criterion against finite weights and responses at the ends of their
// precision, through the built module: each request either grows a tree whose
// numbers are all finite or ends with an error of the module's own, never a
// success with NaN or infinity in it.
#include "common/HostErrorCheck.h"
#include "common/RegisteredFunction.h"
#include "common/SorvaneRequest.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace zt_test;
using calvora::ArrayPtr;

const std::size_t kRows = 48;

// Two numeric predictors (the first lacks some values, so that surrogates
// place rows) and two categorical ones; five classes, or for regression a
// response that follows the predictors.
SorvaneRequest extremeRequest(bool regression)
{
    SorvaneRequest r;
    r.nObs = kRows;
    r.nPred = 4;
    r.x.resize(kRows * 4);
    r.y.resize(kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
        const double a = static_cast<double>((i * 7) % kRows);
        r.x[i] = i % 9 == 4 ? std::numeric_limits<double>::quiet_NaN() : a;
        r.x[kRows + i] = a + (i % 3 == 0 ? 5 : -5);
        r.x[2 * kRows + i] = static_cast<double>((i * 5) % 6);
        r.x[3 * kRows + i] = static_cast<double>(i % 3);
        r.y[i] = regression ? a / 8 + static_cast<double>(i % 3) : static_cast<double>((i * 5 + (i % 7)) % 5);
    }
    r.categorical = {false, false, true, true};
    r.maxSurrogates = 2;
    r.criterion = regression ? "mse" : "gini";
    return r;
}

struct Criterion {
    const char* name;
    void (*set)(SorvaneRequest&);
};

const Criterion kCriteria[] = {
    {"gini", [](SorvaneRequest& r) { r.criterion = "gini"; }},
    {"deviance", [](SorvaneRequest& r) { r.criterion = "deviance"; }},
    {"twoing", [](SorvaneRequest& r) { r.criterion = "twoing"; }},
    {"error", [](SorvaneRequest& r) { r.criterion = "error"; }},
    {"cost",
     [](SorvaneRequest& r) {
         r.criterion = "error";
         r.cost = {0, 1, 2, 3, 4, /**/ 4, 0, 1, 2, 3, /**/ 3, 4, 0, 1, 2, /**/ 2, 3, 4, 0, 1, /**/ 1, 2, 3, 4, 0};
     }},
    {"twoing with costs",
     [](SorvaneRequest& r) {
         r.criterion = "twoing";
         r.cost = {0, 1, 1, 1, 1, /**/ 1, 0, 1, 1, 1, /**/ 1, 1, 0, 1, 1, /**/ 1, 1, 1, 0, 1, /**/ 4, 4, 4, 4, 0};
     }},
    {"custom",
     [](SorvaneRequest& r) {
         r.customCell = true;
         r.parentFunction = "zt_extreme_gini";
         r.kidsFunction = "";
     }},
};

// Values at the ends of a precision, as doubles that the precision holds.
template <class T> struct Ends {
    static double largest() { return static_cast<double>(std::numeric_limits<T>::max()); }
    static double smallestNormal() { return static_cast<double>(std::numeric_limits<T>::min()); }
    static double subnormal() { return static_cast<double>(std::numeric_limits<T>::denorm_min()); }
};

struct ValueSet {
    std::string name;
    std::vector<double> values; // one per row
};

std::vector<double> oneRowAnd(double first, double others)
{
    std::vector<double> v(kRows, others);
    v[17] = first;
    return v;
}

// Weights from one end or the other, alone or with a row that outweighs all
// the others together.
template <class T> std::vector<ValueSet> extremeWeights()
{
    const double big = Ends<T>::largest(), normal = Ends<T>::smallestNormal(), sub = Ends<T>::subnormal();
    const double n = static_cast<double>(kRows);
    return {
        {"largest finite on every row", std::vector<double>(kRows, big)},
        {"largest finite over the row count on every row", std::vector<double>(kRows, big / n)},
        {"a quarter of the largest over the row count on every row", std::vector<double>(kRows, big / (4 * n))},
        {"one row at the largest finite, the others 1", oneRowAnd(big, 1)},
        {"one row at 3e38, the others 1", oneRowAnd(big * (3e38 / 3.4028234663852886e38), 1)},
        {"one row at the largest finite, the others 0", oneRowAnd(big, 0)},
        {"one row at the largest finite, the others subnormal", oneRowAnd(big, sub)},
        {"one row at 1, the others subnormal", oneRowAnd(1, sub)},
        {"smallest normal on every row", std::vector<double>(kRows, normal)},
        {"subnormal on every row", std::vector<double>(kRows, sub)},
        {"one row at the smallest normal, the others subnormal", oneRowAnd(normal, sub)},
    };
}

// Regression responses at the ends of the weights' precision (the sums are
// formed there).
template <class T> std::vector<ValueSet> extremeResponses()
{
    const double big = Ends<T>::largest(), normal = Ends<T>::smallestNormal(), sub = Ends<T>::subnormal();
    std::vector<double> spread(kRows), tiny(kRows), alternating(kRows);
    for (std::size_t i = 0; i < kRows; ++i) {
        spread[i] = std::sqrt(big) / 64 * static_cast<double>(i % 5);
        tiny[i] = sub * static_cast<double>(i % 7);
        alternating[i] = i % 2 ? big : -big;
    }
    return {
        {"largest finite on every row", std::vector<double>(kRows, big)},
        {"largest finite and its negative alternating", alternating},
        {"one row at the largest finite, the others 0", oneRowAnd(big, 0)},
        {"spread near the square root of the largest", spread},
        {"smallest normal on every row, one row 0", oneRowAnd(0, normal)},
        {"small multiples of the smallest subnormal", tiny},
    };
}

// The numbers of the tree that must be finite (cut points are NaN by design
// where a node has none).
::testing::AssertionResult allFinite(const TreeArrays& t)
{
    const std::pair<const char*, const std::vector<double>*> arrays[] = {{"classCounts", &t.classCounts},
                                                                         {"classProbabilities", &t.classProbabilities},
                                                                         {"nodeFit", &t.nodeFit},
                                                                         {"nodeProbability", &t.nodeProbability},
                                                                         {"risk", &t.risk},
                                                                         {"splitGain", &t.splitGain}};
    for (const auto& a : arrays)
        for (std::size_t k = 0; k < a.second->size(); ++k)
            if (!std::isfinite((*a.second)[k]))
                return ::testing::AssertionFailure() << a.first << "[" << k << "] = " << (*a.second)[k];
    const std::pair<const char*, const std::vector<std::vector<double>>*> perSurrogate[] = {
        {"surrogateGain", &t.surrogateGain}, {"surrogateVarAssociation", &t.surrogateVarAssociation}};
    for (const auto& a : perSurrogate)
        for (std::size_t n = 0; n < a.second->size(); ++n)
            for (double v : (*a.second)[n])
                if (!std::isfinite(v))
                    return ::testing::AssertionFailure() << a.first << " of node " << n + 1 << " = " << v;
    return ::testing::AssertionSuccess();
}

// One request: a finite tree, or an error of the module's namespace with a
// message; nothing left behind either way.
void expectFiniteOrRefused(const SorvaneRequest& r, std::size_t& refused)
{
    const std::size_t before = calvora::liveArrayCount();
    try {
        const std::vector<ArrayPtr> out = r.call(20);
        EXPECT_TRUE(allFinite(TreeArrays::read(out)));
    } catch (const calvora::HostError& e) {
        ++refused;
        EXPECT_EQ(e.identifier().rfind(kTreeutilsIdPrefix, 0), 0u) << e.identifier() << ": " << e.message();
        EXPECT_FALSE(e.message().empty());
    }
    EXPECT_EQ(calvora::liveArrayCount(), before);
}

struct Precision {
    const char* name;
    bool single; // X, Y and W
};

template <class T> void sweepClassification(const Precision& p, std::size_t& refused, std::size_t& calls)
{
    for (const Criterion& c : kCriteria)
        for (const ValueSet& w : extremeWeights<T>()) {
            SCOPED_TRACE(std::string(c.name) + ", " + p.name + ", weights: " + w.name);
            SorvaneRequest r = extremeRequest(false);
            r.xSingle = r.ySingle = r.wSingle = p.single;
            c.set(r);
            r.w = w.values;
            expectFiniteOrRefused(r, refused);
            ++calls;
        }
}

template <class T> void sweepRegression(const Precision& p, std::size_t& refused, std::size_t& calls)
{
    for (const ValueSet& w : extremeWeights<T>()) {
        SCOPED_TRACE(std::string("mse, ") + p.name + ", weights: " + w.name);
        SorvaneRequest r = extremeRequest(true);
        r.xSingle = r.ySingle = r.wSingle = p.single;
        r.w = w.values;
        expectFiniteOrRefused(r, refused);
        ++calls;
    }
    for (const ValueSet& y : extremeResponses<T>()) {
        SCOPED_TRACE(std::string("mse, ") + p.name + ", responses: " + y.name);
        SorvaneRequest r = extremeRequest(true);
        r.xSingle = r.ySingle = r.wSingle = p.single;
        r.y = y.values;
        expectFiniteOrRefused(r, refused);
        ++calls;
    }
}

TEST(ExtremeValues, EveryCriterionGivesAFiniteTreeOrAnError)
{
    const RegisteredFunction gini("zt_extreme_gini", giniOfWeights);
    std::size_t refused = 0, calls = 0;
    sweepClassification<double>({"double", false}, refused, calls);
    sweepClassification<float>({"single", true}, refused, calls);
    sweepRegression<double>({"double", false}, refused, calls);
    sweepRegression<float>({"single", true}, refused, calls);
    // Both answers occur: the sweep reaches past what the precisions hold.
    EXPECT_GT(refused, 0u);
    EXPECT_LT(refused, calls);
}

} // namespace
