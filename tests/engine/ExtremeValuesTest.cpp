// Every criterion against finite weights and responses at the ends of their
// precision, through the built module: each request either grows a tree whose
// numbers are all finite or ends with an error of the module's own, never a
// success with NaN or infinity in it.
#include "common/HostErrorCheck.h"
#include "common/RegisteredFunction.h"
#include "common/SorvaneRequest.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <algorithm>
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
    // Regression: the responses of the set's control, when they are not the
    // set's own (the control has unit weights).
    std::vector<double> controlResponses = {};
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
        {"a sixteenth of the largest over the row count on every row", std::vector<double>(kRows, big / (16 * n))},
        {"the largest power of two below a 128th of the largest on every row",
         std::vector<double>(kRows, std::ldexp(1.0, std::numeric_limits<T>::max_exponent - 8))},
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
    // Far from 0 for their spread: their squares add up beyond the range, the
    // squares of their deviations do not.
    const std::vector<double> plain = extremeRequest(true).y;
    const double far = std::ldexp(1.0, std::numeric_limits<T>::max_exponent / 2);
    std::vector<double> shifted = plain;
    for (double& v : shifted) v = far + far / 100 * v;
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
        {"far from 0 for their spread", shifted, plain},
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
// message; nothing left behind either way. A success with a single node,
// where the same data at ordinary magnitudes is split, is a wrong answer.
void expectFiniteOrRefused(const SorvaneRequest& r, std::size_t& refused, const SorvaneRequest* control = nullptr)
{
    const std::size_t before = calvora::liveArrayCount();
    try {
        const std::vector<ArrayPtr> out = r.call(20);
        const TreeArrays t = TreeArrays::read(out);
        EXPECT_TRUE(allFinite(t));
        if (control != nullptr && t.nNodes == 1) {
            EXPECT_EQ(TreeArrays::read(control->call(20)).nNodes, 1u) << "a single node where the control splits";
        }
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
    SorvaneRequest control = extremeRequest(true);
    control.xSingle = control.ySingle = control.wSingle = p.single;
    for (const ValueSet& w : extremeWeights<T>()) {
        SCOPED_TRACE(std::string("mse, ") + p.name + ", weights: " + w.name);
        SorvaneRequest r = control;
        r.w = w.values;
        // A weight common to every row changes no split: the unit-weight
        // tree is the answer.
        const bool common = std::equal(w.values.begin() + 1, w.values.end(), w.values.begin());
        expectFiniteOrRefused(r, refused, common ? &control : nullptr);
        ++calls;
    }
    for (const ValueSet& y : extremeResponses<T>()) {
        SCOPED_TRACE(std::string("mse, ") + p.name + ", responses: " + y.name);
        SorvaneRequest r = control;
        r.y = y.values;
        SorvaneRequest own = control;
        own.y = y.controlResponses.empty() ? y.values : y.controlResponses;
        expectFiniteOrRefused(r, refused, &own);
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

namespace {

// A regression request with huge weights, or with responses far from 0 for
// their spread, against its control: the same request with the weights, or
// the responses, scaled by a power of two into the ordinary range. Scaling by
// a power of two is exact, so the two trees must be the same split for split,
// every risk and gain the control's times the factor (times its square for
// the responses), unless some sum overflows on the way. Where the factor
// itself is a power of two the control is the plain request: unit weights.
// (A common weight that is not a power of two rounds every product its own
// way, and this data holds splits that tie exactly, two categorical
// predictors coding one partition among them: against unit weights such a
// tie may go the other way.)
struct Rescaled {
    std::string name;
    SorvaneRequest request;
    SorvaneRequest control;
    double factor;  // weights, or responses: the request's over the control's
    bool responses; // the responses are scaled, not the weights
};

// One predictor x = i, response floor(9 i / 48), unit weights.
SorvaneRequest staircase()
{
    SorvaneRequest r;
    r.nObs = kRows;
    r.nPred = 1;
    for (std::size_t i = 0; i < kRows; ++i) {
        r.x.push_back(static_cast<double>(i));
        r.y.push_back(std::floor(9.0 * static_cast<double>(i) / static_cast<double>(kRows)));
    }
    r.criterion = "mse";
    return r;
}

SorvaneRequest inPrecision(SorvaneRequest r, bool single)
{
    r.xSingle = r.ySingle = r.wSingle = single;
    return r;
}

SorvaneRequest weighted(SorvaneRequest r, double w)
{
    r.w.assign(r.nObs, w);
    return r;
}

// base + spread y, for the request's responses y.
SorvaneRequest shifted(SorvaneRequest r, double base, double spread)
{
    for (double& v : r.y) v = base + spread * v;
    return r;
}

template <class T> std::vector<Rescaled> rescaledCases()
{
    const bool single = sizeof(T) == sizeof(float);
    const int top = std::numeric_limits<T>::max_exponent; // 2^top overflows
    const double largest = std::numeric_limits<T>::max();
    const double n = static_cast<double>(kRows);
    const SorvaneRequest data = inPrecision(extremeRequest(true), single);
    const SorvaneRequest steps = inPrecision(staircase(), single);
    // Weights: down by 2^(top - 24) into the ordinary range.
    const double down = std::ldexp(1.0, top - 24);
    // Responses 2^(top/2) + 2^(top/2 - 7) y: their squares overflow when
    // added, the squares of their deviations do not; down by 2^(top/2 - 12).
    const double base = std::ldexp(1.0, top / 2), spread = std::ldexp(1.0, top / 2 - 7);
    const double shift = std::ldexp(1.0, top / 2 - 12);
    auto byWeight = [&](const std::string& name, const SorvaneRequest& r, double w, double control) {
        return Rescaled{name, weighted(r, w), weighted(r, control), w / control, false};
    };
    auto byResponse = [&](const std::string& name, const SorvaneRequest& r) {
        return Rescaled{name, shifted(r, base, spread), shifted(r, base / shift, spread / shift), shift, true};
    };
    return {
        byWeight("every weight the largest over 4 times the row count", data, largest / (4 * n),
                 largest / (4 * n) / down),
        byWeight("every weight the largest over 16 times the row count", data, largest / (16 * n),
                 largest / (16 * n) / down),
        byWeight("every weight 2^(top - 8), against unit weights", data, std::ldexp(1.0, top - 8), 1),
        byResponse("responses far from 0", data),
        byResponse("one predictor, responses far from 0", steps),
    };
}

::testing::AssertionResult near(const char* what, std::size_t node, double actual, double expected, double tolerance)
{
    const double scale = std::max(std::fabs(expected), std::numeric_limits<double>::min());
    if (std::fabs(actual - expected) <= tolerance * scale) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " of node " << node + 1 << ": " << actual << ", expected "
                                         << expected;
}

bool sameCut(double a, double b) { return (std::isnan(a) && std::isnan(b)) || a == b; }

// The splits of the two trees are the same, and every number follows the
// case's factor.
void expectControlTree(const Rescaled& c, const TreeArrays& got, const TreeArrays& ref, double tolerance)
{
    ASSERT_EQ(got.nNodes, ref.nNodes);
    ASSERT_EQ(got.children, ref.children);
    ASSERT_EQ(got.cutVar, ref.cutVar);
    ASSERT_EQ(got.cutCategories, ref.cutCategories);
    ASSERT_EQ(got.surrogateCutVar, ref.surrogateCutVar);
    ASSERT_EQ(got.surrogateCutFlip, ref.surrogateCutFlip);
    ASSERT_EQ(got.surrogateCutCategories, ref.surrogateCutCategories);
    // Risks and gains go with the weights, or with the squared responses;
    // the node probabilities (weights) with the weights only.
    const double criterion = c.responses ? c.factor * c.factor : c.factor;
    const double probability = c.responses ? 1 : c.factor;
    for (std::size_t k = 0; k < ref.nNodes; ++k) {
        EXPECT_TRUE(sameCut(got.cutPoint[k], ref.cutPoint[k])) << "cut point of node " << k + 1;
        EXPECT_TRUE(near("risk", k, got.risk[k], criterion * ref.risk[k], tolerance));
        EXPECT_TRUE(near("gain", k, got.splitGain[k], criterion * ref.splitGain[k], tolerance));
        EXPECT_TRUE(
            near("node probability", k, got.nodeProbability[k], probability * ref.nodeProbability[k], tolerance));
        EXPECT_TRUE(near("fit", k, got.nodeFit[k], (c.responses ? c.factor : 1) * ref.nodeFit[k], tolerance));
        const std::size_t nSurrogates = ref.surrogatesOn ? ref.surrogateCutVar[k].size() : 0;
        for (std::size_t s = 0; s < nSurrogates; ++s) {
            EXPECT_TRUE(sameCut(got.surrogateCutPoint[k][s], ref.surrogateCutPoint[k][s]))
                << "surrogate cut point of node " << k + 1;
            EXPECT_TRUE(
                near("surrogate gain", k, got.surrogateGain[k][s], criterion * ref.surrogateGain[k][s], tolerance));
            EXPECT_TRUE(near("surrogate association", k, got.surrogateVarAssociation[k][s],
                             ref.surrogateVarAssociation[k][s], tolerance));
        }
    }
}

template <class T> void expectControlTrees()
{
    const double tolerance = 64 * std::numeric_limits<T>::epsilon();
    for (const Rescaled& c : rescaledCases<T>()) {
        SCOPED_TRACE(c.name + (sizeof(T) == sizeof(float) ? ", single" : ", double"));
        const TreeArrays ref = TreeArrays::read(c.control.call(20));
        ASSERT_GT(ref.nNodes, 1u);
        expectControlTree(c, TreeArrays::read(c.request.call(20)), ref, tolerance);
    }
}

TEST(ExtremeValues, RegressionOnHugeSumsGrowsTheControlsTree)
{
    expectControlTrees<double>();
    expectControlTrees<float>();
}

} // namespace
