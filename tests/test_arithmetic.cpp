// The build keeps every product and sum rounded on its own.
#include <gtest/gtest.h>

TEST(Arithmetic, ProductsAreNotFusedIntoSums)
{
    volatile double a = 1.0 + 0x1p-30;
    volatile double b = 1.0 - 0x1p-30;
    EXPECT_EQ(a * b - 1.0, 0.0);
}
