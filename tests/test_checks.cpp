// The balance check after every squaring and the zero test of the verdict.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "balance_report.h"
#include "modsquare.h"
#include "tables_guard.h"
#include "tarvic.h"

namespace {

struct digits_case {
    int q;
    std::vector<double> x;
};

void PrintTo(const digits_case& t, std::ostream* os)
{
    *os << "q " << t.q << " digits";
    for (const double v : t.x)
        *os << " " << v;
}

// q = 31: limits 128, 128, 128, 64. q = 7: 2, 2, 2, 1. q = 3: 1, 1, 1, 0.5.
// q = 8 (n divides q): every limit 2.
const digits_case balanced[] = {
    {31, {128, 0, 0, 64}}, {31, {-128, 0, 0, -64}}, {31, {0, 128, 0, 0}}, {31, {127, -128, 128, -63}},
    {7, {2, 2, 2, 1}},     {7, {-2, -2, -2, -1}},   {3, {1, -1, 1, 0}},   {3, {0, 0, 0, 0.5}},
    {8, {2, -2, 2, -2}},   {31, {0, 0, 0, -0.0}},
};

const digits_case unbalanced[] = {
    {31, {129, 0, 0, 0}}, {31, {0, 0, -129, 0}},     {31, {0, 0, 0, 65}},  {31, {0, 0, 0, -64.5}},
    {31, {128.5, 0, 0, 0}}, {31, {0, 0, 0, NAN}},    {31, {0, INFINITY, 0, 0}}, {7, {0, 0, 0, 2}},
    {3, {0, 0, 0, 1}},    {8, {3, 0, 0, 0}},         {8, {0, 0, 0, -3}},
};

class Balanced : public ::testing::TestWithParam<digits_case> {};

TEST_P(Balanced, Passes)
{
    const tables_guard tables(GetParam().q);
    EXPECT_TRUE(is_balanced(GetParam().x.data()));
    check_balanced(GetParam().x.data());  // and returns
}

INSTANTIATE_TEST_SUITE_P(Digits, Balanced, ::testing::ValuesIn(balanced));

class Unbalanced : public ::testing::TestWithParam<digits_case> {};

TEST_P(Unbalanced, FailsThePredicate)
{
    const tables_guard tables(GetParam().q);
    EXPECT_FALSE(is_balanced(GetParam().x.data()));
}

INSTANTIATE_TEST_SUITE_P(Digits, Unbalanced, ::testing::ValuesIn(unbalanced));

class UnbalancedDeathTest : public ::testing::TestWithParam<digits_case> {};

TEST_P(UnbalancedDeathTest, EndsTheProgramWithTheReport)
{
    const tables_guard tables(GetParam().q);
    EXPECT_EXIT(check_balanced(GetParam().x.data()), ::testing::ExitedWithCode(20),
                ::testing::Matcher<const std::string&>(balance_report));
}

INSTANTIATE_TEST_SUITE_P(Digits, UnbalancedDeathTest, ::testing::ValuesIn(unbalanced));

// Output still pending on the standard output goes out before the report.
TEST(BalanceDeathTest, WritesPendingOutputFirst)
{
    const tables_guard tables(31);
    const double x[] = {0, 0, 0, 65};
    char path[] = "/tmp/tarvic_balance_XXXXXX";
    close(mkstemp(path));
    EXPECT_EXIT(
        {
            // Both streams into one file; the standard output fully buffered.
            if (freopen(path, "w", stdout) == nullptr || dup2(fileno(stdout), 2) < 0)
                _exit(1);
            setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
            printf("a partial line");
            check_balanced(x);
        },
        ::testing::ExitedWithCode(20), "");
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    unlink(path);
    EXPECT_EQ(text.str(), std::string("a partial line") + balance_report);
}

struct zero_case {
    std::vector<double> x;
    int zero;
};

void PrintTo(const zero_case& t, std::ostream* os)
{
    *os << "digits";
    for (const double v : t.x)
        *os << " " << v;
}

// A digit counts as zero when floor(x + 0.5) is 0, that is for -0.5 <= x < 0.5.
const zero_case zeros[] = {
    {{0, 0, 0, 0}, 1},
    {{-0.0, 0, 0, 0}, 1},
    {{0.4, -0.5, 0, 0}, 1},
    {{-1, 0, 0, 0}, 0},
    {{-1, -1, -1, -1}, 0},
    {{-1.4999999999999998, 0, 0, 0}, 0},
    {{0.5, 0, 0, 0}, 0},
    {{-1.5, 0, 0, 0}, 0},
    {{1, 0, 0, 0}, 0},
    {{0, 0, 0, -2}, 0},
    // The sum with 0.5 rounds to 1.0.
    {{0.49999999999999994, 0, 0, 0}, 0},
    {{-0.5000000000000001, 0, 0, 0}, 0},
    // q = 7 after the last squaring and the subtraction of 2: zero modulo 127, not all
    // zero digits; the driver normalises it first.
    {{-4, 1, 0, 0}, 0},
    {{0, 0, 0, 1e-300}, 1},
    {{0, 0, 0, NAN}, 0},
};

class ZeroTest : public ::testing::TestWithParam<zero_case> {};

TEST_P(ZeroTest, ReadsEveryDigit)
{
    const tables_guard tables(31);
    EXPECT_EQ(iszero(GetParam().x.data()), GetParam().zero);
}

INSTANTIATE_TEST_SUITE_P(Digits, ZeroTest, ::testing::ValuesIn(zeros));

TEST(ZeroTest, NormalisedZeroResidueOfQ7)
{
    const tables_guard tables(7);
    double x[] = {-4, 1, 0, 0};
    patch(x);
    EXPECT_EQ(iszero(x), 1);
}

}  // namespace
