// The report of the time between two clock readings, in both of its forms.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "tarvic.h"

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
