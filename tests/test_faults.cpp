// Faults from outside the arithmetic: names the C library also declares, bad words, failing output.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tarvic.h"

// With <cmath>, glibc declares a template iszero(T) that tests its argument against 0: for a
// non-const array it would win over ours and call every residue nonzero.
TEST(Faults, ZeroTestIsOursWhereTheMathHeaderIsIncluded)
{
    n = 4;
    nm = 3;
    std::vector<double> x(4, 0.0);
    EXPECT_EQ(iszero(x.data()), 1);
    x[2] = 1.0;
    EXPECT_EQ(iszero(x.data()), 0);
}
