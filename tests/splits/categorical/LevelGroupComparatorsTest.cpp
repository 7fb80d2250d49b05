// The comparators and predicates that order and filter level groups, and the
// normalisation of class weights to shares. The comparators must be strict
// total orders even with NaN keys (a group without weight has NaN shares),
// since sorting with anything less is undefined.
#include "splits/categorical/IndexedEqualValue.h"
#include "splits/categorical/IndexedVectorElementGreater.h"
#include "splits/categorical/IndexedVectorElementIsZero.h"
#include "splits/categorical/IndexedVectorElementLess.h"
#include "splits/categorical/normalizeToUnitSum.h"

#include "common/CriteriaTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace zezirodatree {
namespace {

using zt_test::sameValue;
using zt_test::vectorOf;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

template <class T> class LevelGroupComparatorsTest : public ::testing::Test {
};
using FloatTypes = ::testing::Types<float, double>;
struct FloatNames {
    template <class T> static std::string GetName(int) { return sizeof(T) == sizeof(float) ? "float" : "double"; }
};
TYPED_TEST_SUITE(LevelGroupComparatorsTest, FloatTypes, FloatNames);

// A two-column table holding the keys in column 1 (column 0 is filler that
// must not be read).
template <class T> ScalableVector<std::vector<T>> keyTable(const std::vector<double>& keys)
{
    ScalableVector<std::vector<T>> t;
    for (const double k : keys) t.push_back({T(-7), static_cast<T>(k)});
    return t;
}

struct PairCase {
    double a, b;   // primary keys of groups 0 and 1
    double sa, sb; // secondary keys
    bool greater01, greater10, less01, less10;
};

TYPED_TEST(LevelGroupComparatorsTest, PairsOfGroups)
{
    using T = TypeParam;
    const std::vector<PairCase> cases = {
        {2, 1, 0, 0, true, false, false, true},
        {1, 1, 3, 2, true, false, false, true},        // the secondary key decides
        {1, 1, 2, 2, true, false, true, false},        // full tie: group number
        {-0.0, 0.0, 1, 1, true, false, true, false},   // -0 and +0 tie
        {kInf, 1, 0, 0, true, false, false, true},     // infinities are numbers
        {kNaN, 1, 5, 0, false, true, false, true},     // NaN after every number ...
        {-kInf, kNaN, 0, 0, true, false, true, false}, // ... whichever the direction
        {kNaN, kNaN, 1, 2, false, true, true, false},  // two NaNs tie
        {kNaN, kNaN, kNaN, kNaN, true, false, true, false},
        {1, 1, kNaN, 0, false, true, false, true}, // same rule for the secondary key
    };
    for (const PairCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.a << " " << c.b << " / " << c.sa << " " << c.sb);
        const auto primary = keyTable<T>({c.a, c.b});
        const auto secondary = keyTable<T>({c.sa, c.sb});
        const IndexedVectorElementGreater<T> greater(primary, secondary, 1);
        const IndexedVectorElementLess<T> less(primary, secondary, 1);
        EXPECT_EQ(greater(0, 1), c.greater01);
        EXPECT_EQ(greater(1, 0), c.greater10);
        EXPECT_EQ(less(0, 1), c.less01);
        EXPECT_EQ(less(1, 0), c.less10);
        for (unsigned i = 0; i < 2; ++i) {
            EXPECT_FALSE(greater(i, i));
            EXPECT_FALSE(less(i, i));
        }
    }
}

// Keys drawn from a small set with NaN, signed zeros and infinities, so that
// ties of every kind occur.
template <class T> ScalableVector<std::vector<T>> randomKeys(std::mt19937& rng, unsigned n)
{
    const std::vector<double> pool = {kNaN, -kInf, -1, -0.0, 0.0, 0.5, 1, kInf};
    std::vector<double> keys;
    for (unsigned i = 0; i < n; ++i) keys.push_back(pool[rng() % pool.size()]);
    return keyTable<T>(keys);
}

template <class C> void expectStrictTotalOrder(const C& before, unsigned n)
{
    for (unsigned i = 0; i < n; ++i) {
        ASSERT_FALSE(before(i, i)) << i;
        for (unsigned j = 0; j < n; ++j) {
            if (i != j) {
                ASSERT_NE(before(i, j), before(j, i)) << i << " " << j;
            }
            for (unsigned k = 0; k < n; ++k) {
                if (before(i, j) && before(j, k)) {
                    ASSERT_TRUE(before(i, k)) << i << " " << j << " " << k;
                }
            }
        }
    }
}

TYPED_TEST(LevelGroupComparatorsTest, StrictTotalOrdersWithNaNLast)
{
    using T = TypeParam;
    std::mt19937 rng(5);
    for (int trial = 0; trial < 40; ++trial) {
        const unsigned n = 14;
        const auto primary = randomKeys<T>(rng, n);
        const auto secondary = randomKeys<T>(rng, n);
        const IndexedVectorElementGreater<T> greater(primary, secondary, 1);
        const IndexedVectorElementLess<T> less(primary, secondary, 1);
        expectStrictTotalOrder(greater, n);
        expectStrictTotalOrder(less, n);
        for (unsigned i = 0; i < n; ++i)
            for (unsigned j = 0; j < n; ++j)
                if (std::isnan(primary[i][1]) && !std::isnan(primary[j][1])) {
                    EXPECT_TRUE(greater(j, i));
                    EXPECT_TRUE(less(j, i));
                }
    }
}

// Long lists, so that the sort partitions without bounds checks: with a
// comparator that is not a strict weak order it could run off the list.
TYPED_TEST(LevelGroupComparatorsTest, SortOfLongListWithNaNKeys)
{
    using T = TypeParam;
    std::mt19937 rng(11);
    const unsigned n = 400;
    const auto primary = randomKeys<T>(rng, n);
    const auto secondary = randomKeys<T>(rng, n);
    std::vector<unsigned> list(n);
    std::iota(list.begin(), list.end(), 0u);
    std::shuffle(list.begin(), list.end(), rng);

    std::vector<unsigned> descending = list;
    std::sort(descending.begin(), descending.end(), IndexedVectorElementGreater<T>(primary, secondary, 1));
    std::vector<unsigned> ascending = list;
    std::sort(ascending.begin(), ascending.end(), IndexedVectorElementLess<T>(primary, secondary, 1));

    // Each key pair in its place: numbers before NaN, then the group number.
    auto rank = [](const std::vector<T>& row, bool descend) {
        const T key = row[1];
        return std::make_pair(std::isnan(key), std::isnan(key) ? 0.0 : descend ? -double(key) : double(key));
    };
    for (const bool descend : {true, false}) {
        const std::vector<unsigned>& sorted = descend ? descending : ascending;
        std::vector<unsigned> members = sorted;
        std::sort(members.begin(), members.end());
        std::vector<unsigned> all(n);
        std::iota(all.begin(), all.end(), 0u);
        ASSERT_EQ(members, all);
        for (unsigned p = 1; p < n; ++p) {
            const unsigned a = sorted[p - 1];
            const unsigned b = sorted[p];
            const auto ka = std::make_tuple(rank(primary[a], descend), rank(secondary[a], descend), a);
            const auto kb = std::make_tuple(rank(primary[b], descend), rank(secondary[b], descend), b);
            ASSERT_LT(ka, kb) << "positions " << p - 1 << " and " << p << (descend ? " descending" : " ascending");
        }
    }
}

TYPED_TEST(LevelGroupComparatorsTest, ComparatorsKeepTheirOwnTables)
{
    using T = TypeParam;
    auto primary = keyTable<T>({1, 2});
    auto secondary = keyTable<T>({0, 0});
    const IndexedVectorElementGreater<T> greater(primary, secondary, 1);
    const IndexedVectorElementLess<T> less(primary, secondary, 1);
    primary[0][1] = T(5);
    primary.clear();
    EXPECT_TRUE(greater(1, 0));
    EXPECT_TRUE(less(0, 1));
}

TEST(IndexedVectorElementIsZero, TestsOneColumnOfItsOwnCopy)
{
    ScalableVector<std::vector<unsigned>> counts = {{0, 3}, {2, 0}, {0, 0}};
    const IndexedVectorElementIsZero<unsigned> column0(counts, 0);
    const IndexedVectorElementIsZero<unsigned> column1(counts, 1);
    counts.clear();
    EXPECT_TRUE(column0(0));
    EXPECT_FALSE(column0(1));
    EXPECT_TRUE(column0(2));
    EXPECT_FALSE(column1(0));
    EXPECT_TRUE(column1(1));
    EXPECT_TRUE(column1(2));
}

TYPED_TEST(LevelGroupComparatorsTest, EqualValueIsFloatingPointEquality)
{
    using T = TypeParam;
    const std::vector<T> x = vectorOf<T>({-0.0, 0.0, 1, 1, kNaN, 2});
    const IndexedEqualValue<T> equal(x.data());
    EXPECT_TRUE(equal(0, 1));
    EXPECT_TRUE(equal(2, 3));
    EXPECT_FALSE(equal(3, 5));
    EXPECT_FALSE(equal(4, 4));
}

struct NormalizeCase {
    std::vector<double> in;
    std::vector<double> out; // as quotients in T of the element and the sum
};

TYPED_TEST(LevelGroupComparatorsTest, NormalizeToUnitSum)
{
    using T = TypeParam;
    const T third = T(1) / T(3);
    const T twoThirds = T(2) / T(3);
    const std::vector<NormalizeCase> cases = {
        {{1, 2, 0}, {third, twoThirds, 0}},
        {{0, 0, 0}, {kNaN, kNaN, kNaN}},
        {{0, 2, 0}, {0, 1, 0}},
        {{-1, 1}, {-kInf, kInf}},
        {{4}, {1}},
        {{}, {}},
    };
    for (const NormalizeCase& c : cases) {
        const std::vector<T> result = normalizeToUnitSum(vectorOf<T>(c.in));
        ASSERT_EQ(result.size(), c.out.size());
        for (std::size_t k = 0; k < result.size(); ++k) EXPECT_TRUE(sameValue(result[k], static_cast<T>(c.out[k])));
    }
}

// The sum runs from the first element to the last in T: in single precision
// 1e8 + 1 is 1e8, so the order of the elements shows.
TEST(NormalizeToUnitSum, SumsInTheElementTypeInOrder)
{
    const std::vector<float> a = normalizeToUnitSum(std::vector<float>{1e8f, 1.0f, -1e8f});
    EXPECT_EQ(a, (std::vector<float>{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                                     -std::numeric_limits<float>::infinity()}));
    const std::vector<float> b = normalizeToUnitSum(std::vector<float>{1e8f, -1e8f, 1.0f});
    EXPECT_EQ(b, (std::vector<float>{1e8f, -1e8f, 1.0f}));
    const std::vector<double> c = normalizeToUnitSum(std::vector<double>{1e8, 1.0, -1e8});
    EXPECT_EQ(c, (std::vector<double>{1e8, 1.0, -1e8}));
}

} // namespace
} // namespace zezirodatree
