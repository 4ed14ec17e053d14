// scripts/verify: the program it runs, what it refuses and why, and a wrong verdict found.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "program.h"
#include "tools.h"

// Runs the verify script as a child process and holds its exit status and both output streams to
// exact expectations. Two tests let it check exponents up to bound 7, once with the real program
// and once with a fake that always says prime. The parameterised test feeds it bad arguments, each
// paired with the message it must give. Statuses are told apart: 0 for all verdicts right, 1 for a
// wrong verdict, 2 for refused arguments.
static const std::string verify = std::string(TARVIC_SOURCE_DIR) + "/scripts/verify";

// The text's last line, without its newline.
static std::string last_line(std::string text)
{
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    // Without a newline rfind gives npos, and npos + 1 wraps to 0, so a single line is returned
    // whole.
    return text.substr(text.rfind('\n') + 1);
}

// A name without a slash is found on PATH, as a shell finds it.
TEST(Verify, RunsAProgramFoundOnPath)
{
    const std::string program = TARVIC_PROGRAM;
    const char* old_path = getenv("PATH");
    const std::string saved = old_path == nullptr ? "" : old_path;
    // The program's folder goes in front, so this build is found before any other of the same
    // name; the child inherits the changed PATH.
    setenv("PATH", (program.substr(0, program.rfind('/')) + ":" + saved).c_str(), 1);
    const program_run run = run_program({verify, "-j", "2", "-p", "tarvic", "7"});
    setenv("PATH", saved.c_str(), 1);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // rfind with position 0 tests only for a prefix, which leaves the end of the summary line free
    // to vary.
    EXPECT_EQ(last_line(run.out).rfind("verify: 5 exponents up to bound 7 (4 Mersenne prime exponents), 0 wrong, ", 0), 0u)
        << run.out;
}

// A program that calls everything prime is caught: the composite neighbours are marked and the status is 1.
TEST(Verify, FindsAWrongVerdict)
{
    const std::string folder = make_scratch_folder();
    ASSERT_NE(folder, "");
    const std::string liar = folder + "/liar";
    // The temporary stream closes at the end of this statement, so the script is fully written
    // before it is made executable and run.
    std::ofstream(liar) << "#!/bin/sh\nprintf '2^%s-1 Prime\\ntime  : 0.000001 s\\n' \"$1\"\n";
    chmod(liar.c_str(), 0755);
    const program_run run = run_program({verify, "-j", "2", "-p", liar, "7"});
    remove_scratch_folder(folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("      11  Prime      "), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("WRONG, expected Not prime"), std::string::npos) << run.out;
    // The fake is right by chance on 2, 3, 5 and 7; only 11 is wrong, as 2^11 - 1 = 2047 = 23 *
    // 89.
    EXPECT_EQ(last_line(run.out).rfind("verify: 5 exponents up to bound 7 (4 Mersenne prime exponents), 1 wrong, ", 0), 0u)
        << run.out;
}

struct refused_words {
    std::vector<std::string> args;
    std::string reason;
};

// GoogleTest finds this by argument-dependent lookup; the quotes keep an empty word visible.
static void PrintTo(const refused_words& words, std::ostream* out)
{
    for (const std::string& word : words.args)
        *out << '"' << word << "\" ";
}

class VerifyRefuses : public ::testing::TestWithParam<refused_words> {};

// One line on the error stream that says why, status 2, and nothing run.
TEST_P(VerifyRefuses, SayingWhy)
{
    std::vector<std::string> argv = {verify};
    argv.insert(argv.end(), GetParam().args.begin(), GetParam().args.end());
    const program_run run = run_program(argv);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "verify: " + GetParam().reason + "\n");
}

static const std::string bound_reason = "the bound must be a whole number from 2 to 1257787: ";
// 1 and 1257788 lie just outside the range, the twenty-digit bound exceeds 64 bits, and /tmp is a
// folder, whose execute permission does not make it a program.
INSTANTIATE_TEST_SUITE_P(
    Words, VerifyRefuses,
    ::testing::Values(refused_words{{"x"}, bound_reason + "\"x\""}, refused_words{{"1"}, bound_reason + "\"1\""},
                      refused_words{{""}, bound_reason + "\"\""},
                      refused_words{{"1257788"}, bound_reason + "\"1257788\""},
                      refused_words{{"99999999999999999999"}, bound_reason + "\"99999999999999999999\""},
                      refused_words{{"7x"}, bound_reason + "\"7x\""},
                      refused_words{{"-j", "0", "7"}, "the number of jobs must be a whole number from 1 to 999999: \"0\""},
                      refused_words{{"-j"}, "-j needs a value (scripts/verify -h for the usage)"},
                      refused_words{{"-x"}, "unknown option -x (scripts/verify -h for the usage)"},
                      refused_words{{"7", "8"}, "one bound at most, not 2 words (scripts/verify -h for the usage)"},
                      refused_words{{"-p", "no_such_tarvic", "7"},
                                    "no program \"no_such_tarvic\" (not an executable file, nor on PATH; scripts/build "
                                    "makes build/tarvic)"},
                      refused_words{{"-p", "/tmp", "7"},
                                    "no program \"/tmp\" (not an executable file, nor on PATH; scripts/build makes "
                                    "build/tarvic)"}));
