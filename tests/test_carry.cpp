// Rounding of the convolution outputs and the release of carries: exact cases, values that
// cannot be rounded, and the value modulo 2^q - 1 kept for every layout.
#include <gtest/gtest.h>
#include <gmp.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "double_bits.h"
#include "same_residue.h"
#include "tables_guard.h"
#include "tarvic.h"

namespace {

using digits4 = std::array<double, 4>;

struct release_case {
    digits4 in;
    digits4 out;
    double err;
};

// q = 31: digits 0 to 2 have base 256, digit 3 base 128.
const release_case releases[] = {
    {{3.3, 0, 0, 0}, {3, 0, 0, 0}, 0.0},
    {{-3.3, 0, 0, 0}, {-3, 0, 0, 0}, 0.0},
    {{3.7, 0, 0, 0}, {4, 0, 0, 0}, 0.2999999999999998},
    {{-3.7, 0, 0, 0}, {-4, 0, 0, 0}, 0.2999999999999998},
    // Halves round away from zero.
    {{2.5, 0, 0, 0}, {3, 0, 0, 0}, 0.5},
    {{-2.5, 0, 0, 0}, {-3, 0, 0, 0}, 0.5},
    // The largest double below 0.5: v + 0.5 rounds to 1.0.
    {{0.49999999999999994, 0, 0, 0}, {1, 0, 0, 0}, 0.5},
    {{-0.49999999999999994, 0, 0, 0}, {-1, 0, 0, 0}, 0.5},
    // Rounding down in magnitude never raises the maximum.
    {{300.2, 0, 0, 0}, {44, 1, 0, 0}, 0.0},
    {{-300.2, 0, 0, 0}, {-44, -1, 0, 0}, 0.0},
    // The carry out of digit 3 continues at digit 0.
    {{0, 0, 0, 129}, {1, 0, 0, 1}, 0.0},
    {{0, 0, 0, 70000}, {34, 2, 0, 112}, 0.0},
    {{0, 0, 0, -70000}, {-34, -2, 0, -112}, 0.0},
    // Integral but not balanced: digit 1 exceeds its base.
    {{1000000, 2000000, 3000000, 4000000}, {173, 316, 83, 101}, 0.0},
    // Each carry joins the next slot before that slot is rounded; the last one wraps.
    {{255.6, 255.6, 255.6, 127.6}, {1, 1, 1, 1}, 0.4000000000000057},
    {{10.3, -20.7, 30.5, -40.5}, {10, -21, 31, -41}, 0.5},
    {{-0.0, 0, 0, 0}, {0, 0, 0, 0}, 0.0},
    // An integral double below 2^53 is released exactly.
    {{0x1p53 - 2.0, 0, 0, 0}, {510, 254, 63, 0}, 0.0},
};

void PrintTo(const release_case& t, std::ostream* os)
{
    *os << "digits";
    for (const double v : t.in)
        *os << " " << v;
}

class ReleaseCase : public ::testing::TestWithParam<release_case> {};

TEST_P(ReleaseCase, RoundsAndCarriesExactly)
{
    const tables_guard tables(31);
    digits4 x = GetParam().in;
    const double err = addsignal(x.data());
    EXPECT_EQ(bits_of(err), bits_of(GetParam().err)) << err;
    EXPECT_TRUE(same_bits(x, GetParam().out));
}

INSTANTIATE_TEST_SUITE_P(Q31, ReleaseCase, ::testing::ValuesIn(releases));

// Values whose integer part rounding has lost (2^53 and above) or that are not numbers
// are not released: the error returned is +inf, which fails the driver's bound, and the
// call ends. An odd value between 2^52 and 2^53 rounds to even when 0.5 is added, which
// shows as an error of 1.
struct unroundable_case {
    double v;
    int slot;
    double err;
};

const unroundable_case unroundables[] = {
    {NAN, 0, INFINITY},          {NAN, 3, INFINITY},          {INFINITY, 0, INFINITY},
    {-INFINITY, 2, INFINITY},    {0x1p53, 1, INFINITY},       {-0x1p53, 3, INFINITY},
    {0x1p53 - 1.0, 0, INFINITY}, {1e300, 0, INFINITY},        {-1e300, 3, INFINITY},
    {DBL_MAX, 1, INFINITY},      {0x1p52 + 1.0, 0, 1.0},      {-(0x1p52 + 1.0), 3, 1.0},
};

class UnroundableValue : public ::testing::TestWithParam<unroundable_case> {};

TEST_P(UnroundableValue, FailsTheBoundAndEnds)
{
    const tables_guard tables(31);
    digits4 x = {1.25, -7.0, 100.0, 3.0};
    x[size_t(GetParam().slot)] = GetParam().v;
    const double err = addsignal(x.data());
    EXPECT_EQ(bits_of(err), bits_of(GetParam().err)) << err;
    EXPECT_FALSE(err < 0.5);
}

INSTANTIATE_TEST_SUITE_P(Q31, UnroundableValue, ::testing::ValuesIn(unroundables));

// Integral outputs with small exact noise: the digits are integral and stand for the
// sum of the rounded outputs modulo 2^q - 1, for either digit size, base 1 (q = 3) and
// exponents that n divides.
TEST(Release, KeepsTheValueModuloTheMersenneNumber)
{
    std::mt19937_64 random(31);
    for (const int q : {3, 4, 5, 6, 7, 8, 12, 31, 60, 64, 89, 127, 128, 521, 1279, 4096}) {
        const tables_guard tables(q);
        for (int round = 0; round < 20; round++) {
            SCOPED_TRACE(testing::Message() << "q " << q << " round " << round);
            std::vector<double> integers(static_cast<size_t>(n)), x(static_cast<size_t>(n));
            const int magnitude_bits = 1 + round * 2;  // up to 2^39
            for (int j = 0; j < n; j++) {
                const int64_t m = int64_t(random() >> (64 - magnitude_bits));
                integers[size_t(j)] = double(random() & 1 ? m : -m);
                // Noise of -1/8, 0 or 1/8 is exact at these magnitudes.
                x[size_t(j)] = integers[size_t(j)] + 0.125 * double(int(random() % 3) - 1);
            }
            const double err = addsignal(x.data());
            EXPECT_LE(err, 0.125);
            EXPECT_TRUE(same_residue(integers.data(), x.data(), q));
        }
    }
}

}  // namespace
