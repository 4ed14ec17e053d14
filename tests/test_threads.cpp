// One squaring on several worker threads: after every squaring the digits and the error are those
// of the one-thread run, bit for bit, for every number of workers and on every vector path.
#include <gtest/gtest.h>

#include <sched.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "balance_report.h"
#include "common.h"
#include "digit_base.h"
#include "double_bits.h"
#include "modsquare.h"
#include "tables_guard.h"
#include "tarvic.h"
#include "vector_paths.h"
#include "workers.h"

namespace {

const int worker_counts[] = {2, 3, 4, 7, 8};

struct threads_case {
    int q;
    int squarings;
};

void PrintTo(const threads_case& t, std::ostream* os) { *os << "q " << t.q; }

// Below the smallest n that splits (2^14), the smallest (2^15) and 2^16 with both digit sizes
// (8n + 1 and 16n - 1), b = 0 (q = 2^19 at n = 2^16), the golden 1257787 (n = 2^17), n = 2^19
// (where the load stores past the caches on several workers, not on one), and n = 2^20, 2^21
// (the first of the column order, once, short enough for the race checks) and 2^22.
const threads_case cases[] = {
    {131073, 10}, {262145, 10}, {524287, 10},  {524289, 8},   {1048575, 8},  {524288, 8},
    {1257787, 4}, {6291457, 2}, {12582913, 2}, {25165825, 1}, {50331649, 2},
};

class Threads : public OnVectorPath<std::tuple<threads_case, vector_path>> {
protected:
    void TearDown() override
    {
        use_threads(1);
        OnVectorPath::TearDown();
    }
};

// Random balanced digits, or every digit at a limit: the largest outputs and the longest carries.
std::vector<double> start_digits(std::mt19937_64& rng, bool at_limits)
{
    std::vector<double> x(static_cast<size_t>(n));
    for (int j = 0; j < n; j++) {
        const double base = digit_base(j);
        if (at_limits) {
            x[size_t(j)] = (rng() & 1 ? 0.5 : -0.5) * base;
        } else {
            const int64_t limit = int64_t(base * 0.5);
            x[size_t(j)] = double(int64_t(rng() % uint64_t(2 * limit + 1)) - limit);
        }
    }
    return x;
}

void expect_same_on_workers(const std::vector<double>& start, int squarings)
{
    use_threads(1);
    std::vector<std::vector<double>> digits;
    std::vector<double> errors;
    std::vector<double> x = start;
    for (int step = 0; step < squarings; step++) {
        errors.push_back(tarvic_square_fast(x.data()));
        digits.push_back(x);
        x[0] = x[0] - 2.0;
    }
    for (const int workers : worker_counts) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        ASSERT_EQ(use_threads(workers), workers);
        std::vector<double> y = start;
        for (int step = 0; step < squarings; step++) {
            SCOPED_TRACE(testing::Message() << "squaring " << step + 1);
            const double err = tarvic_square_fast(y.data());
            ASSERT_EQ(bits_of(err), bits_of(errors[size_t(step)])) << err << " against " << errors[size_t(step)];
            ASSERT_TRUE(same_bits(y, digits[size_t(step)]));
            y[0] = y[0] - 2.0;
        }
    }
}

TEST_P(Threads, SameDigitsAndErrorAfterEverySquaringForEveryCount)
{
    const threads_case& t = std::get<0>(GetParam());
    const tables_guard tables(t.q);
    std::mt19937_64 rng(uint64_t(t.q));
    {
        SCOPED_TRACE("from random balanced digits");
        expect_same_on_workers(start_digits(rng, false), t.squarings);
    }
    {
        SCOPED_TRACE("from digits at their limits");
        expect_same_on_workers(start_digits(rng, true), t.squarings);
    }
}

// ---------------------------------------------------------------------------------------------
// The carry release and normalisation on several workers are FastFinish's cases of layouts that
// split (test_fast_square.cpp).

// The balance check on every count: a digit past its limit in any worker's range ends the
// program with the report, and only then. The death tests start a process of their own, in which
// the workers are started again.
class ThreadsCheckDeathTest : public OnVectorPath<std::tuple<int, vector_path>> {
protected:
    void SetUp() override
    {
        OnVectorPath::SetUp();
        if (!IsSkipped())
            tables = std::make_unique<tables_guard>(std::get<0>(GetParam()));
    }
    void TearDown() override
    {
        use_threads(1);
        tables.reset();
        OnVectorPath::TearDown();
    }
    std::unique_ptr<tables_guard> tables;
};

TEST_P(ThreadsCheckDeathTest, FindsADigitPastItsLimitInEveryRange)
{
    const std::string style = GTEST_FLAG_GET(death_test_style);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::vector<double> x(static_cast<size_t>(n));
    for (int j = 0; j < n; j++)
        x[size_t(j)] = (j & 1 ? 0.5 : -0.5) * digit_base(j);
    for (const int workers : {1, 3, 8}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        ASSERT_EQ(use_threads(workers), workers);
        check_balanced(x.data());
        for (const int at : {0, n / 3, n / 2 + 1, nm}) {
            SCOPED_TRACE(testing::Message() << "digit " << at);
            std::vector<double> y = x;
            y[size_t(at)] = y[size_t(at)] * 2.0 + 1.0;
            EXPECT_EXIT(check_balanced(y.data()), ::testing::ExitedWithCode(20),
                        ::testing::Matcher<const std::string&>(balance_report));
        }
    }
    GTEST_FLAG_SET(death_test_style, style);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ThreadsCheckDeathTest,
                         ::testing::Combine(::testing::Values(1257787), ::testing::Values(path_scalar)),
                         [](const ::testing::TestParamInfo<std::tuple<int, vector_path>>& test) {
                             return "q" + std::to_string(std::get<0>(test.param));
                         });

INSTANTIATE_TEST_SUITE_P(Exponents, Threads, ::testing::Combine(::testing::ValuesIn(cases), ::testing::ValuesIn(every_path)),
                         [](const ::testing::TestParamInfo<std::tuple<threads_case, vector_path>>& test) {
                             return "q" + std::to_string(std::get<0>(test.param).q) + "_" +
                                    vector_path_names[std::get<1>(test.param)];
                         });

}  // namespace

// -t 0: one worker a core of the process's affinity, never more than most_default_threads,
// for every number of cores the machine lets the test keep.
TEST(DefaultThreads, OneACoreUpToTheCap)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; cpu++)
        if (CPU_ISSET(cpu, &allowed))
            cpus.push_back(cpu);
    for (size_t k = 1; k <= cpus.size(); k++) {
        cpu_set_t some;
        CPU_ZERO(&some);
        for (size_t i = 0; i < k; i++)
            CPU_SET(cpus[i], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        const int expected = int(k) < most_default_threads ? int(k) : most_default_threads;
        EXPECT_EQ(default_threads(), expected) << k << " cores";
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof allowed, &allowed), 0);
}
