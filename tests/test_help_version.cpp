// The help and version words, and the words that only look like them.
#include <gtest/gtest.h>

#include "program.h"

static const std::string usage = "Usage:  tarvic q [QUIET]\n       q=Mersenne exponent (>4)\n";

TEST(HelpVersion, HelpOnStandardOutput)
{
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"-h", "QUIET"}, {"--help", "31"}}) {
        std::vector<std::string> argv = {TARVIC_PROGRAM};
        argv.insert(argv.end(), words.begin(), words.end());
        SCOPED_TRACE(words[0] + (words.size() > 1 ? " " + words[1] : ""));
        const program_run run = run_program(argv);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, usage);
        EXPECT_EQ(run.err, "");
    }
}

TEST(HelpVersion, VersionIsTheProjectVersion)
{
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {TARVIC_PROGRAM, "--version"}, {TARVIC_PROGRAM, "--version", "QUIET"}}) {
        SCOPED_TRACE(argv.size());
        const program_run run = run_program(argv);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, std::string("tarvic ") + TARVIC_VERSION + "\n");
        EXPECT_EQ(run.err, "");
    }
}

// Near misses are bad exponents as before: a message naming the word, the usage, status 2.
TEST(HelpVersion, OtherWordsKeepTheirMeaning)
{
    for (const char* word : {"-help", "--h", "-H", "--HELP", "-v", "-V", "--version=1", "-version", "--versio",
                             "help", "version", " -h", "-h ", ""}) {
        SCOPED_TRACE(std::string("\"") + word + "\"");
        const program_run run = run_program({TARVIC_PROGRAM, word});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, std::string("tarvic: not an exponent of 1 or more: \"") + word + "\"\n" + usage);
    }
}

// A second word is the quiet word whatever it says, help or version included.
TEST(HelpVersion, SecondWordIsOnlyQuiet)
{
    for (const char* word : {"-h", "--help", "--version"}) {
        SCOPED_TRACE(word);
        const program_run run = run_program({TARVIC_PROGRAM, "31", word});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.substr(0, 13), "2^31-1 Prime\n");
        EXPECT_EQ(run.out.substr(13, 8), "time  : ");
        EXPECT_EQ(run.err, "");
    }
}
