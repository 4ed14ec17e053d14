// The progress line: its text, and what a run writes with its error stream on a terminal and off one.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common.h"
#include "driver.h"
#include "program.h"
#include "tarvic.h"

struct progress_case {
    int i, first, iterations;
    double seconds;
    const char* text;
};

// A terminal that does not say its width: the whole line.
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
        progress_text(text, sizeof text, one.i, one.first, one.iterations, one.seconds, 0);
        EXPECT_STREQ(text, one.text);
        // The usual 80 columns take it whole.
        progress_text(text, sizeof text, one.i, one.first, one.iterations, one.seconds, 80);
        EXPECT_STREQ(text, one.text);
    }
}

struct fitted_case {
    int columns;
    const char* text;
};

// Narrower terminals: the speed goes, then the percentage, then the time left, then "iteration" is
// shortened, and at last the line is cut; never more than columns - 1 characters.
TEST(Progress, TextFitsTheTerminal)
{
    const fitted_case cases[] = {
        {0, "iteration 4000/9939  40.2%  1600 it/s  0:00:04 left"},
        {52, "iteration 4000/9939  40.2%  1600 it/s  0:00:04 left"},
        {51, "iteration 4000/9939  40.2%  0:00:04 left"},
        {41, "iteration 4000/9939  40.2%  0:00:04 left"},
        {40, "iteration 4000/9939  0:00:04 left"},
        {34, "iteration 4000/9939  0:00:04 left"},
        {33, "iteration 4000/9939"},
        {30, "iteration 4000/9939"},
        {20, "iteration 4000/9939"},
        {19, "it 4000/9939"},
        {13, "it 4000/9939"},
        {12, "it 4000/993"},
        {2, "i"},
        {1, ""},
    };
    for (const fitted_case& one : cases) {
        SCOPED_TRACE(one.columns);
        char text[128];
        progress_text(text, sizeof text, 4000, 0, 9939, 2.5, one.columns);
        EXPECT_STREQ(text, one.text);
    }
    // The widest counts, in the narrowest terminal that takes them whole.
    char text[128];
    progress_text(text, sizeof text, 1073741821, 0, 1073741821, 1e-9, 25);
    EXPECT_STREQ(text, "it 1073741821/1073741821");
}

struct setup_case {
    int length;
    size_t bytes;
    int columns;
    const char* text;
};

TEST(Progress, SetupTextFitsTheTerminal)
{
    const setup_case cases[] = {
        // The largest length: 60 n - 128 bytes.
        {1 << 26, 4026531712u, 0, "setting up n = 2^26: 3.7 GiB of tables"},
        {1 << 26, 4026531712u, 39, "setting up n = 2^26: 3.7 GiB of tables"},
        {1 << 26, 4026531712u, 38, "setting up: 3.7 GiB"},
        {1 << 26, 4026531712u, 20, "setting up: 3.7 GiB"},
        {1 << 26, 4026531712u, 19, "setting up: 3.7 Gi"},
        {1 << 26, 4026531712u, 1, ""},
        {1 << 20, 62914432u, 80, "setting up n = 2^20: 60.0 MiB of tables"},
        {1024, 61312u, 80, "setting up n = 2^10: 59.9 KiB of tables"},
        {4, 208u, 80, "setting up n = 2^2: 208 bytes of tables"},
        // The unit changes at 1 KiB, 1 MiB and 1 GiB.
        {4, 1023u, 0, "setting up n = 2^2: 1023 bytes of tables"},
        {4, 1024u, 0, "setting up n = 2^2: 1.0 KiB of tables"},
        {4, (1u << 20) - 1, 0, "setting up n = 2^2: 1024.0 KiB of tables"},
        {4, 1u << 20, 0, "setting up n = 2^2: 1.0 MiB of tables"},
        {4, 1u << 30, 0, "setting up n = 2^2: 1.0 GiB of tables"},
    };
    for (const setup_case& one : cases) {
        SCOPED_TRACE(one.text);
        char text[128];
        setup_text(text, sizeof text, one.length, one.bytes, one.columns);
        EXPECT_STREQ(text, one.text);
    }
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
        const program_run run = run_program(argv, error_on_terminal());
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.substr(0, 21), "2^31-1 Prime\ntime  : ");

        // "\r" line "\r" line ... "\r" blanks "\r": each line padded to the widest so far, then wiped.
        const std::vector<std::string> pieces = pieces_between_returns(run.err);
        ASSERT_GE(pieces.size(), 5u) << run.err;
        EXPECT_EQ(pieces.front(), "");
        EXPECT_EQ(pieces.back(), "");
        const std::string& blanks = pieces[pieces.size() - 2];
        EXPECT_EQ(blanks, std::string(blanks.size(), ' '));
        // The set-up first, then the squarings from the first on.
        EXPECT_EQ(pieces[1], "setting up n = 2^2: 208 bytes of tables");
        EXPECT_EQ(pieces[2].substr(0, 17), "iteration 1/29  3");
        for (size_t k = 2; k + 2 < pieces.size(); k++) {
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
    const program_run loud = run_program({TARVIC_PROGRAM, "31"}, error_on_terminal());
    EXPECT_EQ(loud.status, 0);
    EXPECT_EQ(loud.err, "");
    EXPECT_EQ(loud.out.substr(0, 19), "1 maxerr: 0.000000\n");

    for (const char* q : {"1", "2"}) {
        SCOPED_TRACE(q);
        const program_run none = run_program({TARVIC_PROGRAM, q, "QUIET"}, error_on_terminal());
        EXPECT_EQ(none.status, 0);
        EXPECT_EQ(none.err, "");
    }

    const program_run bad = run_program({TARVIC_PROGRAM, "abc", "QUIET"}, error_on_terminal());
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err.find("iteration"), std::string::npos);
}

// A run that fails at its first squaring (the tables made NaN, as the failure tests do it): the set-up
// line erased, then the report on a clean line (the terminal shows each newline as a return and a
// line feed).
TEST(Progress, FailedRunOnTerminal)
{
    // The address sanitizer, in its build, lets the preloaded library come before it.
    const program_run failed = run_program({"/usr/bin/env", std::string("LD_PRELOAD=") + TARVIC_NAN_TRIGONOMETRY,
                                            "ASAN_OPTIONS=verify_asan_link_order=0", TARVIC_PROGRAM, "521", "QUIET"},
                                           error_on_terminal());
    EXPECT_EQ(failed.status, 20);
    const std::string setup = "setting up n = 2^6: 3.6 KiB of tables";
    EXPECT_EQ(failed.err, "\r" + setup + "\r" + std::string(setup.size(), ' ') +
                                   "\rAssertion (err<0.5) failed in file tarvic at line 626\r\n\r\nAbnormal program termination\r\n");
}

// The reports of the core on the error stream (here a failed check) erase the line that the driver
// drew first; with no line drawn, or one already erased, they write nothing before them.
TEST(ProgressDeathTest, CoreReportsEraseTheLine)
{
    const std::string report = "Assertion (err<0.5) failed in file tarvic at line 626\n\nAbnormal program termination\n";
    const std::string drawn = "\riteration 7/29", erased = "\r" + std::string(14, ' ') + "\r";
    EXPECT_EXIT(
        {
            draw_status_line("iteration 7/29");
            fail_assertion("err<0.5", error_check_report_line);
        },
        testing::ExitedWithCode(20), testing::Matcher<const std::string&>(drawn + erased + report));
    EXPECT_EXIT(
        {
            draw_status_line("iteration 7/29");
            erase_status_line();
            fail_assertion("err<0.5", error_check_report_line);
        },
        testing::ExitedWithCode(20), testing::Matcher<const std::string&>(drawn + erased + report));
    EXPECT_EXIT(fail_assertion("err<0.5", error_check_report_line), testing::ExitedWithCode(20),
                testing::Matcher<const std::string&>(report));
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

// What a terminal that cuts its rows when narrowed (as xterm does) shows of what it is sent: rows
// of characters and a cursor. It notes every character written in the last column or past it,
// where the next one wraps or the line already has.
struct screen {
    int columns = 0;
    std::vector<std::string> rows = {""};
    size_t row = 0;
    int column = 0;
    int too_wide = 0;     // characters in the last column or wrapped
    std::string unknown;  // escape sequences it does not know

    void put(char ch)
    {
        if (column >= columns) {
            rows.push_back("");
            row++;
            column = 0;
        }
        if (column >= columns - 1)
            too_wide++;
        std::string& line = rows[row];
        if (line.size() <= size_t(column))
            line.resize(size_t(column) + 1, ' ');
        line[size_t(column)] = ch;
        column++;
    }

    void feed(const std::string& bytes)
    {
        for (size_t k = 0; k < bytes.size(); k++) {
            const char ch = bytes[k];
            if (ch == '\r') {
                column = 0;
            } else if (ch == '\n') {
                rows.push_back("");
                row++;
            } else if (bytes.compare(k, 3, "\033[K") == 0) {
                if (rows[row].size() > size_t(column))
                    rows[row].resize(size_t(column));
                k += 2;
            } else if (ch == '\033') {
                unknown += bytes.substr(k, 4);
            } else {
                put(ch);
            }
        }
    }

    void narrow(int to)
    {
        columns = to;
        for (std::string& line : rows)
            if (line.size() > size_t(to))
                line.resize(size_t(to));
        if (column > to - 1)
            column = to - 1;
    }

    bool blank() const { return row == 0 && rows[0].find_first_not_of(' ') == std::string::npos; }
};

struct sized_run {
    int status = -1;
    std::string out;  // standard output, a file
    screen shown;
    int lines_after_narrowing = 0;  // progress lines drawn after the terminal was narrowed
};

// The bytes that are there to read on the master within a fifth of a second.
static std::string read_while_coming(int master)
{
    std::string got;
    pollfd ready = {master, POLLIN, 0};
    char block[4096];
    while (poll(&ready, 1, 200) == 1) {
        const ssize_t count = read(master, block, sizeof block);
        if (count <= 0)
            break;
        got.append(block, size_t(count));
    }
    return got;
}

// Runs the program as the foreground job of a terminal of the given width, its standard output in
// a file. When narrow_to is not 0, the program is stopped once it has drawn its first progress
// line, everything it wrote by then is shown at the first width, the terminal is narrowed (which
// sends the program SIGWINCH), and the program goes on.
static sized_run run_on_sized_terminal(const std::vector<std::string>& argv, int columns, int narrow_to)
{
    sized_run run;
    run.shown.columns = columns;
    char out_name[] = "/tmp/tarvic_out_XXXXXX";
    close(mkstemp(out_name));
    std::vector<char*> args;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    winsize size = {};
    size.ws_row = 24;
    size.ws_col = static_cast<unsigned short>(columns);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0)
        return run;
    if (pid == 0) {
        const int out = open(out_name, O_WRONLY | O_TRUNC);
        if (out < 0 || dup2(out, STDOUT_FILENO) < 0)
            _exit(126);
        close(out);
        execv(args[0], args.data());
        _exit(127);
    }
    std::string before;  // what the terminal got at the first width
    char block[4096];
    if (narrow_to > 0) {
        while (before.find("iteration") == std::string::npos) {
            const ssize_t count = read(master, block, sizeof block);
            if (count <= 0)
                break;
            before.append(block, size_t(count));
        }
        kill(pid, SIGSTOP);
        int wstatus = 0;
        waitpid(pid, &wstatus, WUNTRACED);
        before += read_while_coming(master);
        size.ws_col = static_cast<unsigned short>(narrow_to);
        ioctl(master, TIOCSWINSZ, &size);
        kill(pid, SIGCONT);
    }
    std::string after;
    for (ssize_t count; (count = read(master, block, sizeof block)) > 0;)
        after.append(block, size_t(count));  // ends with EIO once the program has ended
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    close(master);
    run.shown.feed(before);
    if (narrow_to > 0) {
        run.shown.narrow(narrow_to);
        for (size_t at = after.find("\rit"); at != std::string::npos; at = after.find("\rit", at + 1))
            run.lines_after_narrowing++;
    }
    run.shown.feed(after);
    run.out = read_file(out_name);
    unlink(out_name);
    return run;
}

// In a narrow terminal every line fits in one row short of its width, and the set-up and the
// progress lines leave nothing behind once the run is over.
TEST(Progress, NarrowTerminal)
{
    for (const int columns : {80, 40, 30, 20, 13, 2, 1}) {
        SCOPED_TRACE(columns);
        const sized_run run = run_on_sized_terminal({TARVIC_PROGRAM, "9941", "QUIET"}, columns, 0);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out.substr(0, 15), "2^9941-1 Prime\n");
        EXPECT_EQ(run.shown.too_wide, 0);
        EXPECT_EQ(run.shown.unknown, "");
        EXPECT_TRUE(run.shown.blank()) << run.shown.rows[0];
    }
}

// A terminal narrowed below the line drawn in it: the later lines fit the new width, and the last
// column, which blanks cannot reach without wrapping, is cleared too.
TEST(Progress, TerminalNarrowedDuringTheRun)
{
    // From 80 columns to 20: "iteration 12345/44495" no longer fits, "it 12345/44495" does.
    const sized_run run = run_on_sized_terminal({TARVIC_PROGRAM, "44497", "QUIET"}, 80, 20);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.substr(0, 16), "2^44497-1 Prime\n");
    EXPECT_GT(run.lines_after_narrowing, 0);
    EXPECT_EQ(run.shown.too_wide, 0);
    EXPECT_EQ(run.shown.unknown, "");
    EXPECT_TRUE(run.shown.blank()) << run.shown.rows[0];
}
