// The memory of a test that the set-up line announces: the blocks that the set-up then allocates.
#include <gtest/gtest.h>

#include "common.h"
#include "modsquare.h"
#include "tarvic.h"

class SetupMemory : public testing::TestWithParam<int> {};

// Across the lengths where the twiddle runs start (n = 64) and the tiles widen (n = 2^17); the
// release gives every byte back.
TEST_P(SetupMemory, IsWhatTheResidueAndTablesAllocate)
{
    const int q = GetParam();
    const size_t before = allocated_bytes;
    choose_signal_length(q);
    const size_t announced = setup_bytes();
    SCOPED_TRACE(testing::Message() << "q = " << q << ", n = " << n);
    void* x = allocate(size_t(n), sizeof(double), "the residue");
    setup_tables(q);
    EXPECT_EQ(allocated_bytes - before, announced);
    release_tables();
    release_block(x);
    EXPECT_EQ(allocated_bytes, before);
}

INSTANTIATE_TEST_SUITE_P(Exponents, SetupMemory, testing::Values(3, 61, 127, 257, 521, 1279, 9941, 86243, 1257787, 2976221));

// The largest length, where the figure is worked out by hand: 60 n - 128 bytes, and the buffer
// of the column pass, a row of 256 doubles for each of the n / P = 64 rows: 128 KiB.
TEST(SetupMemoryLargest, IsWorkedOutWithoutAllocating)
{
    choose_signal_length(1073741789);
    EXPECT_EQ(n, 1 << 26);
    EXPECT_EQ(setup_bytes(), size_t(60) * (size_t(1) << 26) - 128 + (size_t(1) << 17));
}
