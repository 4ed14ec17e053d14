// The self-test: its table regenerated with GMP, one case on every vector path and thread count
// passing and failing where it must, and the lines and statuses of a whole self-test.
#include <gmp.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "common.h"
#include "driver.h"
#include "program.h"
#include "read_words.h"
#include "recurrence.h"
#include "residue_value.h"
#include "tables_guard.h"
#include "tarvic.h"
#include "vector_paths.h"
#include "workers.h"

struct table_entry {
    const self_test_entry* entry;
    int index;  // in its table: n = 2^(10 + index)
    const char* table;
};

static void PrintTo(const table_entry& one, std::ostream* os)
{
    *os << one.table << " " << one.index << ": q = " << one.entry->q << ", " << one.entry->squarings << " squarings";
}

static std::vector<table_entry> entries_of(const self_test_entry* table, int count, const char* name, int least_log,
                                           int largest_log)
{
    std::vector<table_entry> entries;
    for (int k = least_log; k <= largest_log && k - 10 < count; k++)
        entries.push_back({&table[k - 10], k - 10, name});
    return entries;
}

static std::string entry_name(const testing::TestParamInfo<table_entry>& test)
{
    return std::string(test.param.table) + "_n2e" + std::to_string(10 + test.param.index);
}

class SelfTestTable : public testing::TestWithParam<table_entry> {};

// Every n from 2^10 once, in order, with the largest prime exponent of that n, and the remainder
// of s(squarings) that GMP gives.
TEST_P(SelfTestTable, EntryIsWhatGmpGives)
{
    const self_test_entry* entry = GetParam().entry;
    const int q = entry->q;
    choose_signal_length(q);
    EXPECT_EQ(n, 1 << (10 + GetParam().index));
    EXPECT_TRUE(exponent_is_prime(q));
    for (int above = q + 1; above < 16 * n; above++)
        EXPECT_FALSE(exponent_is_prime(above)) << above << " is a larger prime of the same n";
    EXPECT_EQ(entry->squarings, std::string(GetParam().table) == "short" ? 40 : 64);
    mpz_t s, modulus;
    mpz_inits(s, modulus, nullptr);
    mersenne(modulus, q);
    recurrence(s, modulus, q, entry->squarings);
    EXPECT_EQ(uint64_t(mpz_fdiv_ui(s, static_cast<unsigned long>(self_test_divisor))), entry->remainder);
    // The residue is past its growth: a fault in any digit changes it.
    EXPECT_GT(mpz_sizeinbase(s, 2), size_t(q) - 64);
    mpz_clears(s, modulus, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Short, SelfTestTable,
                         testing::ValuesIn(entries_of(self_test_short, self_test_short_count, "short", 10, 22)),
                         entry_name);
INSTANTIATE_TEST_SUITE_P(Long, SelfTestTable,
                         testing::ValuesIn(entries_of(self_test_long, self_test_long_count, "long", 10, 22)),
                         entry_name);
// From n = 2^23 GMP takes minutes an entry (27 s at 2^23, 5.5 min at 2^26 here):
// tarvic_tests --gtest_also_run_disabled_tests --gtest_filter='*SelfTestTable*'.
INSTANTIATE_TEST_SUITE_P(DISABLED_LongLarge, SelfTestTable,
                         testing::ValuesIn(entries_of(self_test_long, self_test_long_count, "long", 23, 26)),
                         entry_name);

TEST(SelfTestTable, DivisorIsPrimeAndTablesCoverTheirLengths)
{
    mpz_t divisor;
    mpz_init_set_ui(divisor, static_cast<unsigned long>(self_test_divisor));
    EXPECT_GT(mpz_probab_prime_p(divisor, 40), 0);
    mpz_clear(divisor);
    choose_signal_length(self_test_short[self_test_short_count - 1].q);
    EXPECT_EQ(n, 1 << 22);
    choose_signal_length(self_test_long[self_test_long_count - 1].q);
    EXPECT_EQ(n, 1 << 26);
}

// One case on a vector path and a number of threads, for the short entries up to n = 2^16.
class SelfTestCase : public OnVectorPath<std::tuple<int, vector_path>> {};

TEST_P(SelfTestCase, PassesAndFailsWhereItMust)
{
    const self_test_entry entry = self_test_short[std::get<0>(GetParam())];
    tables_guard tables(entry.q);
    std::vector<double> x(size_t(n) + 2, 0.0);
    std::vector<int32_t> digits(size_t(n) + 2, 0);
    for (const int count : {1, 4}) {
        SCOPED_TRACE(std::to_string(count) + " threads");
        use_threads(count);
        EXPECT_TRUE(self_test_case(x.data(), digits.data(), &entry));
        // The digits are GMP's s(squarings), as a whole.
        mpz_t s, got, modulus;
        mpz_inits(s, got, modulus, nullptr);
        mersenne(modulus, entry.q);
        recurrence(s, modulus, entry.q, entry.squarings);
        ASSERT_TRUE(residue_value(got, x.data(), entry.q));
        EXPECT_EQ(mpz_cmp(s, got), 0);
        mpz_clears(s, got, modulus, nullptr);
        self_test_entry wrong = entry;
        wrong.remainder = entry.remainder ^ 1;
        EXPECT_FALSE(self_test_case(x.data(), digits.data(), &wrong));
        wrong = entry;
        wrong.squarings = entry.squarings - 1;
        EXPECT_FALSE(self_test_case(x.data(), digits.data(), &wrong));
        // A weight that memory has let down: one bit flipped, 2^-7 of its value.
        uint64_t bits;
        memcpy(&bits, &two_to_phi[n / 3], 8);
        bits ^= uint64_t(1) << 45;
        memcpy(&two_to_phi[n / 3], &bits, 8);
        EXPECT_FALSE(self_test_case(x.data(), digits.data(), &entry));
        bits ^= uint64_t(1) << 45;
        memcpy(&two_to_phi[n / 3], &bits, 8);
        EXPECT_TRUE(self_test_case(x.data(), digits.data(), &entry));
    }
    use_threads(1);
    EXPECT_EQ(x[size_t(n)], 0.0);
    EXPECT_EQ(digits[size_t(n)], 0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, SelfTestCase,
                         testing::Combine(testing::Values(0, 3, 5, 6), testing::ValuesIn(every_path)),
                         [](const testing::TestParamInfo<std::tuple<int, vector_path>>& test) {
                             return "n2e" + std::to_string(10 + std::get<0>(test.param)) + "_" +
                                    vector_path_names[std::get<1>(test.param)];
                         });

// The paths the self-test runs: every one up to the best, named as the header line names them.
static std::string paths_text()
{
    std::string text;
    for (int path = path_scalar; path <= best_path; path++)
        text += std::string(path == path_scalar ? "" : path == best_path ? " and" : ",") + " " +
                vector_path_names[path];
    return text + (best_path == path_scalar ? " path" : " paths");
}

// The lines of a self-test of the first three lengths: all pass, then one entry's remainder is
// off and every case of its n fails, named in its line, in the summary and on the error stream.
TEST(SelfTest, LinesAndStatus)
{
    const int paths = int(best_path) + 1;
    std::vector<self_test_entry> entries(self_test_short, self_test_short + 3);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_self_test(entries.data(), 3, 3), 0);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const std::string header = "self-test: 40 squarings from s(0) at every n from 2^10 to 2^12, on the" +
                               paths_text() + ", each on 1 and on 3 threads\n";
    EXPECT_EQ(out.substr(0, header.size()), header);
    const std::regex passed(
        "n = 2\\^10  q = 16381       [0-9]+\\.[0-9][0-9] s +ok\n"
        "n = 2\\^11  q = 32749       [0-9]+\\.[0-9][0-9] s +ok\n"
        "n = 2\\^12  q = 65521       [0-9]+\\.[0-9][0-9] s +ok\n"
        "self-test passed: " +
        std::to_string(3 * 2 * paths) + " cases in [0-9]+\\.[0-9][0-9] s\n");
    EXPECT_TRUE(std::regex_match(out.substr(std::min(header.size(), out.size())), passed)) << out;
    EXPECT_EQ(current_vector_path(), best_path);
    EXPECT_EQ(worker_count, 1);

    entries[1].remainder += 1;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_self_test(entries.data(), 3, 3), 20);
    out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    std::string cases, named;
    for (int path = path_scalar; path <= best_path; path++)
        for (const char* threads_text : {" on 1 thread", " on 3 threads"}) {
            cases += std::string(cases.empty() ? "" : ", ") + vector_path_names[path] + threads_text;
            named += std::string(named.empty() ? "" : "; ") + "n = 2^11 " + vector_path_names[path] + threads_text;
        }
    EXPECT_NE(out.find("n = 2^10  q = 16381  "), std::string::npos);
    EXPECT_NE(out.find(" s      FAILED: " + cases + "\nn = 2^12"), std::string::npos) << out;
    EXPECT_NE(out.find("\nself-test FAILED: " + std::to_string(2 * paths) + " of " + std::to_string(3 * 2 * paths) +
                       " cases in "),
              std::string::npos)
        << out;
    EXPECT_EQ(err, "tarvic: the self-test failed (" + named + "): the processor or memory is not reliable\n");
}

// TARVIC_ISA sets the path the self-test goes up to.
TEST(SelfTest, UpToThePathOfTheEnvironment)
{
    std::vector<self_test_entry> entries(self_test_short, self_test_short + 1);
    use_vector_path(path_scalar);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_self_test(entries.data(), 1, 2), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    use_vector_path(best_path);
    EXPECT_EQ(out.substr(0, out.find('\n')),
              "self-test: 40 squarings from s(0) at every n from 2^10 to 2^10, on the scalar path, each on 1 and on 2 "
              "threads");
    EXPECT_NE(out.find("self-test passed: 2 cases in "), std::string::npos);
}

TEST(SelfTest, Options)
{
    const struct {
        std::vector<std::string> words;
        int kind;
    } cases[] = {
        {{"31"}, 0},
        {{"--self-test"}, 1},
        {{"--self-test=long"}, 2},
        {{"--self"}, 1},
        {{"-r", "--self-test", "QUIET"}, 1},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.words[0]);
        const command_options options = read_words(one.words);
        ASSERT_EQ(options.exit_status, -1);
        EXPECT_EQ(options.self_test_kind, one.kind);
    }
    const program_run run = run_program({TARVIC_PROGRAM, "--self-test=short"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.substr(0, run.err.find('\n')), "tarvic: --self-test takes no value but long: \"short\"");
}

// The long test goes as far as memory allows: under an address space of 270 MiB, the tables of
// 2^17 fit with a quarter more and 256 MiB for the rest, those of 2^18 do not. Thread stacks of
// 1 MiB leave the limit to the tables.
TEST(SelfTest, LongStopsWhereMemoryEnds)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer reserves more address space than this limit";
#endif
    const program_run run = run_program(
        {"/bin/sh", "-c", "ulimit -s 1024 && ulimit -v 276480 && ulimit -t 120 && exec \"$0\" --self-test=long",
         TARVIC_PROGRAM});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "tarvic: the self-test stops at n = 2^17: n = 2^18 needs more memory than the 270 MiB available\n");
    const int cores = cores_available();
    const std::string header = "self-test: 64 squarings from s(0) at every n from 2^10 to 2^17, on the" + paths_text() +
                               ", each on 1 and on " + std::to_string(cores > 1 ? cores : 2) + " threads\n";
    EXPECT_EQ(run.out.substr(0, header.size()), header);
    std::string lengths;
    for (size_t at = run.out.find("\nn = 2^"); at != std::string::npos; at = run.out.find("\nn = 2^", at + 1))
        lengths += run.out.substr(at + 7, 2) + " ";
    EXPECT_EQ(lengths, "10 11 12 13 14 15 16 17 ");
    EXPECT_NE(run.out.find("\nself-test passed: " + std::to_string(8 * 2 * (int(best_path) + 1)) + " cases in "),
              std::string::npos)
        << run.out;
}

// Output that cannot be written ends the self-test at the next line, as it ends a test.
TEST(SelfTest, OutputLost)
{
    const program_run full = run_program({TARVIC_PROGRAM, "--self-test"}, "/dev/full");
    EXPECT_EQ(full.status, 5);
    EXPECT_EQ(full.err, "tarvic: cannot write the result: No space left on device\n");
    const program_run gone = run_program(
        {"/bin/bash", "-c", "\"$0\" --self-test | head -1 >/dev/null; echo ${PIPESTATUS[0]}", TARVIC_PROGRAM});
    EXPECT_EQ(gone.out, std::to_string(128 + SIGPIPE) + "\n");
    EXPECT_EQ(gone.err, "");
}
