// The help and the version: what they say, and on which stream.
#include <gtest/gtest.h>

#include "program.h"

// The whole help on standard output, wherever -h stands among the options before q.
TEST(HelpVersion, HelpOnStandardOutput)
{
    const std::string help = run_program({TARVIC_PROGRAM, "--help"}).out;
    for (const std::vector<std::string>& words : std::vector<std::vector<std::string>>{
             {"-h"}, {"--help"}, {"-h", "QUIET"}, {"--help", "31"}, {"-r", "-h"}, {"--he"}, {"-rh", "7"}}) {
        std::vector<std::string> argv = {TARVIC_PROGRAM};
        argv.insert(argv.end(), words.begin(), words.end());
        SCOPED_TRACE(words[0] + (words.size() > 1 ? " " + words[1] : ""));
        const program_run run = run_program(argv);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, help);
        EXPECT_EQ(run.err, "");
    }
    // The synopsis, every option with its default, the quiet word, the statuses, the manual.
    for (const char* text : {"Usage:  tarvic [OPTION]... q [QUIET]\n", "  QUIET ", "-c, --checkpoint=FILE",
                             "(default: no file)", "-e, --every=SECONDS", "(default 600", "-i, --iterations=N", "-r, --residue",
                             "-t, --threads=N", "(default 1)", "--self-test[=long]", "-h, --help", "--version", "Exit status:",
                             "\n  0 ", "\n  1 ", "\n  2 ", "\n  3 ", "\n  4 ", "\n  5 ", "\n  6 ", "\n  20 ", "128+N",
                             "man tarvic"}) {
        SCOPED_TRACE(text);
        EXPECT_NE(help.find(text), std::string::npos);
    }
    size_t start = 0;
    for (size_t end = help.find('\n'); end != std::string::npos; start = end + 1, end = help.find('\n', start))
        EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
}

// The version first, alone on its line, then the build.
TEST(HelpVersion, VersionIsTheProjectVersion)
{
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {TARVIC_PROGRAM, "--version"}, {TARVIC_PROGRAM, "--version", "QUIET"}, {TARVIC_PROGRAM, "--vers"}}) {
        SCOPED_TRACE(argv.back());
        const program_run run = run_program(argv);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), std::string("tarvic ") + TARVIC_VERSION + "\n");
        EXPECT_NE(run.out.find("\nvector paths: "), std::string::npos);
        EXPECT_NE(run.out.find("\ncompiler: "), std::string::npos);
        EXPECT_EQ(run.err, "");
    }
}

// After q every word is the quiet word, whatever it says, help or version included.
TEST(HelpVersion, WordsAfterTheExponentAreOnlyQuiet)
{
    for (const char* word : {"-h", "--help", "--version", "-c", "--bogus"}) {
        SCOPED_TRACE(word);
        const program_run run = run_program({TARVIC_PROGRAM, "31", word});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.substr(0, 13), "2^31-1 Prime\n");
        EXPECT_EQ(run.out.substr(13, 8), "time  : ");
        EXPECT_EQ(run.err, "");
    }
}
