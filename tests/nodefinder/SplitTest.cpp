/*
 * These tests check how the two split classes sort one value to the left, to the right or to
 * neither, and how they print. Both classes are run for float and double through an empty typed
 * fixture, so the tests share only constants. A numeric split is driven from a table of cut, flip
 * and value, a nominal one from level lists passed as a count and a pointer. The lists stay in
 * vectors that outlive the split reading them.
 */
#include "nodefinder/NominalSplit.h"
#include "nodefinder/NumericSplit.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace {

using zezirodatree::NominalSplit;
using zezirodatree::NumericSplit;
using zezirodatree::Split;

template <class T> class SplitTest : public ::testing::Test {
};
using ElementTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SplitTest, ElementTypes);

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// kNeither expects both left() and right() to be false.
enum Side { kLeft, kRight, kNeither };

TYPED_TEST(SplitTest, NumericSplitSidesByCutAndFlip)
{
    using T = TypeParam;
    struct Case {
        double cut, flip, x;
        Side side;
        // Kept apart from side, because a value equal to the cut goes neither way yet is not
        // missing.
        bool missing;
    };
    // With cut 2.5, flip 1 sends 1.0 left and 3.0 right, flip -1 swaps them, and flip 0 or a NaN
    // cut sends nothing anywhere.
    const Case cases[] = {
        {2.5, 1, 1.0, kLeft, false},
        {2.5, 1, 3.0, kRight, false},
        {2.5, 1, 2.5, kNeither, false},
        {2.5, -1, 3.0, kLeft, false},
        {2.5, -1, 1.0, kRight, false},
        {2.5, -1, 2.5, kNeither, false},
        {2.5, 0, 1.0, kNeither, false},
        {2.5, 0, 3.0, kNeither, false},
        {kNaN, 1, 1.0, kNeither, false},
        {kNaN, -1, 1.0, kNeither, false},
        {2.5, 1, kNaN, kNeither, true},
        {2.5, -1, kNaN, kNeither, true},
        // Infinities are values, not missing.
        {2.5, 1, kInf, kRight, false},
        {2.5, 1, -kInf, kLeft, false},
        {2.5, -1, kInf, kLeft, false},
    };
    for (const Case& c : cases) {
        // Held by a base pointer, so the calls below go through the Split interface.
        std::unique_ptr<Split<T>> split(new NumericSplit<T>(static_cast<T>(c.cut), c.flip));
        const T x = static_cast<T>(c.x);
        SCOPED_TRACE(::testing::Message() << "cut " << c.cut << " flip " << c.flip << " x " << c.x);
        EXPECT_EQ(split->left(x), c.side == kLeft);
        EXPECT_EQ(split->right(x), c.side == kRight);
        EXPECT_EQ(split->missing(x), c.missing);
    }
}

TYPED_TEST(SplitTest, NominalSplitFindsOnlyListedLevels)
{
    using T = TypeParam;
    const std::vector<T> left = {1, 3};
    const std::vector<T> right = {2};
    const NominalSplit<T> split(2, left.data(), 1, right.data());
    EXPECT_TRUE(split.left(3));
    EXPECT_TRUE(split.left(1));
    EXPECT_FALSE(split.right(3));
    EXPECT_TRUE(split.right(2));
    EXPECT_FALSE(split.left(2));
    EXPECT_FALSE(split.missing(1));
    // 2 is absent from the left list but present in the right one; a level is missing only when
    // both lists lack it.
    EXPECT_FALSE(split.missing(2));
    EXPECT_TRUE(split.missing(4));
    EXPECT_TRUE(split.missing(2.5));
    EXPECT_TRUE(split.missing(static_cast<T>(kNaN)));
    EXPECT_FALSE(split.left(static_cast<T>(kNaN)));
    EXPECT_FALSE(split.right(static_cast<T>(kNaN)));
}

TYPED_TEST(SplitTest, NominalSplitEdgeLists)
{
    using T = TypeParam;
    const std::vector<T> right = {-1, 0};
    const NominalSplit<T> noLeft(0, nullptr, 2, right.data());
    // The empty side has a null pointer, so its count of 0 must keep the search from reading it.
    for (T x : {T(-1), T(0), T(5), T(-7)}) EXPECT_FALSE(noLeft.left(x)) << x;
    // Equality is exact: -0 and +0 are the same level.
    EXPECT_TRUE(noLeft.right(T(-0.0)));
    EXPECT_FALSE(noLeft.missing(T(-0.0)));

    // Every member of a longer list is found by the bisection, nothing between.
    const std::vector<T> many = {-5, -2, 0, 1, 4, 8, 9, 100, 1000};
    const NominalSplit<T> split(static_cast<unsigned>(many.size()), many.data(), 0, nullptr);
    for (std::size_t i = 0; i < many.size(); ++i) {
        EXPECT_TRUE(split.left(many[i])) << many[i];
        // Adding 0.5 lands between neighbours, such as 0.5 between 0 and 1, or past the end at
        // 1000.5.
        EXPECT_FALSE(split.left(many[i] + T(0.5))) << many[i] + T(0.5);
    }
    EXPECT_FALSE(split.left(T(-6)));
    EXPECT_FALSE(split.right(T(4)));
    EXPECT_TRUE(split.missing(T(2000)));
}

TYPED_TEST(SplitTest, PrintTexts)
{
    using T = TypeParam;
    const std::vector<T> left = {1, 2};
    const std::vector<T> right = {3};
    std::string numeric, nominal, emptyLists;
    {
        calvora::OutputCapture capture;
        NumericSplit<T>(T(0.5), -1).print();
        numeric = capture.text();
    }
    {
        calvora::OutputCapture capture;
        NominalSplit<T>(2, left.data(), 1, right.data()).print();
        nominal = capture.text();
    }
    {
        calvora::OutputCapture capture;
        NominalSplit<T>(0, nullptr, 0, nullptr).print();
        emptyLists = capture.text();
    }
    EXPECT_EQ(numeric, "CutPoint=0.5   Flip=-1");
    EXPECT_EQ(nominal, "Left: 1 2   Right: 3");
    // Each level brings its own leading space, so empty lists leave just the two labels and the
    // three-space gap.
    EXPECT_EQ(emptyLists, "Left:   Right:");
}

} // namespace
