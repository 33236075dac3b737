#include "platform/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

// Zeroed buffers small and large, plain and for tables (a large table on a
// huge-page boundary, so that the system can lend it huge pages): every byte
// zero, every byte writable, on a cache line, released.
TEST(Memory, AllocateZeroedGivesZeroedWritableBuffersOfEverySize) {
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const struct {
        void* (*allocate)(size_t);
        void (*release)(void*, size_t);
        bool table;
    } kinds[] = {{platform::allocateZeroed, platform::freeZeroed, false},
                 {platform::allocateTable, platform::freeTable, true}};
    for (const auto& kind : kinds) {
        for (size_t size : {size_t(0), size_t(1), size_t(24), size_t(4096), size_t(2) << 20, (size_t(6) << 20) + 1}) {
            auto* p = static_cast<uint8_t*>(kind.allocate(size));
            ASSERT_NE(p, nullptr) << size;
            EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % platform::kLineBytes, 0u) << size;
            if (kind.table && size >= kHugePage) EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % kHugePage, 0u) << size;
            for (size_t i = 0; i < size; i++) ASSERT_EQ(p[i], 0) << size << " at " << i;
            if (size > 0) std::memset(p, 0xA5, size);
            if (size > 0) EXPECT_EQ(p[size - 1], 0xA5) << size;
            kind.release(p, size);
        }
        kind.release(nullptr, 1 << 22);
    }
}
