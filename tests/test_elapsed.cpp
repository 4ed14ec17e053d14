// The report of the time between two clock readings, in both of its forms, and the readings that fail.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "driver.h"
#include "program.h"
#include "tarvic.h"
#include "tools.h"

struct elapsed_case {
    clock_reading earlier, later;
    double seconds;  // exactly as returned
    const char* line;
};

static const elapsed_case elapsed_cases[] = {
    {{5, 250000}, {5, 250000}, 0.0, "time  : 0.000000 s\n"},
    // The later microsecond word below the earlier one: a borrow from the seconds.
    {{100, 900000}, {102, 100000}, 1.2, "time  : 1.200000 s\n"},
    {{7, 0}, {7, 1}, 0.000001, "time  : 0.000001 s\n"},
    {{0, 0}, {59, 999999}, 59.999999, "time  : 59.999999 s\n"},
    // Exactly one minute keeps the short form; a microsecond more takes the long one.
    {{0, 0}, {60, 0}, 60.0, "time  : 60.000000 s\n"},
    {{0, 0}, {60, 1}, 60.000001, "time  : 1 mn 0 s\n"},
    {{40, 500000}, {100, 500001}, 60.000001, "time  : 1 mn 0 s\n"},
    // The fraction of the last second is dropped, not rounded.
    {{10, 0}, {71, 900000}, 61.9, "time  : 1 mn 1 s\n"},
    {{0, 0}, {119, 999999}, 119.999999, "time  : 1 mn 59 s\n"},
    // No hours.
    {{0, 0}, {3600, 0}, 3600.0, "time  : 60 mn 0 s\n"},
    // 2^32 microseconds and more: a 32-bit count would wrap to a few seconds.
    {{0, 0}, {4294, 967295}, 4294.967295, "time  : 71 mn 34 s\n"},
    {{0, 0}, {4294, 967296}, 4294.967296, "time  : 71 mn 34 s\n"},
    {{1000, 0}, {19000, 0}, 18000.0, "time  : 300 mn 0 s\n"},
    {{123, 456789}, {86523, 456789}, 86400.0, "time  : 1440 mn 0 s\n"},
    // A later reading before the earlier one, as after a clock set back: no time.
    {{200, 0}, {100, 0}, 0.0, "time  : 0.000000 s\n"},
    {{100, 500000}, {100, 400000}, 0.0, "time  : 0.000000 s\n"},
    {{4294967295u, 999999}, {0, 0}, 0.0, "time  : 0.000000 s\n"},
};

static void PrintTo(const elapsed_case& one, std::ostream* os)
{
    *os << one.earlier.seconds << " s " << one.earlier.microseconds << " us to " << one.later.seconds << " s "
        << one.later.microseconds << " us";
}

class Elapsed : public testing::TestWithParam<elapsed_case> {};

TEST_P(Elapsed, PrintsOneLineAndReturnsSeconds)
{
    const elapsed_case& one = GetParam();
    testing::internal::CaptureStdout();
    const double s = elapsed_seconds(&one.earlier, &one.later);
    print_time(s);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, one.line);
    EXPECT_EQ(s, one.seconds);
}

INSTANTIATE_TEST_SUITE_P(Readings, Elapsed, testing::ValuesIn(elapsed_cases));

// The clock is monotonic: a later reading is never before an earlier one.
TEST(Elapsed, TimerReadsForward)
{
    clock_reading first = {0, 0};
    clock_reading second = {0, 0};
    ASSERT_EQ(timer(&first), 0);
    ASSERT_EQ(timer(&second), 0);
    EXPECT_LT(first.microseconds, 1000000u);
    EXPECT_LT(second.microseconds, 1000000u);
    EXPECT_TRUE(second.seconds > first.seconds ||
                (second.seconds == first.seconds && second.microseconds >= first.microseconds));
}

// A reading: timer's result and what it filled in (left as it was where it failed).
struct clock_step {
    int result;
    clock_reading reading;
    double seconds;  // what the watch counts after it
};

struct stopwatch_case {
    const char* what;
    std::vector<clock_step> steps;
};

static void PrintTo(const stopwatch_case& one, std::ostream* os) { *os << one.what; }

class Stopwatch : public testing::TestWithParam<stopwatch_case> {};

// A failed reading is no time at all, whatever the reading holds: never garbage, never a stop.
TEST_P(Stopwatch, FailedReadingsCountNoTime)
{
    stopwatch watch = {};
    for (const clock_step& step : GetParam().steps) {
        SCOPED_TRACE(step.reading.seconds);
        EXPECT_EQ(stopwatch_reading(&watch, step.result, &step.reading), step.seconds);
    }
}

static const stopwatch_case stopwatch_cases[] = {
    {"EveryReadingWorks", {{0, {5, 250000}, 0.0}, {0, {6, 500000}, 1.25}, {0, {100, 250000}, 95.0}}},
    // Where the first fails, the count starts at the first that works; the seconds of the boot
    // before it are not the run's.
    {"FirstFails", {{-1, {0, 0}, 0.0}, {-1, {77, 7}, 0.0}, {0, {3000, 0}, 0.0}, {0, {3002, 500000}, 2.5}}},
    // A failure in the middle holds the count where it was, and the next that works goes on.
    {"OneInTheMiddleFails", {{0, {10, 0}, 0.0}, {0, {13, 0}, 3.0}, {-1, {4000000000u, 0}, 3.0},
                             {-1, {13, 0}, 3.0}, {0, {14, 0}, 4.0}}},
    {"EveryReadingFails", {{-1, {0, 0}, 0.0}, {-1, {1, 0}, 0.0}, {-1, {2, 0}, 0.0}}},
};

INSTANTIATE_TEST_SUITE_P(Readings, Stopwatch, testing::ValuesIn(stopwatch_cases),
                         [](const testing::TestParamInfo<stopwatch_case>& test) {
                             return std::string(test.param.what);
                         });

// A program whose clock cannot be read: one line says so, and the run ends as one with a clock,
// its verdict, residue and state file whole; only the time is 0.
TEST(Elapsed, RunWithoutAClock)
{
    const program_run whole = run_program({TARVIC_PROGRAM, "-r", "4423"});
    ASSERT_EQ(whole.status, 0);
    const std::string folder = make_scratch_folder();
    const std::string path = folder + "/s.state";
    const std::string told = "tarvic: cannot read the clock: Invalid argument; the run goes on, its time counting "
                             "only the readings that work\n";
    const std::vector<std::string> preload = {"/usr/bin/env", std::string("LD_PRELOAD=") + TARVIC_FAILING_CLOCK,
                                              "ASAN_OPTIONS=verify_asan_link_order=0", TARVIC_PROGRAM};
    for (const bool with_file : {false, true}) {
        SCOPED_TRACE(with_file ? "with a state file" : "without");
        std::vector<std::string> argv = preload;
        if (with_file)
            argv.insert(argv.end(), {"-c", path});
        argv.insert(argv.end(), {"-r", "4423"});
        const program_run run = run_program(argv);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, told);
        const size_t time = whole.out.find("time  : ");
        ASSERT_NE(time, std::string::npos);
        EXPECT_EQ(run.out, whole.out.substr(0, time) + "time  : 0.000000 s\n" +
                               whole.out.substr(whole.out.find('\n', time) + 1));
    }
    // The state says 4421 squarings in no time, and gives the verdict again.
    const std::string bytes = read_file(path);
    ASSERT_GE(bytes.size(), state_digits_at);
    uint32_t iteration = 0;
    double seconds = -1.0;
    memcpy(&iteration, &bytes[state_iteration_at], 4);
    memcpy(&seconds, &bytes[state_seconds_at], 8);
    EXPECT_EQ(iteration, 4421u);
    EXPECT_EQ(seconds, 0.0);
    remove_scratch_folder(folder);
}
