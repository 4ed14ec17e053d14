// The program runs end to end on a small prime exponent.
#include <gtest/gtest.h>

#include "program.h"

TEST(Program, SmallPrimeExponent)
{
    const program_run run = run_program({TARVIC_PROGRAM, "31", "QUIET"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(0, 13), "2^31-1 Prime\n");
    EXPECT_EQ(run.err, "");
}
