// The residue as an integer: its low 64 bits and its Jacobi symbol against GMP, the residue line
// of the program against the recurrence run in GMP, and the symbol the check relies on.
#include <gmp.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common.h"
#include "driver.h"
#include "program.h"
#include "recurrence.h"
#include "residue_value.h"
#include "tarvic.h"

// Exponents of every kind of layout: tiny ones with digits of no bits, both digit sizes, and
// multiples of n (64 = 8 * 8, 1024 = 128 * 8, 4096 = 512 * 8), where every digit has q / n bits.
static const int layout_exponents[] = {1, 2, 3, 4, 5, 6, 7, 8, 31, 61, 63, 64, 89, 127, 128, 521, 1024, 1279, 4096, 4423};

// Random digits within their limits, digit 0 down to 2 below its range, and the extremes.
TEST(Residue, LowBitsAndSymbolMatchGmp)
{
    std::mt19937_64 random(20261221);
    for (const int q : layout_exponents) {
        choose_signal_length(q);
        mpz_t modulus, value, shifted;
        mpz_inits(modulus, value, shifted, nullptr);
        mersenne(modulus, q);
        for (int trial = 0; trial < 40; trial++) {
            SCOPED_TRACE("q = " + std::to_string(q) + ", trial " + std::to_string(trial));
            std::vector<int32_t> digits(size_t(n), 0);
            for (int j = 0; j < n; j++) {
                const int32_t limit = digit_bound(q, j);
                const int32_t least = j == 0 ? -limit - 2 : -limit;
                switch (trial) {
                case 0: digits[size_t(j)] = limit; break;
                case 1: digits[size_t(j)] = least; break;
                case 2: digits[size_t(j)] = 0; break;
                default:
                    digits[size_t(j)] = int32_t(least + int64_t(random() % uint64_t(limit - least + 1)));
                }
            }
            ASSERT_TRUE(digits_in_limits(digits.data(), q));
            std::vector<double> x(digits.begin(), digits.end());
            ASSERT_TRUE(residue_value(value, x.data(), q));
            EXPECT_EQ(residue_low_bits(digits.data(), q), mpz_getlimbn(value, 0));
            mpz_sub_ui(shifted, value, 2);
            EXPECT_EQ(residue_symbol(digits.data(), q), mpz_jacobi(shifted, modulus));
        }
        mpz_clears(modulus, value, shifted, nullptr);
    }
}

// A digit beyond the limits of its size is refused, at each end.
TEST(Residue, DigitsBeyondTheirLimits)
{
    for (const int q : layout_exponents) {
        choose_signal_length(q);
        for (const int j : {0, 1, n / 2, n - 1}) {
            SCOPED_TRACE("q = " + std::to_string(q) + ", digit " + std::to_string(j));
            std::vector<int32_t> digits(size_t(n), 0);
            const int32_t limit = digit_bound(q, j);
            digits[size_t(j)] = j == 0 && limit < 4 ? 5 : limit + 1;
            EXPECT_FALSE(digits_in_limits(digits.data(), q));
            digits[size_t(j)] = j == 0 ? -limit - 3 : -limit - 1;
            EXPECT_FALSE(digits_in_limits(digits.data(), q));
        }
    }
}

struct residue_case {
    int q;
    bool prime;
};

class ResidueLine : public testing::TestWithParam<residue_case> {};

// The program's residue line is what GMP's own run of the recurrence gives.
TEST_P(ResidueLine, MatchesTheRecurrenceInGmp)
{
    const int q = GetParam().q;
    const program_run run = run_program({TARVIC_PROGRAM, "-r", std::to_string(q), "QUIET"});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    char residue[40];
    snprintf(residue, sizeof residue, "residue: %016llx\n", recurrence_low_bits(q));
    const std::string verdict = "2^" + std::to_string(q) + "-1 " + (GetParam().prime ? "Prime\n" : "Not prime\n");
    EXPECT_EQ(run.out.substr(0, verdict.size()), verdict);
    EXPECT_EQ(run.out.substr(run.out.rfind('\n', run.out.size() - 2) + 1), residue);
}

static const residue_case residue_cases[] = {
    {2, true},     {3, true},     {4, false},    {5, true},      {7, true},     {11, false},  {29, false},
    {31, true},    {37, false},   {61, true},    {64, false},    {67, false},   {97, false},  {127, true},
    {128, false},  {256, false},  {521, true},   {523, false},   {1024, false}, {1277, false}, {1279, true},
    {2048, false}, {2203, true},  {2207, false}, {3217, true},   {4096, false}, {4421, false}, {4423, true},
    {8191, false}, {9689, true},  {9697, false}, {10007, false}, {11213, true},
};

INSTANTIATE_TEST_SUITE_P(Exponents, ResidueLine, testing::ValuesIn(residue_cases),
                         [](const testing::TestParamInfo<residue_case>& test) {
                             return "q" + std::to_string(test.param.q);
                         });

// What the check relies on: for an odd prime q, (s(i) - 2 | 2^q - 1) = -1 at every step i >= 1,
// whether 2^q - 1 is prime or not.
TEST(FaultCheck, SymbolOfEveryResidueForPrimeExponents)
{
    mpz_t modulus, s, shifted;
    mpz_inits(modulus, s, shifted, nullptr);
    std::vector<int> exponents;
    for (int q = 3; q <= 400; q += 2)
        if (exponent_is_prime(q))
            exponents.push_back(q);
    exponents.insert(exponents.end(), {1277, 1279, 2203, 2281, 3217});
    for (const int q : exponents) {
        SCOPED_TRACE("q = " + std::to_string(q));
        mersenne(modulus, q);
        mpz_set_ui(s, 4);
        for (int i = 1; i <= q - 2; i++) {
            mpz_mul(s, s, s);
            mpz_sub_ui(s, s, 2);
            mpz_mod(s, s, modulus);
            mpz_sub_ui(shifted, s, 2);
            ASSERT_EQ(mpz_jacobi(shifted, modulus), -1) << "i = " << i;
        }
    }
    mpz_clears(modulus, s, shifted, nullptr);
}

// For odd composite q it fails (2^q - 1 shares factors with s(i) - 2, or the symbol is +1), so
// the check passes every residue there.
TEST(FaultCheck, CompositeExponentsAreNotChecked)
{
    for (const int q : {4, 9, 15, 21, 25, 27, 33, 35, 1024, 4095}) {
        SCOPED_TRACE("q = " + std::to_string(q));
        EXPECT_FALSE(exponent_is_prime(q));
        choose_signal_length(q);
        std::vector<int32_t> digits(size_t(n), 1);
        EXPECT_TRUE(residue_is_sound(digits.data(), q, 5));
    }
    for (const int q : {2, 3, 5, 7, 11, 13, 8191, 1073741789})
        EXPECT_TRUE(exponent_is_prime(q)) << q;
    for (const int q : {0, 1, 1073741823})
        EXPECT_FALSE(exponent_is_prime(q)) << q;
    // Some step of a composite q has a symbol other than -1: the property is that of primes.
    mpz_t modulus, s, shifted;
    mpz_inits(modulus, s, shifted, nullptr);
    for (const int q : {9, 15, 21, 25}) {
        mersenne(modulus, q);
        mpz_set_ui(s, 4);
        bool other = false;
        for (int i = 1; i <= q - 2; i++) {
            mpz_mul(s, s, s);
            mpz_sub_ui(s, s, 2);
            mpz_mod(s, s, modulus);
            mpz_sub_ui(shifted, s, 2);
            other = other || mpz_jacobi(shifted, modulus) != -1;
        }
        EXPECT_TRUE(other) << "q = " << q;
    }
    mpz_clears(modulus, s, shifted, nullptr);
}

// The symbol on a thread of its own: the same as residue_symbol, or symbol_stopped at once when
// the stop flag is up, the thread left to finish alone (n = 2^17, where the symbol takes a while).
TEST(ResidueSymbol, UnlessStopped)
{
    const int q = 1257787;
    choose_signal_length(q);
    std::vector<int32_t> digits(size_t(n), 0);
    std::mt19937 random(20);
    for (int j = 0; j < n; j++) {
        const int32_t limit = digit_bound(q, j);
        digits[size_t(j)] = int32_t(random() % uint32_t(2 * limit + 1)) - limit;
    }
    volatile sig_atomic_t stop = 0;
    const int symbol = residue_symbol(digits.data(), q);
    EXPECT_EQ(residue_symbol_unless_stopped(digits.data(), q, &stop), symbol);
    stop = SIGTERM;
    EXPECT_EQ(residue_symbol_unless_stopped(digits.data(), q, &stop), symbol_stopped);
}
