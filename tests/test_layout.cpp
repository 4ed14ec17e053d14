// Digit layout and weights: bases, size classes and weights for listed exponents, and the class walk.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <set>
#include <vector>

#include "double_bits.h"
#include "driver.h"
#include "modsquare.h"
#include "residue_value.h"
#include "tables_guard.h"
#include "tarvic.h"

namespace {

struct layout_case {
    int q;
    int n;
    double low;
    int b;
    std::vector<int> wide;  // the digits with one bit more than q / n
};

std::vector<int> range(int first, int last)
{
    std::vector<int> r;
    for (int j = first; j <= last; j++)
        r.push_back(j);
    return r;
}

const layout_case layouts[] = {
    {31, 4, 128.0, 3, {0, 1, 2}},
    {61, 4, 32768.0, 1, {0}},
    {89, 8, 2048.0, 1, {0}},
    {127, 8, 32768.0, 7, range(0, 6)},
    {521, 64, 256.0, 9, {0, 7, 14, 21, 28, 35, 42, 49, 56}},
    {6, 4, 2.0, 2, {0, 1}},
    {3, 4, 1.0, 3, {0, 1, 2}},
    // n divides q: every digit holds q / n bits.
    {4, 4, 2.0, 0, {}},
    {8, 4, 4.0, 0, {}},
    {60, 4, 32768.0, 0, {}},
    {64, 8, 256.0, 0, {}},
    {120, 8, 32768.0, 0, {}},
    {128, 16, 256.0, 0, {}},
    {65536, 8192, 256.0, 0, {}},
};

void PrintTo(const layout_case& t, std::ostream* os) { *os << "q " << t.q; }

class LayoutOf : public ::testing::TestWithParam<layout_case> {};

TEST_P(LayoutOf, BasesAndSizeClasses)
{
    const layout_case& t = GetParam();
    const tables_guard tables(t.q);
    ASSERT_EQ(n, t.n);
    EXPECT_EQ(nm, t.n - 1);
    EXPECT_EQ(b, t.b);
    EXPECT_EQ(c, t.n - t.b);
    const double wide_base = t.b == 0 ? t.low : 2.0 * t.low;
    EXPECT_EQ(bits_of(low), bits_of(t.low));
    EXPECT_EQ(bits_of(high), bits_of(wide_base));
    EXPECT_EQ(bits_of(lowinv), bits_of(1.0 / t.low));
    EXPECT_EQ(bits_of(highinv), bits_of(1.0 / wide_base));

    // The base of every digit as the carry walks see it.
    const std::set<int> wide(t.wide.begin(), t.wide.end());
    int k = 0;
    for (int j = 0; j < n; j++) {
        SCOPED_TRACE(j);
        EXPECT_EQ(k, int((int64_t(j) * t.b) % t.n));
        const double base = digit_is_large(j, k) ? high : low;
        EXPECT_EQ(bits_of(base), bits_of(wide.count(j) ? wide_base : t.low));
        k = next_class(k);
    }
    const std::vector<long> p = digit_positions(t.q);
    EXPECT_EQ(p[size_t(n)], t.q);
}

// two_to_phi[j] = 2^(P_j - q j / n) up to the last bits of the library's exp and log.
TEST_P(LayoutOf, WeightsMatchDigitPositions)
{
    const layout_case& t = GetParam();
    const tables_guard tables(t.q);
    const std::vector<long> p = digit_positions(t.q);
    for (int j = 0; j < n; j++) {
        SCOPED_TRACE(j);
        // The closed form of the positions agrees with the sizes.
        const long closed = t.b == 0 ? long(j) * t.q / n : j == 0 ? 0 : long(j) * t.q / n + 1;
        EXPECT_EQ(p[size_t(j)], closed);
        const long double exponent = (long double)(p[size_t(j)] * n - long(j) * t.q) / (long double)n;
        const long double weight = exp2l(exponent);
        EXPECT_NEAR(double(two_to_phi[j] / weight - 1.0L), 0.0, 0x1p-51);
        EXPECT_NEAR(double(two_to_minusphi[j] * weight - 1.0L), 0.0, 0x1p-51);
        // Weights that are powers of two come out exactly.
        if (exponent == floorl(exponent)) {
            EXPECT_EQ(bits_of(two_to_phi[j]), bits_of(double(weight)));
            EXPECT_EQ(bits_of(two_to_minusphi[j]), bits_of(double(1.0L / weight)));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Exponents, LayoutOf, ::testing::ValuesIn(layouts),
                         [](const ::testing::TestParamInfo<layout_case>& test) {
                             return "q" + std::to_string(test.param.q);
                         });

TEST(Layout, EvenExponentsGiveWeightTwoWhereTheClassIsZero)
{
    const tables_guard tables(6);
    const double expected[] = {1.0, 0x1.6a09e667f3bcdp+0, 2.0, 0x1.6a09e667f3bcdp+0};
    for (int j = 0; j < n; j++)
        EXPECT_NEAR(two_to_phi[j], expected[j], 0x1p-51) << j;
    EXPECT_EQ(bits_of(two_to_phi[2]), bits_of(2.0));
    EXPECT_EQ(bits_of(two_to_minusphi[2]), bits_of(0.5));
}

// At n = 2^26 the product j * b passes 2^32; the running class index must still be
// (j * b) mod n, and the driver's digit sizes, which take the class index from j, must still
// be those of the walk. Only the scalars are set, so no table of that size is built.
TEST(Layout, ClassWalkAtTheLargestLengthPassesTwoToThe32)
{
    const int saved_n = n, saved_nm = nm, saved_b = b, saved_c = c;
    n = 1 << 26;
    nm = n - 1;
    for (const int bb : {n - 1, n - 3, n - (1 << 20)}) {
        SCOPED_TRACE(bb);
        b = bb;
        c = n - bb;
        const int q = 17 * n + bb;  // digits of 17 and 18 bits
        int k = 0;
        int wrong = 0;
        int large = 0;
        for (int j = 0; j < n; j++) {
            const int expected = int((uint64_t(j) * uint64_t(bb)) & uint64_t(nm));
            wrong += k != expected || digit_bits(q, j) != 17 + int(digit_is_large(j, k));
            large += digit_is_large(j, k);
            if (j == nm) {
                EXPECT_EQ(k, c);
            }
            k = next_class(k);
        }
        EXPECT_EQ(wrong, 0);
        // Digit 0 and b - 1 others are large.
        EXPECT_EQ(large, bb);
    }
    n = saved_n;
    nm = saved_nm;
    b = saved_b;
    c = saved_c;
}

}  // namespace
