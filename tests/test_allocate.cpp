// Blocks from allocate: whole, aligned for large tables, and at different offsets in a page.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "common.h"

TEST(Allocate, LargeBlocksAreAlignedAndFallAtDifferentOffsetsInAPage)
{
    // The eight tables of a run at n = 2^16; the sanitizer build sees a block overrun.
    const size_t sizes[] = {8 << 16, 8 << 16, 4 << 16, 8 << 16, (8 << 16) - 128, 8 << 16, 8 << 16, 8 << 16};
    std::set<uintptr_t> offsets;
    void* blocks[8];
    for (int k = 0; k < 8; k++) {
        blocks[k] = allocate(sizes[k], 1, "a test block");
        memset(blocks[k], 0xff, sizes[k]);
        const uintptr_t at = reinterpret_cast<uintptr_t>(blocks[k]);
        EXPECT_EQ(at % 64, 0u) << "block " << k;
        offsets.insert(at % 4096);
    }
    EXPECT_EQ(offsets.size(), 8u);
    for (void* block : blocks)
        release_block(block);
}

TEST(Allocate, EveryBlockIsWholeAndAligned)
{
    // Sizes below and above the staggered blocks, and ones that are no power of two.
    const size_t sizes[] = {1, 32, 1023, 1024, 4096, 16383, 16384, 20000, 65408, 99999};
    for (int round = 0; round < 9; round++)
        for (const size_t bytes : sizes) {
            SCOPED_TRACE(testing::Message() << bytes << " bytes, round " << round);
            const size_t before = allocated_bytes;
            void* block = allocate(bytes, 1, "a test block");
            memset(block, 0xff, bytes);
            EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % (bytes >= 1024 ? 64 : 16), 0u);
            EXPECT_EQ(allocated_bytes, before + bytes);
            release_block(block);
            EXPECT_EQ(allocated_bytes, before);
        }
    release_block(nullptr);
}
