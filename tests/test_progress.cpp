// The progress line: its text, and what a run writes with its error stream on a terminal and off one.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "program.h"
#include "tarvic.h"

struct progress_case {
    int i, first, iterations;
    double seconds;
    const char* text;
};

TEST(Progress, Text)
{
    const progress_case cases[] = {
        {4000, 0, 9939, 2.5, "iteration 4000/9939  40.2%  1600 it/s  0:00:04 left"},
        // Rounded down: 99.96% is not yet 100.0%.
        {9996, 0, 10000, 9.996, "iteration 9996/10000  99.9%  1000 it/s  0:00:00 left"},
        {29, 0, 29, 1e-5, "iteration 29/29  100.0%  2900000 it/s  0:00:00 left"},
        // A clock that has not moved: no division by zero.
        {1, 0, 3, 0.0, "iteration 1/3  33.3%  1000000000 it/s  0:00:00 left"},
        {9, 0, 100, 1.0, "iteration 9/100  9.0%  9.00 it/s  0:00:10 left"},
        {100, 0, 1000000, 100.0, "iteration 100/1000000  0.0%  1.00 it/s  277:45:00 left"},
        // A run resumed at 9000 speaks of its own 100 squarings in 2 s.
        {9100, 9000, 10000, 2.0, "iteration 9100/10000  91.0%  50 it/s  0:00:18 left"},
        // The longest line: the largest exponent, one squaring in 2.5 s.
        {1, 0, 1073741821, 2.5, "iteration 1/1073741821  0.0%  0.40 it/s  745654:02:30 left"},
    };
    for (const progress_case& one : cases) {
        SCOPED_TRACE(one.text);
        char text[128];
        progress_text(text, sizeof text, one.i, one.first, one.iterations, one.seconds);
        EXPECT_STREQ(text, one.text);
        EXPECT_LT(strlen(text), 80u) << "a line that wraps cannot be rewritten in place";
    }
}

struct terminal_run {
    int status;
    std::string out;       // standard output, a file
    std::string terminal;  // all that reached the terminal of the error stream
};

// Runs the program with its error stream on a fresh pseudo-terminal.
static terminal_run run_with_terminal(const std::vector<std::string>& argv)
{
    terminal_run run = {-1, "", ""};
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
        return run;
    const std::string slave_name = ptsname(master);
    // Held open until the program has ended, so that reading the master never meets a closed terminal early.
    const int slave = open(slave_name.c_str(), O_RDWR | O_NOCTTY);
    char out_name[] = "/tmp/tarvic_out_XXXXXX";
    close(mkstemp(out_name));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_name, O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, slave_name.c_str(), O_RDWR | O_NOCTTY, 0);
    posix_spawn_file_actions_addclose(&actions, master);
    posix_spawn_file_actions_addclose(&actions, slave);
    std::vector<char*> args;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) {
        // The few lines of a small quiet run fit in the terminal's buffer, so the program never waits for us.
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(slave);
    char block[4096];
    for (ssize_t got; (got = read(master, block, sizeof block)) > 0;)
        run.terminal.append(block, size_t(got));  // ends with EIO once the terminal has no other side
    close(master);
    run.out = read_file(out_name);
    unlink(out_name);
    return run;
}

static std::vector<std::string> pieces_between_returns(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t from = 0;
    for (size_t at; (at = text.find('\r', from)) != std::string::npos; from = at + 1)
        pieces.push_back(text.substr(from, at - from));
    pieces.push_back(text.substr(from));
    return pieces;
}

// On a terminal a quiet run shows its line from the first squaring on and erases it before the verdict.
TEST(Progress, QuietRunOnTerminal)
{
    for (const std::vector<std::string>& argv : std::vector<std::vector<std::string>>{
             {TARVIC_PROGRAM, "31", "QUIET"}, {TARVIC_PROGRAM, "31", ""}, {TARVIC_PROGRAM, "31", "a", "b"}}) {
        SCOPED_TRACE(argv.size());
        const terminal_run run = run_with_terminal(argv);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.substr(0, 21), "2^31-1 Prime\ntime  : ");

        // "\r" line "\r" line ... "\r" blanks "\r": each line padded to the widest so far, then wiped.
        const std::vector<std::string> pieces = pieces_between_returns(run.terminal);
        ASSERT_GE(pieces.size(), 4u) << run.terminal;
        EXPECT_EQ(pieces.front(), "");
        EXPECT_EQ(pieces.back(), "");
        const std::string& blanks = pieces[pieces.size() - 2];
        EXPECT_EQ(blanks, std::string(blanks.size(), ' '));
        EXPECT_EQ(pieces[1].substr(0, 17), "iteration 1/29  3");
        for (size_t k = 1; k + 2 < pieces.size(); k++) {
            SCOPED_TRACE(pieces[k]);
            EXPECT_EQ(pieces[k].substr(0, 10), "iteration ");
            EXPECT_NE(pieces[k].find("/29  "), std::string::npos);
            EXPECT_LE(pieces[k].size(), blanks.size());
        }
        EXPECT_EQ(pieces[pieces.size() - 3].size(), blanks.size());
    }
}

// Per-iteration lines, no squaring at all, or a command-line error: no progress line on the terminal.
TEST(Progress, NothingOnTerminalOtherwise)
{
    const terminal_run loud = run_with_terminal({TARVIC_PROGRAM, "31"});
    EXPECT_EQ(loud.status, 0);
    EXPECT_EQ(loud.terminal, "");
    EXPECT_EQ(loud.out.substr(0, 19), "1 maxerr: 0.000000\n");

    for (const char* q : {"1", "2"}) {
        SCOPED_TRACE(q);
        const terminal_run none = run_with_terminal({TARVIC_PROGRAM, q, "QUIET"});
        EXPECT_EQ(none.status, 0);
        EXPECT_EQ(none.terminal, "");
    }

    const terminal_run bad = run_with_terminal({TARVIC_PROGRAM, "abc", "QUIET"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.terminal.find("iteration"), std::string::npos);
}

// A run that fails at its first squaring (the tables made NaN, as the failure tests do it): the report
// alone, on a clean line (the terminal shows each newline as a return and a line feed).
TEST(Progress, FailedRunOnTerminal)
{
    // The address sanitizer, in its build, lets the preloaded library come before it.
    const terminal_run failed = run_with_terminal({"/usr/bin/env", std::string("LD_PRELOAD=") + TARVIC_NAN_TRIGONOMETRY,
                                                   "ASAN_OPTIONS=verify_asan_link_order=0", TARVIC_PROGRAM, "521", "QUIET"});
    EXPECT_EQ(failed.status, 20);
    EXPECT_EQ(failed.terminal, "Assertion (err<0.5) failed in file tarvic at line 626\r\n\r\nAbnormal program termination\r\n");
}

// Off a terminal a quiet run writes nothing at all on its error stream.
TEST(Progress, NothingWhenCaptured)
{
    for (const char* q : {"31", "1279"}) {
        SCOPED_TRACE(q);
        const program_run run = run_program({TARVIC_PROGRAM, q, "QUIET"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.find("iteration"), std::string::npos);
    }
}
