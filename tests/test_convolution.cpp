// The squaring pipeline against the exact integer cyclic self-convolution.
#include <gmp.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "tarvic.h"
#include "transform_tables.h"

namespace {

// Signals of 16-bit signed integers: |s| <= 2^15 - 1, so every output is below n 2^30 <= 2^50.
const int32_t limit = (1 << 15) - 1;

// Every output of the linear self-convolution by one big-integer square. Slot j of X = P - Q
// holds s[j] in 64 bits; each coefficient of X^2 lies below 2^50 in magnitude, so adding 2^63
// to every slot leaves each in [0, 2^64), to be read off as one 64-bit word.
std::vector<int64_t> linear_square_by_gmp(const std::vector<int32_t>& s)
{
    const size_t len = s.size();
    std::vector<uint64_t> positive(len), negative(len);
    for (size_t j = 0; j < len; j++) {
        positive[j] = s[j] > 0 ? uint64_t(s[j]) : 0;
        negative[j] = s[j] < 0 ? uint64_t(-int64_t(s[j])) : 0;
    }
    const uint64_t half = uint64_t(1) << 63;
    const std::vector<uint64_t> offsets(2 * len, half);
    mpz_t x, y;
    mpz_inits(x, y, nullptr);
    mpz_import(x, len, -1, sizeof(uint64_t), 0, 0, positive.data());
    mpz_import(y, len, -1, sizeof(uint64_t), 0, 0, negative.data());
    mpz_sub(x, x, y);
    mpz_mul(x, x, x);
    mpz_import(y, 2 * len, -1, sizeof(uint64_t), 0, 0, offsets.data());
    mpz_add(x, x, y);
    std::vector<uint64_t> words(2 * len, 0);
    size_t count = 0;
    mpz_export(words.data(), &count, -1, sizeof(uint64_t), 0, 0, x);
    mpz_clears(x, y, nullptr);
    std::vector<int64_t> c(2 * len);
    for (size_t m = 0; m < 2 * len; m++)
        c[m] = int64_t(words[m] - half);
    return c;
}

// Folds the linear coefficients 0 ... 2n - 1 onto the cycle of length n.
std::vector<int64_t> cyclic_square_by_gmp(const std::vector<int32_t>& s)
{
    const size_t len = s.size();
    const std::vector<int64_t> c = linear_square_by_gmp(s);
    std::vector<int64_t> z(len);
    for (size_t m = 0; m < len; m++)
        z[m] = c[m] + c[m + len];
    return z;
}

// z[m] = sum over j of s[j] s[(m - j) mod n], term by term.
std::vector<int64_t> cyclic_square_by_sums(const std::vector<int32_t>& s)
{
    const size_t len = s.size();
    std::vector<int64_t> z(len, 0);
    for (size_t m = 0; m < len; m++)
        for (size_t j = 0; j < len; j++)
            z[m] += int64_t(s[j]) * s[(m + len - j) % len];
    return z;
}

enum class signal_kind { uniform, extremes, constant };
const char* const kind_names[] = {"uniform", "extremes", "constant"};

// Uniform digits; digits at the limit with random signs (the most energy at a flat spectrum);
// the limit everywhere (all the energy at frequency 0).
std::vector<int32_t> make_signal(signal_kind kind, int length)
{
    std::mt19937_64 rng(3 * length + int(kind));
    std::uniform_int_distribution<int32_t> uniform(-limit, limit);
    std::vector<int32_t> s(length, limit);
    for (int32_t& v : s) {
        if (kind == signal_kind::uniform)
            v = uniform(rng);
        else if (kind == signal_kind::extremes)
            v = (rng() & 1) ? limit : -limit;
    }
    return s;
}

}  // namespace

class Convolution : public testing::TestWithParam<int> {};

// squareg on the bit-reversed signal, read back through permute and rounded, is the exact
// cyclic self-convolution. The largest distance from the exact values is bounded by 4 ulps of
// the largest possible output n 2^30, that is n 2^-20, and by 1/64 at any length (measured:
// 1.9e-6 at n = 16, 6.1e-5 at n = 2^10, 1.1e-3 at n = 2^16, 4.4e-3 at n = 2^20).
TEST_P(Convolution, RoundedPipelineIsTheExactSquare)
{
    transform_tables tables(GetParam());
    const double bound = std::min(double(n) * 0x1p-20, 0x1p-6);
    // Past 2^16 only the signal with the largest errors runs, to keep the suite quick.
    std::vector<signal_kind> kinds = {signal_kind::extremes};
    if (n <= 1 << 16)
        kinds = {signal_kind::uniform, signal_kind::extremes, signal_kind::constant};
    for (signal_kind kind : kinds) {
        SCOPED_TRACE(kind_names[int(kind)]);
        const std::vector<int32_t> s = make_signal(kind, n);
        const std::vector<int64_t> z = cyclic_square_by_gmp(s);
        if (n <= 1 << 10) {
            ASSERT_EQ(z, cyclic_square_by_sums(s));
        }
        std::vector<double> a(n);
        for (int i = 0; i < n; i++)
            a[i] = s[permute[i]];
        squareg(a.data());
        int wrong = 0;
        double worst = 0;
        for (int i = 0; i < n; i++) {
            const double exact = double(z[permute[i]]);
            wrong += std::nearbyint(a[i]) != exact;
            worst = std::max(worst, std::fabs(a[i] - exact));
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_LE(worst, bound);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, Convolution, testing::ValuesIn(lengths(4, 1 << 20)),
                         length_name);
