// The built program as a user runs it: what it writes, on which stream, and its exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include "program.h"

static const std::string usage =
    "Usage:  tarvic q [QUIET]\n"
    "       q=Mersenne exponent (>4)\n"
    "Try 'tarvic --help' for the options, which go before q.\n";

// Everything before the last line, which must be the time report in one of its two forms.
static std::string before_time_line(const std::string& out)
{
    const size_t end = out.size() >= 2 ? out.rfind('\n', out.size() - 2) : std::string::npos;
    const size_t start = end == std::string::npos ? 0 : end + 1;
    static const std::regex time_line("time  : ([0-9]+\\.[0-9]{6} s|[0-9]+ mn [0-9]+ s)\n");
    EXPECT_TRUE(std::regex_match(out.substr(start), time_line)) << "last line: " << out.substr(start);
    return out.substr(0, start);
}

static std::string golden(int q)
{
    return read_file(std::string(TARVIC_TEST_DATA) + "/q" + std::to_string(q) + ".stdout");
}

static size_t count_lines(const std::string& text)
{
    size_t lines = 0;
    for (const char ch : text)
        lines += ch == '\n';
    return lines;
}

TEST(ProgramCommandLine, NoArgumentWritesUsageOnly)
{
    const program_run run = run_program({TARVIC_PROGRAM});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, usage);
}

// No digits where the number must start, or a value below 1: the word, then the usage.
TEST(ProgramCommandLine, BadExponentNamesTheWordThenUsage)
{
    for (const char* word : {"abc", "", "-", "+", " ", "0", "+0", "000", " -5", "+-5", "0x1F", ".5", " -99999999999",
                             "31abc", "2e1"}) {
        for (const bool quiet : {false, true}) {
            SCOPED_TRACE(std::string("word \"") + word + (quiet ? "\" QUIET" : "\""));
            const program_run run = quiet ? run_program({TARVIC_PROGRAM, word, "QUIET"})
                                          : run_program({TARVIC_PROGRAM, word});
            EXPECT_EQ(run.status, 2);
            EXPECT_EQ(run.out, "");
            ASSERT_GE(run.err.size(), usage.size());
            const std::string first = run.err.substr(0, run.err.size() - usage.size());
            EXPECT_EQ(run.err.substr(first.size()), usage);
            EXPECT_EQ(count_lines(first), 1u);
            EXPECT_NE(first.find(std::string("\"") + word + "\""), std::string::npos) << first;
        }
    }
}

// Beyond the data model, and never wrapped into a small exponent (2^32 + 31 is not 31).
TEST(ProgramCommandLine, TooLargeExponentIsOneLine)
{
    for (const char* word : {"1073741824", "+1073741824", "2147483647", "2147483648", "4294967327",
                             "18446744073709551647", "99999999999999999999999999999"}) {
        SCOPED_TRACE(word);
        const program_run run = run_program({TARVIC_PROGRAM, word, "QUIET"});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(count_lines(run.err), 1u);
        EXPECT_EQ(run.err.back(), '\n');
        EXPECT_NE(run.err.find(word), std::string::npos) << run.err;
    }
}

// White space, one plus sign, digits: the same exponent as the digits alone.
TEST(ProgramCommandLine, ExponentWithBlanksAndSign)
{
    for (const char* word : {"31", " +31", "\t\n\v\f\r 31", "0031", "+0000000000000000000000031"}) {
        SCOPED_TRACE(std::string("word \"") + word + "\"");
        const program_run run = run_program({TARVIC_PROGRAM, word});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(before_time_line(run.out), golden(31));
        EXPECT_EQ(run.err, "");
    }
}

// Every line but the time, bit for bit as an independent implementation prints it.
TEST(ProgramOutput, MatchesGoldenRuns)
{
    for (const int q : {2, 31, 64, 127, 521, 1279}) {
        SCOPED_TRACE("q = " + std::to_string(q));
        const program_run run = run_program({TARVIC_PROGRAM, std::to_string(q)});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(before_time_line(run.out), golden(q));
        EXPECT_EQ(run.err, "");
    }
}

// On any number of threads, the same lines but the time as on one.
TEST(ProgramOutput, GoldenRunsOnThreads)
{
    for (const int q : {2, 31, 64, 127, 521, 1279}) {
        for (const char* threads : {"4", "0"}) {
            SCOPED_TRACE("q = " + std::to_string(q) + " on -t " + threads);
            const program_run run = run_program({TARVIC_PROGRAM, "-t", threads, std::to_string(q)});
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(before_time_line(run.out), golden(q));
            EXPECT_EQ(run.err, "");
        }
    }
}

// Those golden exponents square on one thread however many there are; 2^1257787 - 1 (n = 2^17)
// splits every stage. The first lines, as far as both runs get in two seconds, are the same.
TEST(ProgramOutput, SameLinesOnFourThreadsAsOnOne)
{
    std::string lines[2];
    const char* const counts[2] = {"1", "4"};
    for (int k = 0; k < 2; k++) {
        const program_run run =
            run_program({"/usr/bin/timeout", "-s", "INT", "2", TARVIC_PROGRAM, "-t", counts[k], "1257787"});
        EXPECT_EQ(run.status, 124) << run.err;
        lines[k] = run.out;
    }
    const size_t shorter = lines[0].size() < lines[1].size() ? lines[0].size() : lines[1].size();
    const std::string common = lines[0].substr(0, lines[0].rfind('\n', shorter - 1) + 1);
    EXPECT_GE(count_lines(common), 10u);
    EXPECT_EQ(lines[1].substr(0, common.size()), common);
}

// No squaring below 3, exactly one at 3; 2^2 - 1 = 3 is prime all the same.
TEST(ProgramOutput, SmallestExponents)
{
    const struct {
        const char* q;
        const char* out;
    } cases[] = {
        {"1", "2^1-1 Not prime\n"},
        {"2", "2^2-1 Prime\n"},
        {"3", "1 maxerr: 0.000000\n2^3-1 Prime\n"},
        {"4", "1 maxerr: 0.000000\n2 maxerr: 0.000000\n2^4-1 Not prime\n"},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string("q = ") + one.q);
        const program_run run = run_program({TARVIC_PROGRAM, one.q});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(before_time_line(run.out), one.out);
        EXPECT_EQ(run.err, "");
    }
}

// Any further word silences the per-iteration lines; its text is never looked at.
TEST(ProgramOutput, AnyFurtherWordIsQuiet)
{
    const std::vector<std::vector<std::string>> tails = {{"QUIET"}, {"quiet"}, {"0"}, {""}, {"-"}, {"QUIET", "extra"},
                                                         {"", "", ""}};
    const struct {
        const char* q;
        const char* verdict;
    } runs[] = {{"3", "2^3-1 Prime\n"}, {"31", "2^31-1 Prime\n"}, {"1277", "2^1277-1 Not prime\n"}};
    for (const auto& one : runs) {
        for (const std::vector<std::string>& tail : tails) {
            std::vector<std::string> argv = {TARVIC_PROGRAM, one.q};
            argv.insert(argv.end(), tail.begin(), tail.end());
            SCOPED_TRACE(std::string("q = ") + one.q + ", further words " + std::to_string(tail.size()) +
                         ", first \"" + tail[0] + "\"");
            const program_run run = run_program(argv);
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(before_time_line(run.out), one.verdict);
            EXPECT_EQ(run.err, "");
        }
    }
}

// The failed bound of a squaring: the iteration line is out, then the report, status 20.
// At q = 521 (n = 64) the transforms read the NaN tables; at n = 8 they would not.
TEST(ProgramFailure, ErrorBoundFailsWithReport)
{
    for (const char* quiet : {"", "QUIET"}) {
        SCOPED_TRACE(std::string("second word \"") + quiet + "\"");
        // The address sanitizer, in its build, lets the preloaded library come before it.
        std::vector<std::string> argv = {"/usr/bin/env", std::string("LD_PRELOAD=") + TARVIC_NAN_TRIGONOMETRY,
                                          "ASAN_OPTIONS=verify_asan_link_order=0", TARVIC_PROGRAM, "521"};
        if (*quiet != '\0')
            argv.push_back(quiet);
        const program_run run = run_program(argv);
        EXPECT_EQ(run.status, 20);
        EXPECT_EQ(run.out, *quiet != '\0' ? "" : "1 maxerr: inf\n");
        EXPECT_EQ(run.err, "Assertion (err<0.5) failed in file tarvic at line 626\n\nAbnormal program termination\n");
    }
}

// q = 1,000,000,007 needs two copies of its digits as integers (2^28 bytes each), then the residue
// and seven tables of 2^26 doubles, about 3.5 GiB in all: under a smaller address space the first
// block that does not fit is named with its size, status 1.
TEST(ProgramFailure, OutOfMemoryNamesTheTable)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than these limits";
#endif
    const struct {
        const char* kib;
        const char* what;
    } cases[] = {
        {"262144", "the saved residue (268435456 bytes)"},  // 256 MiB: not even the saved digits
        {"1048576", "the residue (536870912 bytes)"},       // 1 GiB: both copies of the digits, not x
        {"1572864", "the cosine table (536870912 bytes)"},  // 1.5 GiB: x, but not the next 512 MiB
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string("limit ") + one.kib + " KiB");
        // The processor-time limit ends the run, should the limit ever let it start.
        const program_run run = run_program({"/bin/sh", "-c", "ulimit -v $1 && ulimit -t 60 && exec \"$0\" 1000000007 QUIET",
                                             TARVIC_PROGRAM, one.kib});
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(count_lines(run.err), 1u);
        EXPECT_NE(run.err.find(one.what), std::string::npos) << run.err;
    }
}

struct verdict_case {
    int q;
    bool prime;
};

static void PrintTo(const verdict_case& one, std::ostream* os)
{
    *os << "q = " << one.q;
}

class ProgramVerdict : public testing::TestWithParam<verdict_case> {};

// Lines 1 to q - 2 in the exact format, every error far below the bound, then the verdict.
TEST_P(ProgramVerdict, LinesAndVerdict)
{
    const int q = GetParam().q;
    const program_run run = run_program({TARVIC_PROGRAM, std::to_string(q)});
    ASSERT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    const std::string out = before_time_line(run.out);
    size_t start = 0;
    for (long i = 1; i <= q - 2; i++) {
        const size_t end = out.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "missing line " << i;
        const std::string line = out.substr(start, end + 1 - start);
        const std::string label = std::to_string(i) + " maxerr: ";
        ASSERT_EQ(line.substr(0, label.size()), label);
        const double err = strtod(line.c_str() + label.size(), nullptr);
        char expected[64];
        snprintf(expected, sizeof expected, "%ld maxerr: %f\n", i, err);
        ASSERT_EQ(line, expected);
        ASSERT_LT(err, 1e-5) << "line " << i;
        start = end + 1;
    }
    EXPECT_EQ(out.substr(start), "2^" + std::to_string(q) + "-1 " + (GetParam().prime ? "Prime\n" : "Not prime\n"));
}

static const verdict_case verdict_cases[] = {
    // Known Mersenne prime exponents.
    {3, true}, {5, true}, {7, true}, {13, true}, {17, true}, {19, true}, {31, true}, {61, true}, {89, true},
    {107, true}, {127, true}, {521, true}, {607, true}, {1279, true}, {2203, true}, {2281, true}, {3217, true},
    {4253, true}, {4423, true},
    // Composite exponents, both layouts of an exponent that n divides (64, 128) included.
    {4, false}, {6, false}, {64, false}, {128, false},
    // Prime exponents that are not Mersenne exponents, near the known ones.
    {11, false}, {23, false}, {29, false}, {37, false}, {67, false}, {1277, false}, {2207, false}, {2273, false},
    {2287, false}, {3209, false}, {3221, false}, {4201, false}, {4211, false}, {4217, false}, {4219, false},
    {4229, false}, {4231, false}, {4241, false}, {4243, false}, {4259, false}, {4261, false}, {4271, false},
    {4273, false}, {4421, false}, {4441, false},
};

INSTANTIATE_TEST_SUITE_P(KnownExponents, ProgramVerdict, testing::ValuesIn(verdict_cases),
                         [](const testing::TestParamInfo<verdict_case>& test) {
                             return "q" + std::to_string(test.param.q) + (test.param.prime ? "_prime" : "_not_prime");
                         });
