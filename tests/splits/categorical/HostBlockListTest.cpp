// HostBlockList and the host-memory requests of the principal-component
// search: byte counts formed in 64 bits, requests beyond the host's 32-bit
// size refused with their true count, and every block given back. Leaks show
// in the sanitizer build.
#include "splits/categorical/ClassificationNominalSplitFinder.h"
#include "splits/categorical/HostBlockList.h"

#include "common/HostErrorCheck.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

namespace zt = zezirodatree;

namespace zt_test {
namespace {

const std::string kMemory = "ClassificationNominalSplitFinder:pca:MemoryLessThanXBytes";

class HostBlockListTest : public ::testing::Test {
protected:
    void TearDown() override { calvora::failMallocAfter(-1); }
};

TEST_F(HostBlockListTest, ByteCountsAreFormedIn64Bits)
{
    const std::uint64_t most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    struct Case {
        std::uint64_t count;
        std::uint64_t bytes;
    };
    const Case cases[] = {
        {0, 0},
        {3, 24},
        {23170ull * 23170, 23170ull * 23170 * 8}, // the largest K whose K·K·8 still fits 32 bits
        {23171ull * 23171, 4295161928ull},
        {1ull << 60, 1ull << 63 > most ? most : 1ull << 63},
        {4294967295ull * 4294967295ull, most},
    };
    for (const Case& c : cases) EXPECT_EQ(zt::detail::hostDoubleBytes(c.count), c.bytes) << c.count;
    EXPECT_LE(zt::detail::hostDoubleBytes(23170ull * 23170), zt::HostBlockList::kMaxBytes);
    EXPECT_GT(zt::detail::hostDoubleBytes(23171ull * 23171), zt::HostBlockList::kMaxBytes);
}

// Blocks are usable over their whole size and all are freed with the list.
TEST_F(HostBlockListTest, OwnsEveryBlockItObtains)
{
    zt::HostBlockList blocks;
    for (unsigned bytes : {1u, 24u, 4096u}) {
        void* b = blocks.allocate(bytes);
        ASSERT_NE(b, nullptr);
        std::memset(b, 0xab, bytes);
    }
    void* taken = zt::hostMalloc(16);
    ASSERT_NE(taken, nullptr);
    blocks.add(taken);
    EXPECT_EQ(blocks.size(), 4u);
}

// A count that the host's size type cannot express is refused without asking
// the host (its allocation budget stays untouched).
TEST_F(HostBlockListTest, OversizedRequestIsRefusedWithItsTrueCount)
{
    zt::HostBlockList blocks;
    calvora::failMallocAfter(1);
    EXPECT_EQ(blocks.allocate(zt::HostBlockList::kMaxBytes + 1), nullptr);
    EXPECT_TRUE(isTreeutilsError(hostErrorOf([&] { zt::detail::takeHostDoubles(blocks, 23171ull * 23171); }), kMemory,
                                 {intArg(4295161928)}));
    EXPECT_EQ(blocks.size(), 0u);
    EXPECT_NE(blocks.allocate(8), nullptr);
    EXPECT_EQ(blocks.size(), 1u);
}

// A host that runs dry raises the error with the count asked for; what was
// obtained before goes back with the list.
TEST_F(HostBlockListTest, FailedHostAllocationRaisesTheRequestedCount)
{
    calvora::failMallocAfter(2);
    zt::HostBlockList blocks;
    EXPECT_NE(zt::detail::takeHostDoubles(blocks, 9), nullptr);
    EXPECT_NE(zt::detail::takeHostDoubles(blocks, 3), nullptr);
    EXPECT_TRUE(isTreeutilsError(hostErrorOf([&] { zt::detail::takeHostDoubles(blocks, 10); }), kMemory, {intArg(80)}));
    EXPECT_EQ(blocks.size(), 2u);
}

} // namespace
} // namespace zt_test
