#include "engine/sortRowNumbers.h"

#include "common/SplitMix64.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <numeric>

namespace zezirodatree {
namespace {

// Lists short and long, of rows spread over few or all bytes, with runs that
// share high bytes and rows that share low ones: each comes out as
// std::sort has it, whichever list ends up holding the storage.
TEST(SortRowNumbers, AscendsAsAComparisonSortDoes)
{
    struct Case {
        std::size_t n;
        unsigned bound; // rows below it; 0: any unsigned
        unsigned step;  // rows multiplied by it, so that low bytes repeat
    };
    const Case cases[] = {{0, 10, 1},    {1, 10, 1},          {511, 1000, 1},    {512, 1000, 1},
                          {513, 256, 1}, {5000, 1u << 16, 1}, {5000, 4096, 256}, {70000, 1u << 24, 1},
                          {70000, 0, 1}, {70000, 300, 65536}, {4096, 1, 1}};
    zt_test::SplitMix64 random(26);
    for (const Case& c : cases) {
        RowList rows(c.n);
        for (unsigned& r : rows)
            r = static_cast<unsigned>(c.bound == 0 ? random.next() : random.below(c.bound)) * c.step;
        RowList expected(rows);
        std::sort(expected.begin(), expected.end());
        RowList buffer(3, 7u);
        sortRowNumbers(rows, buffer);
        EXPECT_EQ(rows, expected) << "n=" << c.n << " bound=" << c.bound << " step=" << c.step;
    }
}

TEST(SortRowNumbers, KeepsAnAscendingListAndReversesADescendingOne)
{
    RowList up(100000);
    std::iota(up.begin(), up.end(), 5u);
    RowList down(up.rbegin(), up.rend());
    RowList buffer;
    RowList sorted(up);
    sortRowNumbers(sorted, buffer);
    EXPECT_EQ(sorted, up);
    sortRowNumbers(down, buffer);
    EXPECT_EQ(down, up);
}

} // namespace
} // namespace zezirodatree
