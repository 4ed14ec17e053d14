// Interim residues (-i N): the first N squarings give GMP's s(N), as the residue line and as the
// whole residue, below and above the iteration where s(i) first exceeds 2^q - 1; a state saved at
// N resumes to the verdict; an N the test cannot reach is refused.
#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver.h"
#include "program.h"
#include "read_words.h"
#include "recurrence.h"
#include "residue_value.h"
#include "run_guard.h"
#include "tarvic.h"
#include "tools.h"
#include "workers.h"

struct iterations_case {
    int q;
    int iterations;
    int threads;
};

static void PrintTo(const iterations_case& one, std::ostream* os)
{
    *os << "q = " << one.q << ", -i " << one.iterations << ", -t " << one.threads;
}

// s(i) has about 1.9 * 2^i bits (s(i) is near (2 + sqrt 3)^(2^i)): the first reduction modulo
// 2^q - 1 is at i = 12 for 4423 and 4096, 17 for 194609, 20 for 1257787. 4423 and 194609 have
// digits of both sizes (n = 2^9 and 2^14), 4096 one size (a multiple of n = 2^9); 1257787 runs at
// n = 2^17, where the squarings share out among threads.
static const iterations_case iterations_cases[] = {
    {4423, 1, 1},     {4423, 11, 1},    {4423, 12, 1},  {4423, 4421, 1},   {4096, 11, 1},  {4096, 12, 1},
    {4096, 2000, 1},  {194609, 16, 1},  {194609, 17, 1}, {194609, 100, 1}, {1257787, 19, 4}, {1257787, 20, 4},
    {1257787, 40, 1}, {1257787, 40, 4},
};

static std::string case_name(const testing::TestParamInfo<iterations_case>& test)
{
    return "q" + std::to_string(test.param.q) + "_i" + std::to_string(test.param.iterations) + "_t" +
           std::to_string(test.param.threads);
}

// The low 64 bits of s(steps), from GMP alone.
static unsigned long long recurrence_low_bits_after(int q, int steps)
{
    mpz_t s, modulus;
    mpz_inits(s, modulus, nullptr);
    mersenne(modulus, q);
    recurrence(s, modulus, q, steps);
    const unsigned long long bits = mpz_getlimbn(s, 0);
    mpz_clears(s, modulus, nullptr);
    return bits;
}

static std::string hex16(unsigned long long value)
{
    char text[17];
    snprintf(text, sizeof text, "%016llx", value);
    return text;
}

class IterationsProgram : public testing::TestWithParam<iterations_case> {};

// The lines of the N squarings, the line that says how many were done, the time, and s(N).
TEST_P(IterationsProgram, ResidueOfGmpAfterNSteps)
{
    const iterations_case one = GetParam();
    const program_run run = run_program({TARVIC_PROGRAM, "-t", std::to_string(one.threads), "-i",
                                         std::to_string(one.iterations), "-r", std::to_string(one.q)});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    std::string lines;
    for (int i = 1; i <= one.iterations; i++)
        lines += std::to_string(i) + " maxerr: ";
    std::string got_lines;
    size_t at = 0;
    for (int i = 1; i <= one.iterations && at < run.out.size(); i++) {
        got_lines += run.out.substr(at, run.out.find(' ', at) - at) + " maxerr: ";
        at = run.out.find('\n', at) + 1;
    }
    EXPECT_EQ(got_lines, lines);
    const std::string rest = run.out.substr(at);
    const std::string done = "2^" + std::to_string(one.q) + "-1: " + std::to_string(one.iterations) + " of " +
                             std::to_string(one.q - 2) + " iterations done\ntime  : ";
    EXPECT_EQ(rest.substr(0, done.size()), done);
    const size_t residue = rest.find("\nresidue: ");
    ASSERT_NE(residue, std::string::npos) << rest;
    EXPECT_EQ(rest.substr(residue + 1), "residue: " + hex16(recurrence_low_bits_after(one.q, one.iterations)) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Exponents, IterationsProgram, testing::ValuesIn(iterations_cases), case_name);

class IterationsInProcess : public testing::TestWithParam<iterations_case> {};

// The whole residue, not only its low bits: the digits of the good state at N are GMP's s(N).
TEST_P(IterationsInProcess, WholeResidueOfGmp)
{
    const iterations_case one = GetParam();
    run_guard run(one.q);
    use_threads(one.threads);
    EXPECT_EQ(run_test(&run.loop, run.x, one.iterations, true), -1);
    use_threads(1);
    EXPECT_EQ(run.state.good.iteration, one.iterations);
    std::vector<double> kept(run.state.good.digits, run.state.good.digits + n);
    mpz_t got, expected, modulus;
    mpz_inits(got, expected, modulus, nullptr);
    mersenne(modulus, one.q);
    recurrence(expected, modulus, one.q, one.iterations);
    ASSERT_TRUE(residue_value(got, kept.data(), one.q));
    EXPECT_EQ(mpz_cmp(got, expected), 0);
    ASSERT_TRUE(residue_value(got, run.x, one.q));
    EXPECT_EQ(mpz_cmp(got, expected), 0);
    mpz_clears(got, expected, modulus, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Exponents, IterationsInProcess, testing::ValuesIn(iterations_cases), case_name);

// The lines before the verdict, and the verdict with the residue (the time left out).
static std::string without_time(const std::string& out)
{
    const size_t time = out.find("time  : ");
    if (time == std::string::npos)
        return out;
    return out.substr(0, time) + out.substr(out.find('\n', time) + 1);
}

// With -c the state is saved at N: the same command prints the line of N again at once, the
// command without -i goes on from N to the verdict of one whole run, and a later -i N short of
// the file's iteration is refused with the file left as it is.
TEST(Iterations, SavedAtNAndResumedToTheVerdict)
{
    const std::string folder = make_scratch_folder();
    const std::string path = folder + "/s.state";
    const program_run whole = run_program({TARVIC_PROGRAM, "-r", "4423"});
    ASSERT_EQ(whole.status, 0);
    const std::vector<std::string> interim = {TARVIC_PROGRAM, "-c", path, "-i", "1000", "-r", "4423"};
    const program_run first = run_program(interim);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.err, "");
    const size_t line_1001 = whole.out.find("\n1001 maxerr") + 1;
    const std::string done = "2^4423-1: 1000 of 4421 iterations done\n";
    const std::string residue = "residue: " + hex16(recurrence_low_bits_after(4423, 1000)) + "\n";
    EXPECT_EQ(without_time(first.out), whole.out.substr(0, line_1001) + done + residue);

    const program_run again = run_program(interim);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(without_time(again.out), done + residue);

    const program_run rest = run_program({TARVIC_PROGRAM, "-c", path, "-r", "4423"});
    EXPECT_EQ(rest.status, 0);
    EXPECT_EQ(rest.err, "");
    EXPECT_EQ(without_time(rest.out), without_time(whole.out.substr(line_1001)));

    const std::string complete = read_file(path);
    const program_run behind = run_program(interim);
    EXPECT_EQ(behind.status, 3);
    EXPECT_EQ(behind.out, "");
    EXPECT_EQ(behind.err, "tarvic: \"" + path +
                              "\" holds iteration 4421, beyond --iterations=1000; use another file name for this run\n");
    EXPECT_EQ(read_file(path), complete);

    // -i q-2 on the complete file: the line of the squarings done, not the verdict.
    const program_run last = run_program({TARVIC_PROGRAM, "-c", path, "-i", "4421", "-r", "4423"});
    EXPECT_EQ(last.status, 0);
    EXPECT_EQ(without_time(last.out), "2^4423-1: 4421 of 4421 iterations done\nresidue: 0000000000000000\n");
    remove_scratch_folder(folder);
}

TEST(Iterations, ReadAmongTheOptions)
{
    const struct {
        std::vector<std::string> words;
        int iterations;
    } cases[] = {
        {{"31"}, 0},
        {{"-i", "5", "31"}, 5},
        {{"--iterations=29", "31"}, 29},
        {{"-ri7", "31"}, 7},
        {{"--iter", "1073741821", "31"}, 1073741821},
        {{"-i", "5", "-i", "6", "31"}, 6},
        {{"31", "-i", "5"}, 0},  // after q, the quiet word
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.words[0]);
        const command_options options = read_words(one.words);
        ASSERT_EQ(options.exit_status, -1);
        EXPECT_EQ(options.iterations_wanted, one.iterations);
    }
}

// Status 2, nothing on standard output, one line that says what is wrong (then the usage, for
// a word that is no number at all).
TEST(Iterations, RefusedBeyondTheTest)
{
    const struct {
        std::vector<std::string> words;
        std::string first_line;
    } cases[] = {
        {{"-i", "0", "31"}, "tarvic: --iterations needs a whole number from 1 to q-2: \"0\""},
        {{"-i", "x", "31"}, "tarvic: --iterations needs a whole number from 1 to q-2: \"x\""},
        {{"-i", "1073741822", "31"}, "tarvic: --iterations needs a whole number from 1 to q-2: \"1073741822\""},
        {{"-i", "30", "31"}, "tarvic: --iterations must be from 1 to 29 for 2^31-1, not 30"},
        {{"-i", "1", "2"}, "tarvic: 2^2-1 is decided without a squaring; --iterations needs q of 3 or more"},
        {{"-i", "1", "1"}, "tarvic: 2^1-1 is decided without a squaring; --iterations needs q of 3 or more"},
    };
    for (const auto& one : cases) {
        std::vector<std::string> argv = {TARVIC_PROGRAM};
        argv.insert(argv.end(), one.words.begin(), one.words.end());
        SCOPED_TRACE(one.first_line);
        const program_run run = run_program(argv);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err.substr(0, run.err.find('\n')), one.first_line);
    }
}
