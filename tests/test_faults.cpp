// Faults from outside the arithmetic: every form of the first word, output that cannot be written,
// the largest exponent, and a name that the C library declares too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "program.h"
#include "tarvic.h"

struct word_case {
    std::string word;
    exponent_reading reading;
    int q;  // the exponent when the reading is ok
};

TEST(Faults, EveryFormOfTheFirstWord)
{
    const std::string many_nines(1000000, '9');
    const std::string many_zeros(1000000, '0');
    const std::vector<word_case> cases = {
        {"", exponent_bad, 0},
        {"   ", exponent_bad, 0},
        {" \t\n\v\f\r", exponent_bad, 0},
        {"+", exponent_bad, 0},
        {"-", exponent_bad, 0},
        {"+-31", exponent_bad, 0},
        {"-+31", exponent_bad, 0},
        {"++31", exponent_bad, 0},
        {"+ 31", exponent_bad, 0},
        {"0", exponent_bad, 0},
        {"-0", exponent_bad, 0},
        {"+000", exponent_bad, 0},
        {"-31", exponent_bad, 0},
        {"-" + many_nines, exponent_bad, 0},
        {"0031", exponent_ok, 31},
        {" \t\n\v\f\r+0031 x", exponent_ok, 31},
        {many_zeros + "31", exponent_ok, 31},
        {"1073741823", exponent_ok, 1073741823},  // 2^30 - 1, the largest
        {"01073741823", exponent_ok, 1073741823},
        {"1073741824", exponent_too_large, 0},  // 2^30
        {"2147483647", exponent_too_large, 0},
        {"2147483648", exponent_too_large, 0},
        {"4294967327", exponent_too_large, 0},  // 2^32 + 31 must not wrap to 31
        {"9223372036854775808", exponent_too_large, 0},
        {"18446744073709551647", exponent_too_large, 0},  // 2^64 + 31
        {"31" + many_zeros, exponent_too_large, 0},
        {many_nines, exponent_too_large, 0},
        {"\xff" "31", exponent_bad, 0},
        {"31\xff", exponent_ok, 31},
        {"\xc2\xa0" "31", exponent_bad, 0},                  // no-break space
        {"\xef\xbc\x93\xef\xbc\x91", exponent_bad, 0},      // full-width digits
        {"\xd9\xa3\xd9\xa1", exponent_bad, 0},              // Arabic-Indic digits
        {"3\xcc\x81", exponent_ok, 3},                      // 3 and a combining accent
    };
    for (const word_case& c : cases) {
        SCOPED_TRACE(c.word.size() > 40 ? c.word.substr(0, 40) + "..." : c.word);
        int q = -7;
        EXPECT_EQ(read_exponent(c.word.c_str(), &q), c.reading);
        EXPECT_EQ(q, c.reading == exponent_ok ? c.q : -7);
    }
}

TEST(Faults, LargestExponentHasTheLargestLength)
{
    choose_signal_length(1073741823);
    EXPECT_EQ(n, 1 << 26);
    EXPECT_EQ(nm, (1 << 26) - 1);
}

// The whole program on words that only its command line sees: refused with status 2 and a message.
TEST(Faults, ProgramRefusesWordsWithoutAnExponent)
{
    const std::vector<std::string> words = {"", "   ", "-", std::string(100000, '9'), "\xff" "31", "1073741824"};
    for (const std::string& word : words) {
        SCOPED_TRACE(word.substr(0, 20));
        const program_run run = run_program({TARVIC_PROGRAM, word});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.substr(0, 8), "tarvic: ");
    }
    const program_run zeros = run_program({TARVIC_PROGRAM, std::string(100000, '0') + "31", "QUIET"});
    EXPECT_EQ(zeros.status, 0);
    EXPECT_EQ(zeros.out.substr(0, 13), "2^31-1 Prime\n");
}

// Output that cannot be written changes neither the run nor its exit status.
TEST(Faults, OutputToAFullDevice)
{
    const program_run full = run_program({TARVIC_PROGRAM, "127"}, "/dev/full");
    EXPECT_EQ(full.status, 0);
    EXPECT_EQ(full.err, "");
    const program_run err_full = run_program({"/bin/sh", "-c", "exec \"$0\" '' 2>/dev/full", TARVIC_PROGRAM});
    EXPECT_EQ(err_full.status, 2);
    const program_run closed = run_program({"/bin/sh", "-c", "exec \"$0\" 127 >&-", TARVIC_PROGRAM});
    EXPECT_EQ(closed.status, 0);
    EXPECT_EQ(closed.err, "");
}

// A reader that has gone away: every write fails with a broken pipe, and the run still completes.
TEST(Faults, OutputToAClosedPipe)
{
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    // The program inherits the write end and opens it again as its standard output.
    const program_run run = run_program({TARVIC_PROGRAM, "127"}, "/proc/self/fd/" + std::to_string(ends[1]));
    close(ends[1]);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
}

// With <cmath>, glibc declares a template iszero(T) that tests its argument against 0: for a
// non-const array it would win over ours and call every residue nonzero.
TEST(Faults, ZeroTestIsOursWhereTheMathHeaderIsIncluded)
{
    n = 4;
    nm = 3;
    std::vector<double> x(4, 0.0);
    EXPECT_EQ(iszero(x.data()), 1);
    x[2] = 1.0;
    EXPECT_EQ(iszero(x.data()), 0);
}
