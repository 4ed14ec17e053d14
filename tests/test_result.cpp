// The end of a test, from a state built by hand: the verdict or the line of -i N, the time line,
// the residue line of -r, and the status that tells whether the state file holds them.
#include <gtest/gtest.h>

#include <string>

#include "driver.h"
#include "tarvic.h"

struct result_case {
    const char* what;
    int q;
    bool zero;       // the good digits all 0, else s(0) = 4 as start_good_state leaves them
    int iteration;   // of the good state
    int iterations;  // -i N, 0 for none
    bool residue;    // -r
    bool unsaved;    // the last save failed
    const char* out;  // before the time line, then after it
    const char* after;
    int status;
};

static void PrintTo(const result_case& one, std::ostream* os) { *os << one.what; }

class Result : public testing::TestWithParam<result_case> {};

TEST_P(Result, LinesAndStatus)
{
    const result_case& one = GetParam();
    test_state state = start_good_state(one.q, nullptr);
    if (one.zero)
        state.good.digits[0] = 0;
    state.good.iteration = one.iteration;
    state.good.seconds = 1.5;
    state.unsaved = one.unsaved;
    command_options options;
    options.iterations_wanted = one.iterations;
    options.show_residue = one.residue;
    testing::internal::CaptureStdout();
    const int status = report_result(&state, &options);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(one.out) + "time  : 1.500000 s\n" + one.after);
    EXPECT_EQ(status, one.status);
    release_good_state(&state);
}

static const result_case result_cases[] = {
    {"Prime", 127, true, 125, 0, false, false, "2^127-1 Prime\n", "", 0},
    {"NotPrime", 127, false, 125, 0, true, false, "2^127-1 Not prime\n", "residue: 0000000000000004\n", 0},
    // 2^2 - 1 = 3 is prime without a squaring, s(0) = 4 left as it is: 4 modulo 3.
    {"TwoIsPrime", 2, false, 0, 0, true, false, "2^2-1 Prime\n", "residue: 0000000000000001\n", 0},
    {"Interim", 127, false, 50, 50, true, false, "2^127-1: 50 of 125 iterations done\n",
     "residue: 0000000000000004\n", 0},
    // The verdict is out, the state file does not hold it.
    {"Unsaved", 127, true, 125, 0, false, true, "2^127-1 Prime\n", "", status_not_saved},
};

INSTANTIATE_TEST_SUITE_P(States, Result, testing::ValuesIn(result_cases),
                         [](const testing::TestParamInfo<result_case>& test) { return std::string(test.param.what); });
