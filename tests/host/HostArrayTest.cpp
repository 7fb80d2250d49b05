/*
 * Compares the live array count before and after a HostArray's scope: its array goes at scope end
 * or during unwinding, but outlives the scope after release().
 */
#include "host/HostArray.h"

#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using zezirodatree::HostArray;

TEST(HostArray, DestroysTheArrayUnlessReleased)
{
    const std::size_t before = calvora::liveArrayCount();
    {
        HostArray kept(qzCreateDoubleScalar(1.0));
        EXPECT_EQ(calvora::liveArrayCount(), before + 1);
    }
    EXPECT_EQ(calvora::liveArrayCount(), before);

    // The scalar in cell 0 has no wrapper, so the count returns to before only if it goes with its
    // matrix.
    EXPECT_THROW(
        {
            HostArray onTheWayOut(qzCreateCellMatrix(1, 1));
            qzSetCell(onTheWayOut.get(), 0, qzCreateDoubleScalar(2.0));
            throw std::runtime_error("failed");
        },
        std::runtime_error);
    EXPECT_EQ(calvora::liveArrayCount(), before);

    qzArray* handedOver = nullptr;
    {
        HostArray a(qzCreateDoubleScalar(3.0));
        handedOver = a.release();
    }
    // Fatal on failure, since the lines below read and destroy the array.
    ASSERT_EQ(calvora::liveArrayCount(), before + 1);
    EXPECT_EQ(qzGetScalar(handedOver), 3.0);
    qzDestroyArray(handedOver);
    EXPECT_EQ(calvora::liveArrayCount(), before);
}

} // namespace
