// Balanced normalisation: exact cases, the wrap-around carry and its class index, carries
// too large for 32 bits, and the value modulo 2^q - 1 kept.
#include <gtest/gtest.h>
#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "balance_report.h"
#include "digit_base.h"
#include "double_bits.h"
#include "same_residue.h"
#include "tables_guard.h"
#include "tarvic.h"

namespace {

struct patch_case {
    int q;
    std::vector<double> in;
    std::vector<double> out;
};

// q = 31: limits 128 for digits 0 to 2, 64 for digit 3. q = 7: limits 2, 2, 2, 1.
const patch_case patches[] = {
    // A digit equal to its limit becomes minus its limit with carry 1; minus the limit stays.
    {31, {128, 0, 0, 0}, {-128, 1, 0, 0}},
    {31, {-128, 0, 0, 0}, {-128, 0, 0, 0}},
    {31, {129, 0, 0, 0}, {-127, 1, 0, 0}},
    {31, {-129, 0, 0, 0}, {127, -1, 0, 0}},
    {31, {384, 0, 0, 0}, {-128, 2, 0, 0}},
    {31, {-384, 0, 0, 0}, {128, -2, 0, 0}},
    {31, {0, 0, 0, 64}, {1, 0, 0, -64}},
    {31, {0, 0, 0, -64}, {0, 0, 0, -64}},
    {31, {0, 0, 0, -65}, {-1, 0, 0, 63}},
    {31, {128, 128, 128, 64}, {-127, -127, -127, -63}},
    // The wrap-around carry goes around the ring to digit 3 again.
    {31, {129, 127, 127, 63}, {-126, -128, -128, -64}},
    {31, {-129, -128, -128, -65}, {126, 127, 127, 62}},
    {31, {300, 300, 300, 300}, {46, 45, 45, 45}},
    {31, {173, 316, 83, 101}, {-82, 61, 84, -27}},
    // The largest carries that fit: (2^31 - 2) * limit gives a carry of 2^30 - 1.
    {31, {0x1p38 - 256.0, 0, 0, 0}, {-128, 0, 0, 0}},
    {31, {-(0x1p38 - 256.0), 0, 0, 0}, {-128, 1, 0, 0}},
    {7, {2, 0, 0, 0}, {-2, 1, 0, 0}},
    {7, {-2, 0, 0, 0}, {-2, 0, 0, 0}},
    {7, {0, 0, 0, 1}, {1, 0, 0, -1}},
    // q = 3: digit 3 has no bits, so it passes everything on and ends at 0.
    {3, {0, 0, 0, 5}, {0, -1, 0, 0}},
    {3, {1, 1, 1, 0}, {0, 0, 0, 0}},
    // n divides q (q = 8, every base 4, limit 2): the last carry re-enters as 2^8 = 1.
    {8, {0, 0, 0, 2}, {1, 0, 0, -2}},
    {8, {2, 2, 2, 2}, {-1, -1, -1, -1}},
};

void PrintTo(const patch_case& t, std::ostream* os)
{
    *os << "q " << t.q << " digits";
    for (const double v : t.in)
        *os << " " << v;
}

class PatchCase : public ::testing::TestWithParam<patch_case> {};

TEST_P(PatchCase, BalancesExactly)
{
    const patch_case& t = GetParam();
    const tables_guard tables(t.q);
    ASSERT_EQ(size_t(n), t.in.size());
    std::vector<double> x = t.in;
    patch(x.data());
    EXPECT_TRUE(same_bits(x, t.out));
    EXPECT_TRUE(same_residue(t.in.data(), x.data(), t.q));
    EXPECT_TRUE(digits_balanced(x.data(), t.q));
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchCase, ::testing::ValuesIn(patches));

// The check of the tests below tells residues apart, and takes 2^q - 1 for 0: at q = 31 the
// digits of 8, 8, 8 and 7 bits all at their largest stand for 2^31 - 1.
TEST(SameResidue, EqualModuloTheMersenneNumberOnly)
{
    const tables_guard tables(31);
    const double zero[] = {0, 0, 0, 0}, one[] = {1, 0, 0, 0}, two[] = {2, 0, 0, 0};
    const double all_ones[] = {255, 255, 255, 127}, carried[] = {-255, 1, 0, 0}, half[] = {0.5, 0, 0, 0};
    EXPECT_TRUE(same_residue(zero, all_ones, 31));
    EXPECT_TRUE(same_residue(one, carried, 31));
    EXPECT_FALSE(same_residue(one, two, 31));
    EXPECT_FALSE(same_residue(zero, one, 31));
    EXPECT_FALSE(same_residue(half, half, 31));
}

// q = 521 (n = 64): digits 0, 7, ..., 56 are large (limit 256), the others small (limit
// 128). A carry out of digit 63 that travels past digit 7 must see digit 8 as small: its
// class index is 72 mod 64 = 8, and 72 unreduced would make it large.
TEST(Patch, WrapAroundCarryKeepsTheClassIndexReduced)
{
    const int q = 521;
    const tables_guard tables(q);
    ASSERT_EQ(n, 64);
    for (const double sign : {1.0, -1.0}) {
        SCOPED_TRACE(sign);
        // Negative: digits 0 to 8 at minus their limits take a carry of -1 each.
        // Positive: digits 0 to 8 one below their limits take a carry of 1 each.
        std::vector<double> x(64, 0.0), expected(64, 0.0);
        for (int j = 0; j <= 8; j++) {
            const double limit = j % 7 == 0 ? 256.0 : 128.0;
            x[size_t(j)] = sign < 0.0 ? -limit : limit - 1.0;
            expected[size_t(j)] = sign < 0.0 ? limit - 1.0 : -limit;
        }
        x[63] = sign < 0.0 ? -129.0 : 128.0;
        expected[63] = sign < 0.0 ? 127.0 : -128.0;
        expected[9] = sign;
        const std::vector<double> in = x;
        patch(x.data());
        EXPECT_TRUE(same_bits(x, expected));
        EXPECT_TRUE(digits_balanced(x.data(), q));
        EXPECT_TRUE(same_residue(in.data(), x.data(), q));
    }
}

// Random integral digits of every size up to 2^29 times the small base, so that every
// carry fits in 32 bits: balanced afterwards, with the same value, for both digit sizes,
// odd and even b, and n dividing q.
TEST(Patch, BalancesAndKeepsTheValueModuloTheMersenneNumber)
{
    std::mt19937_64 random(521);
    for (const int q : {3, 5, 6, 7, 8, 31, 64, 89, 127, 128, 521, 1000, 1279, 4096, 9941}) {
        const tables_guard tables(q);
        for (int round = 0; round < 20; round++) {
            SCOPED_TRACE(testing::Message() << "q " << q << " round " << round);
            std::vector<double> x(static_cast<size_t>(n));
            const int magnitude_bits = std::min(1 + round * 2, 29 + int(std::log2(low)));
            for (double& v : x) {
                const int64_t m = int64_t(random() >> (64 - magnitude_bits));
                v = double(random() & 1 ? m : -m);
            }
            // Digits at their limits, where the carry rule turns around.
            if (round == 0)
                for (int j = 0; j < n; j++)
                    x[size_t(j)] = std::floor(digit_base(j) * 0.5);
            const std::vector<double> in = x;
            patch(x.data());
            EXPECT_TRUE(digits_balanced(x.data(), q));
            EXPECT_TRUE(same_residue(in.data(), x.data(), q));
        }
    }
}

// A carry that would not fit in 32 bits is not taken: the digit keeps its value, the
// other digits are left alone, and the balance check ends the program.
const double oversized[] = {0x1p38 - 128.0, -(0x1p38 - 128.0), 1e300, -1e300, INFINITY, -INFINITY, NAN};

class PatchOversizedDeathTest : public ::testing::TestWithParam<double> {};

TEST_P(PatchOversizedDeathTest, KeepsTheDigitForTheBalanceCheck)
{
    const tables_guard tables(31);
    for (int j = 0; j < n; j++) {
        SCOPED_TRACE(j);
        std::vector<double> x = {5, -6, 7, -8};
        std::vector<double> expected = x;
        x[size_t(j)] = GetParam();
        expected[size_t(j)] = GetParam();
        patch(x.data());
        EXPECT_TRUE(same_bits(x, expected));
        EXPECT_EXIT(check_balanced(x.data()), ::testing::ExitedWithCode(20),
                    ::testing::Matcher<const std::string&>(balance_report));
    }
}

INSTANTIATE_TEST_SUITE_P(Values, PatchOversizedDeathTest, ::testing::ValuesIn(oversized));

}  // namespace
