// The cosine and sine tables and the bit-reversal permutation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tarvic.h"
#include "transform_tables.h"

namespace {

// Bit reversal of i over k bits, one bit at a time.
int reversed(int i, int k)
{
    int r = 0;
    for (int bit = 0; bit < k; bit++)
        r |= ((i >> bit) & 1) << (k - 1 - bit);
    return r;
}

}  // namespace

class Permutation : public testing::TestWithParam<int> {};

// Built on its own array, so that n = 2, below the transforms' domain, is covered too.
TEST_P(Permutation, IsBitReversalAndItsOwnInverse)
{
    n = GetParam();
    nm = n - 1;
    const int k = log2_of(n);
    permute = static_cast<int*>(malloc(size_t(n) * sizeof(int)));
    init_scramble_real();
    int wrong = 0;
    for (int i = 0; i < n; i++)
        wrong += permute[i] != reversed(i, k) || permute[permute[i]] != i;
    EXPECT_EQ(wrong, 0);

    // It depends on nothing but n: run again over scribbled entries, it gives the same.
    for (int i = 0; i < n; i++)
        permute[i] = -1 - i;
    init_scramble_real();
    wrong = 0;
    for (int i = 0; i < n; i++)
        wrong += permute[i] != reversed(i, k);
    EXPECT_EQ(wrong, 0);
    free(permute);
    permute = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Lengths, Permutation, testing::ValuesIn(lengths(2, 1 << 20)), length_name);

TEST(Permutation, SmallLengthsInFull)
{
    const std::vector<std::vector<int>> cases = {
        {0, 2, 1, 3},
        {0, 4, 2, 6, 1, 5, 3, 7},
        {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15},
    };
    for (const std::vector<int>& want : cases) {
        SCOPED_TRACE(want.size());
        transform_tables tables(int(want.size()));
        EXPECT_EQ(std::vector<int>(permute, permute + n), want);
    }
}

class Tables : public testing::TestWithParam<int> {};

// Each entry is the library's cosine and sine of its own angle (2 pi / n) * k, two roundings,
// with no symmetry and no entry forced to an exact value.
TEST_P(Tables, EveryEntryIsItsOwnLibraryCall)
{
    transform_tables tables(GetParam());
    const double step = 6.283185307179586 / double(n);
    const long double two_pi = 6.283185307179586476925286766559005768L;
    int wrong = 0;
    long double worst = 0;
    for (int k = 0; k < n; k++) {
        const double theta = step * double(k);
        wrong += bits_of(cn[k]) != bits_of(cos(theta)) || bits_of(sn[k]) != bits_of(sin(theta));
        const long double angle = two_pi * k / n;
        worst = std::max(worst, std::max(fabsl(cn[k] - cosl(angle)), fabsl(sn[k] - sinl(angle))));
    }
    EXPECT_EQ(wrong, 0);
    // The angles are 2 pi k / n but for the roundings of 2 pi, of the step and of the product:
    // together below 7e-16 for angles below 2 pi.
    EXPECT_LT(worst, 1e-15L);
    EXPECT_NE(cn[n / 4], 0.0);
    EXPECT_NE(sn[n / 2], 0.0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, Tables, testing::ValuesIn(lengths(4, 1 << 16)), length_name);

TEST(Tables, FourPoints)
{
    transform_tables tables(4);
    EXPECT_EQ(bits_of(cn[0]), bits_of(1.0));
    EXPECT_EQ(bits_of(sn[0]), bits_of(0.0));
    // cos and sin of the doubles nearest pi/2 and pi: tiny, and not zero.
    EXPECT_NE(cn[1], 0.0);
    EXPECT_LT(std::fabs(cn[1]), 1e-16);
    EXPECT_NE(sn[2], 0.0);
    EXPECT_LT(std::fabs(sn[2]), 2e-16);
}
