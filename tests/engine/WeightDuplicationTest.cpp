// Observation weights against repeated rows, through the built module: a row
// whose weight is doubled must grow the tree that the same row listed twice
// in `rows` grows, for every criterion and in single and double precision.
//
// Only weights may differ between the two requests, so the rules that count
// rows are kept from binding: minLeaf 1 and minParent 2 cannot tell one row
// of weight 2 from two equal rows (two equal rows have no cut between them,
// and one more row never takes a node below those sizes). Node sizes and
// class counts count rows and are not compared. Predictor values are
// distinct whole numbers, so cut points are exact midpoints, and weights are
// multiples of 1/16, so that class weight sums are exact in any order of
// addition: the two trees see the same sums at every candidate split, and
// what is left to rounding is the arithmetic after the sums.
#include "common/RegisteredFunction.h"
#include "common/SorvaneRequest.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace zt_test;
using calvora::ArrayPtr;

// Draws from a fixed-seed engine, the same on every standard library.
class Draws {
public:
    explicit Draws(std::uint32_t seed) : engine_(seed) {}
    // 0 .. n - 1.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
    // [0, 1) in steps of 2^-16.
    double unit() { return static_cast<double>(engine_() >> 16) / 65536.0; }
    template <class T> void shuffle(std::vector<T>& v)
    {
        for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[below(i)]);
    }

private:
    std::mt19937 engine_;
};

// The data of one comparison: nObs rows, nPred predictors, the class or the
// value of each row, its weight, and the rows that count twice.
struct Data {
    std::size_t nObs = 0, nPred = 0;
    std::vector<double> x, y, w;
    std::vector<std::size_t> doubled;
};

// Predictor p is a permutation of 1 .. nObs; the response follows predictors
// 0 and 1 with noise, so that the tree has many layers. With missingShare,
// that share of the predictor values is NaN (surrogates then place rows).
Data makeData(std::uint32_t seed, bool regression, double missingShare)
{
    Draws draw(seed);
    Data d;
    d.nObs = 80;
    d.nPred = 3;
    const double n = static_cast<double>(d.nObs);
    for (std::size_t p = 0; p < d.nPred; ++p) {
        std::vector<double> column(d.nObs);
        for (std::size_t i = 0; i < d.nObs; ++i) column[i] = static_cast<double>(i + 1);
        draw.shuffle(column);
        d.x.insert(d.x.end(), column.begin(), column.end());
    }
    for (std::size_t i = 0; i < d.nObs; ++i) {
        const double score = d.x[i] + 0.6 * d.x[d.nObs + i] + 24 * draw.unit();
        if (regression) {
            // Steps of 1/8: the weighted values are exact as well.
            d.y.push_back(std::floor(8 * (score / 10 + (d.x[i] > n / 2 ? 6 : 0))) / 8);
        } else {
            double c = std::min(2.0, std::floor(score / (1.6 * n + 24) * 3));
            if (draw.below(10) == 0) c = static_cast<double>(draw.below(3));
            d.y.push_back(c);
        }
        d.w.push_back(0.5 + static_cast<double>(draw.below(25)) / 16);
    }
    for (double& v : d.x)
        if (draw.unit() < missingShare) v = std::numeric_limits<double>::quiet_NaN();
    std::vector<std::size_t> all(d.nObs);
    for (std::size_t i = 0; i < d.nObs; ++i) all[i] = i;
    draw.shuffle(all);
    d.doubled.assign(all.begin(), all.begin() + 10);
    return d;
}

struct Precision {
    const char* name;
    bool xSingle, ySingle, wSingle;
    double tolerance; // relative, of the arithmetic after the weight sums
};

struct Criterion {
    const char* name;
    std::string criterion;
    bool withCost = false;
    bool custom = false;
};

SorvaneRequest requestFor(const Data& d, const Criterion& c, const Precision& t, unsigned maxSurrogates)
{
    SorvaneRequest r;
    r.nObs = d.nObs;
    r.nPred = d.nPred;
    r.x = d.x;
    r.y = d.y;
    r.w = d.w;
    r.xSingle = t.xSingle;
    r.ySingle = t.ySingle;
    r.wSingle = t.wSingle;
    r.criterion = c.criterion;
    if (c.custom) {
        r.customCell = true;
        r.parentFunction = "zt_gini_of_weights";
        r.kidsFunction = "";
    }
    // Asymmetric costs: row = true class, column = predicted class.
    if (c.withCost) r.cost = {0, 1, 3, /**/ 2, 0, 1, /**/ 1, 4, 0};
    r.minLeaf = 1;
    r.minParent = 2;
    r.maxSurrogates = maxSurrogates;
    return r;
}

// The two requests: the doubled rows with twice their weight, or listed twice
// (in a shuffled row list, whose order must not matter either).
SorvaneRequest weighted(SorvaneRequest r, const Data& d)
{
    for (std::size_t i : d.doubled) r.w[i] *= 2;
    return r;
}

SorvaneRequest repeated(SorvaneRequest r, const Data& d, std::uint32_t seed)
{
    for (std::size_t i = 0; i < d.nObs; ++i) r.rows.push_back(static_cast<double>(i));
    for (std::size_t i : d.doubled) r.rows.push_back(static_cast<double>(i));
    Draws(seed + 1000).shuffle(r.rows);
    return r;
}

bool bothNaN(double a, double b) { return std::isnan(a) && std::isnan(b); }

// a and b agree to `tolerance` relative to the larger of them and `scale`.
::testing::AssertionResult close(const std::vector<double>& a, const std::vector<double>& b, double tolerance,
                                 double scale, const char* what)
{
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << what << ": " << a.size() << " vs " << b.size() << " elements";
    for (std::size_t k = 0; k < a.size(); ++k) {
        if (bothNaN(a[k], b[k])) continue;
        const double bound = tolerance * std::max({scale, std::fabs(a[k]), std::fabs(b[k])});
        if (!(std::fabs(a[k] - b[k]) <= bound))
            return ::testing::AssertionFailure() << what << "[" << k << "]: " << a[k] << " vs " << b[k];
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same(const std::vector<double>& a, const std::vector<double>& b, const char* what)
{
    return close(a, b, 0, 0, what);
}

void expectSameTree(const TreeArrays& w, const TreeArrays& r, bool regression, double tolerance)
{
    ASSERT_EQ(w.nNodes, r.nNodes);
    EXPECT_TRUE(same(w.children, r.children, "children"));
    EXPECT_TRUE(same(w.parent, r.parent, "parent"));
    EXPECT_TRUE(same(w.cutVar, r.cutVar, "cutVar"));
    EXPECT_TRUE(same(w.cutPoint, r.cutPoint, "cutPoint"));
    EXPECT_EQ(w.isBranch, r.isBranch);
    EXPECT_EQ(w.hasUnassignedMissing, r.hasUnassignedMissing);
    const double rootRisk = w.risk.at(0);
    if (regression)
        EXPECT_TRUE(close(w.nodeFit, r.nodeFit, tolerance, 1, "nodeFit"));
    else
        EXPECT_TRUE(same(w.nodeFit, r.nodeFit, "nodeFit"));
    EXPECT_TRUE(close(w.classProbabilities, r.classProbabilities, tolerance, 1, "classProbabilities"));
    EXPECT_TRUE(close(w.nodeProbability, r.nodeProbability, tolerance, 1, "nodeProbability"));
    EXPECT_TRUE(close(w.risk, r.risk, tolerance, rootRisk, "risk"));
    EXPECT_TRUE(close(w.splitGain, r.splitGain, tolerance, rootRisk, "splitGain"));
    ASSERT_EQ(w.surrogatesOn, r.surrogatesOn);
    if (!w.surrogatesOn) return;
    for (std::size_t n = 0; n < w.nNodes; ++n) {
        SCOPED_TRACE("surrogates of node " + std::to_string(n + 1));
        EXPECT_TRUE(same(w.surrogateCutVar[n], r.surrogateCutVar[n], "surrogateCutVar"));
        EXPECT_TRUE(same(w.surrogateCutPoint[n], r.surrogateCutPoint[n], "surrogateCutPoint"));
        EXPECT_TRUE(same(w.surrogateCutFlip[n], r.surrogateCutFlip[n], "surrogateCutFlip"));
        EXPECT_TRUE(close(w.surrogateGain[n], r.surrogateGain[n], tolerance, rootRisk, "surrogateGain"));
        EXPECT_TRUE(
            close(w.surrogateVarAssociation[n], r.surrogateVarAssociation[n], tolerance, 1, "surrogateVarAssociation"));
    }
}

const Precision kPrecisions[] = {
    {"double", false, false, false, 1e-12},
    {"single", true, true, true, 1e-5},
    {"single X, double Y and W", true, false, false, 1e-12},
    {"double X and Y, single W", false, false, true, 1e-5},
};

void checkDuplication(const Criterion& c, bool regression, double missingShare, unsigned maxSurrogates)
{
    const RegisteredFunction gini("zt_gini_of_weights", giniOfWeights);
    for (std::uint32_t seed : {11u, 12u, 13u}) {
        const Data d = makeData(seed, regression, missingShare);
        for (const Precision& t : kPrecisions) {
            SCOPED_TRACE(std::string(c.name) + ", " + t.name + ", seed " + std::to_string(seed));
            const SorvaneRequest base = requestFor(d, c, t, maxSurrogates);
            const TreeArrays w = TreeArrays::read(weighted(base, d).call());
            const TreeArrays r = TreeArrays::read(repeated(base, d, seed).call());
            // A tree of several layers, which the doubled rows change: the
            // comparison is not of two trees that ignore them.
            EXPECT_GE(w.nNodes, 9u);
            const TreeArrays plain = TreeArrays::read(base.call());
            EXPECT_FALSE(plain.nNodes == w.nNodes && plain.nodeProbability == w.nodeProbability);
            expectSameTree(w, r, regression, t.tolerance);
        }
    }
}

TEST(WeightDuplication, ClassificationCriteria)
{
    const Criterion criteria[] = {
        {"gini", "gini"},
        {"deviance", "deviance"},
        {"twoing", "twoing"},
        {"error", "error"},
        // "error" with a cost matrix is the cost criterion itself; the others
        // take the costs as a correction of the class probabilities.
        {"cost", "error", true},
        {"gini with costs", "gini", true},
        {"custom (Gini by a host function)", "", false, true},
    };
    for (const Criterion& c : criteria) checkDuplication(c, false, 0, 0);
}

TEST(WeightDuplication, Regression) { checkDuplication({"mse", "mse"}, true, 0, 0); }

// Missing predictor values: the surrogate splits, their associations and
// gains, and the rows they place agree as well.
TEST(WeightDuplication, SurrogateSplits)
{
    checkDuplication({"gini", "gini"}, false, 0.08, 2);
    checkDuplication({"deviance with costs", "deviance", true}, false, 0.08, 2);
    checkDuplication({"mse", "mse"}, true, 0.08, 2);
}

} // namespace
