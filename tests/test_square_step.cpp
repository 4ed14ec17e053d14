// The weighted squaring step: listed sequences, the golden traces bit for bit, and every digit
// after each squaring against GMP modulo 2^q - 1.
#include <gtest/gtest.h>
#include <gmp.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "double_bits.h"
#include "residue_value.h"
#include "tables_guard.h"
#include "tarvic.h"

namespace {

// Starting from 4, each call squares and the driver's 2 is then taken from digit 0.
struct sequence_case {
    int q;
    std::vector<std::vector<double>> after;  // the digits after calls 1, 2, ...; empty rows are not checked
};

void PrintTo(const sequence_case& t, std::ostream* os) { *os << "q " << t.q; }

const sequence_case sequences[] = {
    {31, {{16, 0, 0, 0}, {-60, 1, 0, 0}, {4, -109, 1, 0}, {5, 76, 107, -44}, {-72, 94, -22, 40}}},
    {7, {{0, 0, 1, 0}, {-2, -2, 1, -1}, {1, -1, -1, -1}, {-2, 1, -1, 0}, {-2, 1, 0, 0}}},
    {89, {{}, {}, {772, 9, 0, 0, 0, 0, 0, 0}, {-1020, -331, 169, 0, 0, 0, 0, 0}}},
};

class Sequence : public ::testing::TestWithParam<sequence_case> {};

TEST_P(Sequence, FromFour)
{
    const sequence_case& t = GetParam();
    const tables_guard tables(t.q);
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    x[0] = 4.0;
    for (size_t call = 0; call < t.after.size(); call++) {
        SCOPED_TRACE(testing::Message() << "call " << call + 1);
        const double err = tarvic_square(x.data());
        EXPECT_LT(err, 0.01);
        // The digits the case lists for this call; an empty list checks none.
        const std::vector<double> listed(x.begin(), x.begin() + long(t.after[call].size()));
        EXPECT_TRUE(same_bits(listed, t.after[call]));
        x[0] = x[0] - 2.0;
    }
}

INSTANTIATE_TEST_SUITE_P(Exponents, Sequence, ::testing::ValuesIn(sequences));

struct square_case {
    int q;
    std::vector<double> in;
    std::vector<double> out;
    double err;
};

void PrintTo(const square_case& t, std::ostream* os) { *os << "q " << t.q; }

const square_case squares[] = {
    {31, {4, 0, 0, 0}, {16, 0, 0, 0}, 0.0},
    // 2^30 squared is 2^60 = 2^29 modulo 2^31 - 1: the wrap comes from the weights alone.
    {31, {0, 0, 0, 64}, {0, 0, 0, 32}, 0.0},
    {31, {0, 0, 0, 0}, {0, 0, 0, 0}, 0.0},
    {89, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, 0.0},
};

class SquareCase : public ::testing::TestWithParam<square_case> {};

TEST_P(SquareCase, GivesTheExactDigits)
{
    const square_case& t = GetParam();
    const tables_guard tables(t.q);
    std::vector<double> x = t.in;
    const double err = tarvic_square(x.data());
    EXPECT_EQ(bits_of(err), bits_of(t.err)) << err;
    EXPECT_TRUE(same_bits(x, t.out));
}

INSTANTIATE_TEST_SUITE_P(Digits, SquareCase, ::testing::ValuesIn(squares));

// Each line: the call number, the error returned and the digits after it, as IEEE bits in
// hex; then 2 is taken from digit 0 before the next call.
void check_trace(int q, const std::string& name)
{
    const tables_guard tables(q);
    const std::string path = std::string(TARVIC_TEST_DATA) + "/" + name;
    std::ifstream file(path);
    ASSERT_TRUE(file.good()) << path;
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    x[0] = 4.0;
    std::string line;
    int calls = 0;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        int call = 0;
        std::string hex;
        words >> call;
        ASSERT_EQ(call, ++calls);
        SCOPED_TRACE(testing::Message() << "call " << call);
        const double err = tarvic_square(x.data());
        words >> hex;
        EXPECT_EQ(bits_of(err), std::stoull(hex, nullptr, 16)) << err;
        for (int j = 0; j < n; j++) {
            ASSERT_TRUE(words >> hex);
            EXPECT_EQ(bits_of(x[size_t(j)]), std::stoull(hex, nullptr, 16)) << "digit " << j << ": " << x[size_t(j)];
        }
        EXPECT_FALSE(words >> hex);
        x[0] = x[0] - 2.0;
    }
    EXPECT_EQ(calls, 30);
}

TEST(Square, GoldenTraceQ127) { check_trace(127, "q127.trace"); }

// n divides 64: every digit 8 bits, unit weights.
TEST(Square, GoldenTraceQ64) { check_trace(64, "q64.trace"); }

// Where the squarings start: the recurrence from 4, random balanced digits, or every
// digit at plus or minus its limit. Each has its own bound on the error.
enum start_kind { from_four, random_digits, digits_at_limits };
const double error_bound[] = {0.01, 0.01, 0.25};

// The largest error seen at each n, for each kind of start.
std::map<int, double> largest_error[3];

// Prints the table of the largest errors per n and starts it afresh.
void print_largest_errors()
{
    for (const auto& [length, err] : largest_error[from_four])
        std::printf("n %6d  largest error: recurrence %.6g  random digits %.6g  digits at limits %.6g\n", length,
                    err, largest_error[random_digits][length], largest_error[digits_at_limits][length]);
    for (std::map<int, double>& largest : largest_error)
        largest.clear();
}

// A slot on either side of the digits that no call may write.
const double guard = -0x1.5555555555555p+77;

// Runs calls of tarvic_square on the digits in guarded[1 .. n], which stand for s,
// checking after each that the digits are balanced and stand for the exact square; with
// the recurrence, 2 is taken off after each call.
void check_squarings(int q, std::vector<double>& guarded, mpz_t s, int calls, start_kind kind)
{
    double* const x = guarded.data() + 1;
    mpz_t modulus, got;
    mpz_inits(modulus, got, nullptr);
    mersenne(modulus, q);
    for (int call = 1; call <= calls; call++) {
        SCOPED_TRACE(testing::Message() << "call " << call);
        const double err = tarvic_square(x);
        double& seen = largest_error[kind][n];
        seen = std::max(seen, err);
        EXPECT_LT(err, error_bound[kind]);
        ASSERT_EQ(bits_of(guarded.front()), bits_of(guard));
        ASSERT_EQ(bits_of(guarded.back()), bits_of(guard));
        mpz_mul(s, s, s);
        mpz_mod(s, s, modulus);
        ASSERT_TRUE(digits_balanced(x, q));
        ASSERT_TRUE(residue_value(got, x, q));
        ASSERT_EQ(mpz_cmp(got, s), 0);
        if (kind == from_four) {
            x[0] = x[0] - 2.0;
            mpz_sub_ui(s, s, 2);
            mpz_mod(s, s, modulus);
        }
    }
    mpz_clears(modulus, got, nullptr);
}

// The recurrence from 4 for 50 calls (q - 2 when fewer), then two squarings from random
// balanced digits, from every digit at plus its limit and from every digit at minus it.
void check_exponent(int q)
{
    SCOPED_TRACE(testing::Message() << "q " << q);
    const tables_guard tables(q);
    // The positions from the digit sizes add up to q and agree with their closed form.
    const std::vector<long> p = digit_positions(q);
    for (int j = 1; j < n; j++)
        ASSERT_EQ(p[size_t(j)], long(j) * q / n + (q % n != 0 ? 1 : 0)) << "digit " << j;
    ASSERT_EQ(p[size_t(n)], q);
    mpz_t s;
    mpz_init_set_ui(s, 4);
    std::vector<double> guarded(static_cast<size_t>(n) + 2, 0.0);
    guarded.front() = guard;
    guarded.back() = guard;
    double* const x = guarded.data() + 1;
    x[0] = 4.0;
    check_squarings(q, guarded, s, std::min(50, q - 2), from_four);

    std::mt19937_64 random(static_cast<uint64_t>(q));
    for (const int sign : {0, 1, -1}) {
        SCOPED_TRACE(testing::Message() << "start " << (sign == 0 ? "random" : sign > 0 ? "+limits" : "-limits"));
        for (int j = 0; j < n; j++) {
            const int64_t limit = int64_t(1) << (p[size_t(j) + 1] - p[size_t(j)]) >> 1;
            x[j] = double(sign == 0 ? int64_t(random() % uint64_t(2 * limit + 1)) - limit : sign * limit);
        }
        ASSERT_TRUE(residue_value(s, x, q));
        check_squarings(q, guarded, s, 2, sign == 0 ? random_digits : digits_at_limits);
    }
    mpz_clear(s);
}

TEST(SquareAgainstGmp, EveryExponentFrom3To400)
{
    for (int q = 3; q <= 400; q++)
        check_exponent(q);
    print_largest_errors();
}

// Both digit sizes, odd and even b, n dividing q (1024, 4096, 65536, 262144), and the
// exponents just below 32 n that give the widest digits (16 bits) and so the largest
// errors at each n, up to n = 2^15.
TEST(SquareAgainstGmp, LargerExponents)
{
    for (const int q : {521, 607, 1000, 1023, 1024, 1279, 2047, 2203, 2281, 3217, 4095, 4096, 4253, 4423, 8191, 9689,
                        9941, 11213, 16383, 19937, 21701, 23209, 32767, 44497, 65535, 65536, 86243, 110503, 131071,
                        132049, 216091, 262143, 262144, 300000, 524287})
        check_exponent(q);
    print_largest_errors();
}

}  // namespace
