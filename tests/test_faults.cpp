// Faults from outside the arithmetic: first words no user means as an exponent (very long, not
// ASCII) given to the program, and output that cannot be written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "driver.h"
#include "program.h"
#include "tarvic.h"

// The whole program on such words: refused with status 2 and its message, or run.
TEST(Faults, ProgramOnLongAndNonAsciiWords)
{
    for (const std::string& word : {std::string(100000, '9'), std::string("\xff" "31"), std::string("\xc2\xa0" "31")}) {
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

// A reader that has gone away ends the run as it ends any filter: by SIGPIPE, with nothing said.
TEST(Faults, OutputToAClosedPipe)
{
    for (const char* quiet : {"", "QUIET"}) {
        SCOPED_TRACE(quiet);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        close(ends[0]);
        // The program inherits the write end and opens it again as its standard output.
        std::vector<std::string> argv = {TARVIC_PROGRAM, "127"};
        if (*quiet != '\0')
            argv.push_back(quiet);
        const program_run run = run_program(argv, "/proc/self/fd/" + std::to_string(ends[1]));
        close(ends[1]);
        EXPECT_EQ(run.status, 128 + SIGPIPE);
        EXPECT_EQ(run.err, "");
    }
}

// A closed standard output: the lines are lost, and the status says so. A full error stream
// leaves the status of the run as it was.
TEST(Faults, ClosedOutputAndFullErrorStream)
{
    for (const char* quiet : {"", "QUIET"}) {
        SCOPED_TRACE(quiet);
        const program_run closed =
            run_program({"/bin/sh", "-c", "exec \"$0\" 127 $1 >&-", TARVIC_PROGRAM, quiet});
        EXPECT_EQ(closed.status, status_output_lost);
        EXPECT_EQ(closed.err, "tarvic: cannot write the result: Bad file descriptor\n");
    }
    const program_run refused = run_program({"/bin/sh", "-c", "exec \"$0\" '' 2>/dev/full", TARVIC_PROGRAM});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
}

// The output on a full disk: the first line that cannot be written ends the run.
TEST(Faults, FullOutputIsAFailure)
{
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {TARVIC_PROGRAM, "521"}, {TARVIC_PROGRAM, "521", "QUIET"}, {TARVIC_PROGRAM, "-r", "521", "QUIET"}}) {
        SCOPED_TRACE(argv.size());
        const program_run run = run_program(argv, "/dev/full");
        EXPECT_EQ(run.status, status_output_lost);
        EXPECT_EQ(run.err, "tarvic: cannot write the result: No space left on device\n");
    }
}

// The help and the version are output too.
TEST(Faults, FullOutputForHelpAndVersion)
{
    for (const char* option : {"--help", "--version"}) {
        SCOPED_TRACE(option);
        const program_run run = run_program({TARVIC_PROGRAM, option}, "/dev/full");
        EXPECT_EQ(run.status, status_output_lost);
        EXPECT_EQ(run.err, std::string("tarvic: cannot write the ") + (option[2] == 'h' ? "help" : "version") +
                               ": No space left on device\n");
    }
}

// `tarvic 4423 | head -2`: the program ends by SIGPIPE (141 in the shell) once head has gone,
// with more lines than the pipe holds still to write, instead of squaring on to the end.
TEST(Faults, ReaderThatStopsEndsTheRun)
{
    const program_run run =
        run_program({"/bin/bash", "-c", "\"$0\" 4423 | head -2; echo \"${PIPESTATUS[0]}\"", TARVIC_PROGRAM});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "1 maxerr: 0.000000\n2 maxerr: 0.000000\n141\n");
    EXPECT_EQ(run.err, "");
}
