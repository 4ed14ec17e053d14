// Faults injected between calls of the squaring loop: the check against hardware faults finds
// them, the run goes back to the last residue that passed, and ends with the right verdict.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "driver.h"
#include "recurrence.h"
#include "residue_value.h"
#include "run_guard.h"
#include "tarvic.h"

struct fault_case {
    int q, good_at;  // the iteration at which the last check passed before the fault
};

static void PrintTo(const fault_case& one, std::ostream* os) { *os << "q = " << one.q << ", fault after " << one.good_at; }

class FaultInjection : public testing::TestWithParam<fault_case> {};

// The symbol of the residue that x stands for, after `steps` more steps of the recurrence in GMP.
static int symbol_after(const double* x, int q, int steps)
{
    mpz_t modulus, s;
    mpz_inits(modulus, s, nullptr);
    mersenne(modulus, q);
    EXPECT_TRUE(residue_value(s, x, q));
    recurrence_steps(s, modulus, q, steps);
    mpz_sub_ui(s, s, 2);
    const int symbol = mpz_jacobi(s, modulus);
    mpz_clears(modulus, s, nullptr);
    return symbol;
}

// Changes the lowest bit of the first digit from 1 up for which the recurrence, `steps` steps on,
// reaches a symbol of +1, so that the check must see the fault (half the changes would slip by).
static int flip_a_digit(double* x, int q, int steps)
{
    for (int j = 1; j < n; j++) {
        const double was = x[j];
        x[j] = was + (was < digit_bound(q, j) ? 1.0 : -1.0);
        if (symbol_after(x, q, steps) == 1)
            return j;
        x[j] = was;
    }
    ADD_FAILURE() << "no digit gives a symbol of +1";
    return -1;
}

static void expect_right_result(const run_guard& run, int q)
{
    EXPECT_EQ(run.loop.iteration, q - 2);
    EXPECT_EQ(run.state.good.iteration, q - 2);
    EXPECT_EQ(residue_low_bits(run.state.good.digits, q), recurrence_low_bits(q));
}

// A digit changed just before a check: caught there, and x is the residue before the change.
TEST_P(FaultInjection, CaughtAtTheNextCheck)
{
    const int q = GetParam().q, k = GetParam().good_at;
    run_guard run(q);
    ASSERT_EQ(run_test(&run.loop, run.x, k, true), -1);
    const std::vector<double> sound(run.x, run.x + n);
    ASSERT_GT(flip_a_digit(run.x, q, 0), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_test(&run.loop, run.x, k, true), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tarvic: the residue of iteration " + std::to_string(k) +
                  " failed the check against hardware faults; going back to iteration " + std::to_string(k) + "\n");
    EXPECT_EQ(memcmp(run.x, sound.data(), sizeof(double) * size_t(n)), 0);
    ASSERT_EQ(run_test(&run.loop, run.x, q - 2, true), -1);
    expect_right_result(run, q);
}

// A digit changed mid-run, then squared on to the end: the check before the verdict finds it,
// the squarings from the last good residue are done again, and the verdict is right.
TEST_P(FaultInjection, CaughtBeforeTheVerdict)
{
    const int q = GetParam().q, k = GetParam().good_at;
    run_guard run(q);
    ASSERT_EQ(run_test(&run.loop, run.x, k, true), -1);
    ASSERT_GT(flip_a_digit(run.x, q, q - 2 - k), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_test(&run.loop, run.x, q - 2, true), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tarvic: the residue of iteration " + std::to_string(q - 2) +
                  " failed the check against hardware faults; going back to iteration " + std::to_string(k) + "\n");
    expect_right_result(run, q);
}

// The same fault in the residue and in the good state: the second failure at the same point
// ends the run with status 20.
TEST_P(FaultInjection, SecondFailureEndsTheRun)
{
    const int q = GetParam().q, k = GetParam().good_at;
    run_guard run(q);
    ASSERT_EQ(run_test(&run.loop, run.x, k, true), -1);
    const int j = flip_a_digit(run.x, q, 0);
    ASSERT_GT(j, 0);
    run.state.good.digits[j] = int32_t(run.x[j]);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_test(&run.loop, run.x, k, true), status_failed_check);
    const std::string at = std::to_string(k);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tarvic: the residue of iteration " + at +
                  " failed the check against hardware faults; going back to iteration " + at + "\n" +
                  "tarvic: the residue of iteration " + at + " failed the check again after going back to iteration " +
                  at + ": the processor or memory is not reliable\n");
}

// A fault that comes back: the good residue itself carries a change that passes at its own
// iteration and fails at the last. Going back to it and squaring again fails again, which ends the
// run instead of going back for ever.
TEST_P(FaultInjection, FaultThatComesBackEndsTheRun)
{
    const int q = GetParam().q, k = GetParam().good_at;
    run_guard run(q);
    ASSERT_EQ(run_test(&run.loop, run.x, k, true), -1);
    int j = 1;
    for (; j < n; j++) {
        const double was = run.x[j];
        run.x[j] = was + (was < digit_bound(q, j) ? 1.0 : -1.0);
        if (symbol_after(run.x, q, 0) == -1 && symbol_after(run.x, q, q - 2 - k) == 1)
            break;
        run.x[j] = was;
    }
    ASSERT_LT(j, n) << "no digit passes now and fails at the end";
    run.state.good.digits[j] = int32_t(run.x[j]);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_test(&run.loop, run.x, q - 2, true), status_failed_check);
    const std::string last = std::to_string(q - 2), back = std::to_string(k);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tarvic: the residue of iteration " + last +
                  " failed the check against hardware faults; going back to iteration " + back + "\n" +
                  "tarvic: the residue of iteration " + last +
                  " failed the check again after going back to iteration " + back +
                  ": the processor or memory is not reliable\n");
}

// Both digit sizes at n = 64, 128 and 512, prime and composite 2^q - 1.
static const fault_case fault_cases[] = {{521, 250}, {1277, 1}, {1279, 600}, {4423, 2000}, {4421, 4418}};

INSTANTIATE_TEST_SUITE_P(Exponents, FaultInjection, testing::ValuesIn(fault_cases),
                         [](const testing::TestParamInfo<fault_case>& test) {
                             return "q" + std::to_string(test.param.q) + "_at" + std::to_string(test.param.good_at);
                         });
