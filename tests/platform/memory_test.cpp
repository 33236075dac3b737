#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Large enough for whole pages in the middle, never touched before the test.
alignas(4096) uint8_t gUntouched[1 << 20];
alignas(4096) uint8_t gTouched[1 << 20];
alignas(4096) uint8_t gSet[1 << 20];

TEST(Memory, UntouchedZerosTellsPagesNeverMadeFromPagesWritten) {
    EXPECT_TRUE(platform::untouchedZeros(gUntouched, sizeof gUntouched));
    // A write of zero still makes the page: the table is then read through.
    volatile uint8_t* p = gTouched;
    p[sizeof gTouched / 2] = 0;
    EXPECT_FALSE(platform::untouchedZeros(gTouched, sizeof gTouched));
    gSet[7] = 1;  // a non-zero byte in the first page
    EXPECT_FALSE(platform::untouchedZeros(gSet, sizeof gSet));
    // Less than a page: told by its bytes.
    EXPECT_TRUE(platform::untouchedZeros(gSet + 8, 100));
    EXPECT_FALSE(platform::untouchedZeros(gSet, 100));
}

} // namespace
