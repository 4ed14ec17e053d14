// Runs stopped and resumed: in the process at exact iterations, and as a user stops the program,
// with SIGTERM and kill -9 at points of the run. A resumed run is the run that was never stopped:
// the same lines from the iteration it resumes at, the same digits, verdict and residue.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "driver.h"
#include "program.h"
#include "run_guard.h"
#include "tarvic.h"
#include "tools.h"

// The lines of a run up to its verdict, and the rest (the verdict, the time, the residue).
static std::string iteration_lines(const std::string& out)
{
    const size_t verdict = out.find("2^");
    return verdict == std::string::npos ? out : out.substr(0, verdict);
}

static std::string result_lines(const std::string& out)
{
    const size_t verdict = out.find("2^");
    if (verdict == std::string::npos)
        return "";
    const std::string rest = out.substr(verdict);
    const size_t time = rest.find("time  : ");
    const size_t after = rest.find('\n', time);
    return rest.substr(0, time) + rest.substr(after + 1);
}

// The number of the first line of the text, 0 when there is none.
static int first_line_number(const std::string& lines) { return lines.empty() ? 0 : atoi(lines.c_str()); }

static int last_line_number(const std::string& lines)
{
    if (lines.empty())
        return 0;
    const size_t start = lines.rfind('\n', lines.size() - 2);
    return atoi(lines.c_str() + (start == std::string::npos ? 0 : start + 1));
}

// The lines of the reference run from line `first` on.
static std::string lines_from(const std::string& lines, int first)
{
    if (first == 1)
        return lines;
    const size_t at = lines.find("\n" + std::to_string(first) + " maxerr");
    return at == std::string::npos ? "" : lines.substr(at + 1);
}

struct resume_case {
    int q;
    std::vector<int> stops;  // the iterations at which the run is stopped, in order
};

static void PrintTo(const resume_case& one, std::ostream* os)
{
    *os << "q = " << one.q << ", stops";
    for (const int k : one.stops)
        *os << " " << k;
}

class ResumeInProcess : public testing::TestWithParam<resume_case> {};

// Stopped by a signal at exact iterations (at the start, after one squaring, in the middle, one
// before the last, after the last), each time resumed from the file by a new set-up.
TEST_P(ResumeInProcess, SameLinesDigitsAndResidue)
{
    const int q = GetParam().q;
    std::string reference;
    std::vector<int32_t> last_digits;
    {
        run_guard run(q);
        testing::internal::CaptureStdout();
        ASSERT_EQ(run_test(&run.loop, run.x, q - 2, false), -1);
        reference = testing::internal::GetCapturedStdout();
        last_digits.assign(run.state.good.digits, run.state.good.digits + n);
    }
    const std::string folder = make_scratch_folder();
    const std::string path = folder + "/s.state";
    std::string out;
    std::vector<double> stopped;
    for (const int k : GetParam().stops) {
        SCOPED_TRACE("stop at " + std::to_string(k));
        run_guard run(q, path);
        ASSERT_EQ(run.opened, -1);
        if (!stopped.empty()) {
            EXPECT_EQ(memcmp(run.x, stopped.data(), sizeof(double) * size_t(n)), 0) << "not the digits of the stop";
        }
        testing::internal::CaptureStdout();
        EXPECT_EQ(run_test(&run.loop, run.x, k, false), -1);
        run.stop = SIGTERM;
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_test(&run.loop, run.x, q - 2, false), 128 + SIGTERM);
        out += testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "tarvic: stopped at iteration " + std::to_string(k) +
                                                              " of " + std::to_string(q - 2) + "; state saved to \"" +
                                                              path + "\"\n");
        stopped.assign(run.x, run.x + n);
    }
    run_guard run(q, path);
    testing::internal::CaptureStdout();
    EXPECT_EQ(run_test(&run.loop, run.x, q - 2, false), -1);
    out += testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, reference);
    EXPECT_EQ(std::vector<int32_t>(run.state.good.digits, run.state.good.digits + n), last_digits);
    remove_scratch_folder(folder);
}

// 1279: both digit sizes at n = 128; 1024: a multiple of n = 128; 127 and 4423: n = 8 and 512.
static const resume_case in_process_cases[] = {
    {127, {0, 1, 62, 124, 125}}, {1279, {1, 640, 1276}}, {1024, {0, 511, 1021, 1022}}, {4423, {2210, 4420}},
};

INSTANTIATE_TEST_SUITE_P(Exponents, ResumeInProcess, testing::ValuesIn(in_process_cases),
                         [](const testing::TestParamInfo<resume_case>& test) {
                             return "q" + std::to_string(test.param.q);
                         });

struct stop {
    int line;           // stop once this many lines have come
    int first, second;  // the signals
};

struct program_resume_case {
    int q;
    std::vector<stop> stops;
};

static void PrintTo(const program_resume_case& one, std::ostream* os)
{
    *os << "q = " << one.q << ", stops at lines";
    for (const stop& s : one.stops)
        *os << " " << s.line;
}

class ResumeProgram : public testing::TestWithParam<program_resume_case> {};

// Stopped by SIGTERM, SIGINT and SIGHUP, by a second signal during the save of the first, by
// kill -9, and by kill -9 while SIGTERM's save is under way, then resumed by the same command each
// time: stdout is that of one run, apart from the time line.
TEST_P(ResumeProgram, SameOutputAsOneRun)
{
    const int q = GetParam().q;
    const std::string number = std::to_string(q);
    const program_run whole = run_program({TARVIC_PROGRAM, "-r", number});
    ASSERT_EQ(whole.status, 0);
    const std::string reference = iteration_lines(whole.out);
    const std::string folder = make_scratch_folder();
    const std::string path = folder + "/s.state";
    const std::vector<std::string> command = {TARVIC_PROGRAM, "-c", path, "-r", number};
    int saved_at = 0;  // the iteration the file holds
    for (const stop& s : GetParam().stops) {
        SCOPED_TRACE("stop at line " + std::to_string(s.line) + " by " + std::to_string(s.first) + " " +
                     std::to_string(s.second));
        const program_run run = run_program(command, stopped_after(s.line, s.first, s.second));
        const std::string lines = iteration_lines(run.out);
        const int first = first_line_number(lines), last = last_line_number(lines);
        if (!lines.empty()) {
            EXPECT_EQ(first, saved_at + 1);
            EXPECT_EQ(lines, lines_from(reference, first).substr(0, lines.size()));
        }
        if (run.status == 0) {  // the run was ahead of the signal, and ended
            EXPECT_EQ(result_lines(run.out), result_lines(whole.out));
            saved_at = q - 2;
            break;
        }
        EXPECT_EQ(run.status, 128 + (s.second != 0 ? s.second : s.first)) << run.err;
        // A second signal of the kind, while the first one's save is under way, changes nothing.
        if (s.first != SIGKILL && (s.second == 0 || s.second == s.first)) {
            saved_at = last;
            EXPECT_EQ(run.err, "tarvic: stopped at iteration " + std::to_string(last) + " of " +
                                   std::to_string(q - 2) + "; state saved to \"" + path + "\"\n");
        } else if (s.second != 0) {
            // Killed during the save or just before it: the file holds one state or the other.
            const program_run peek = run_program(command, stopped_after(1, SIGKILL, 0));
            const std::string peeked = iteration_lines(peek.out);
            const int next = peeked.empty() ? q - 1 : first_line_number(peeked);  // q - 1: complete
            EXPECT_TRUE(next == saved_at + 1 || (next > saved_at + 1 && next <= last + 1)) << next;
            saved_at = next - 1;
        }
    }
    const program_run end = run_program(command);
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.err, "");
    const std::string lines = iteration_lines(end.out);
    EXPECT_EQ(lines, saved_at < q - 2 ? lines_from(reference, saved_at + 1) : "");
    EXPECT_EQ(result_lines(end.out), result_lines(whole.out));
    remove_scratch_folder(folder);
}

// The start, the middle and the end of the run; 4423 has both digit sizes at n = 512, 4096 is a
// multiple of n = 512, 9941 runs at n = 1024.
static const program_resume_case program_cases[] = {
    {4423, {{1, SIGTERM, 0}, {2, SIGKILL, 0}, {1000, SIGTERM, SIGTERM}, {1000, SIGKILL, 0}, {1000, SIGINT, SIGINT},
            {2400, SIGTERM, 0}}},
    {4096, {{100, SIGTERM, SIGKILL}, {2000, SIGKILL, 0}, {3900, SIGTERM, SIGKILL}, {20, SIGTERM, 0}}},
    {9941, {{5000, SIGINT, 0}, {4900, SIGHUP, 0}, {10, SIGTERM, SIGKILL}}},
};

INSTANTIATE_TEST_SUITE_P(Exponents, ResumeProgram, testing::ValuesIn(program_cases),
                         [](const testing::TestParamInfo<program_resume_case>& test) {
                             return "q" + std::to_string(test.param.q);
                         });

// Without a state file a signal stops the run all the same, saying what was lost.
TEST(Signals, WithoutCheckpointNothingSaved)
{
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        const program_run run = run_program({TARVIC_PROGRAM, "4423"}, stopped_after(10, signal_number, 0));
        EXPECT_EQ(run.status, 128 + signal_number);
        const int last = last_line_number(run.out);
        EXPECT_GE(last, 10);
        EXPECT_LT(last, 4421);
        EXPECT_EQ(run.err, "tarvic: stopped at iteration " + std::to_string(last) +
                               " of 4421; nothing saved (use --checkpoint)\n");
    }
}

// The progress line is erased before the line that tells of the stop.
TEST(Signals, ProgressLineErasedFirst)
{
    const std::string folder = make_scratch_folder();
    const std::string path = folder + "/s.state";
    run_guard run(127, path);
    run.stop = SIGINT;
    testing::internal::CaptureStderr();
    const std::string line = "iteration 0/125";  // as if the progress line were on the terminal
    draw_status_line(line.c_str());
    EXPECT_EQ(run_test(&run.loop, run.x, 125, true), 128 + SIGINT);
    erase_status_line();  // nothing left to erase
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\r" + line + "\r" + std::string(line.size(), ' ') +
                                                          "\rtarvic: stopped at iteration 0 of 125; state saved to \"" +
                                                          path + "\"\n");
    remove_scratch_folder(folder);
}

// A signal ignored when the program starts (nohup, `trap '' HUP`, SIGINT in a script's
// background job) stays ignored: the run goes on to its verdict, with or without a state file.
TEST(Signals, IgnoredAtTheStartStayIgnored)
{
    const std::string folder = make_scratch_folder();
    const program_run whole = run_program({TARVIC_PROGRAM, "4423"});
    ASSERT_EQ(whole.status, 0);
    const struct {
        const char* name;
        int number;
    } signals[] = {{"HUP", SIGHUP}, {"INT", SIGINT}, {"TERM", SIGTERM}};
    for (const auto& one : signals) {
        for (const bool with_file : {false, true}) {
            SCOPED_TRACE(std::string(one.name) + (with_file ? " with a state file" : ""));
            const std::string path = folder + "/" + one.name + ".state";
            const std::string script = std::string("trap '' ") + one.name + "; exec \"$@\"";
            std::vector<std::string> argv = {"/bin/sh", "-c", script, "sh", TARVIC_PROGRAM};
            if (with_file)
                argv.insert(argv.end(), {"-c", path});
            argv.push_back("4423");
            const program_run run = run_program(argv, stopped_after(10, one.number, 0));
            EXPECT_EQ(run.status, 0) << run.err;
            EXPECT_EQ(iteration_lines(run.out), iteration_lines(whole.out));
            EXPECT_EQ(result_lines(run.out), result_lines(whole.out));
            EXPECT_EQ(run.err, "");
        }
    }
    remove_scratch_folder(folder);
}

// A stop between two checks saves at once the residue as it is, unchecked, next to the last one
// that passed (format 2): here the start, as no check comes within the first 10 minutes. The same
// command checks it and goes on from it.
TEST(Signals, StopSavesTheLatestResidue)
{
    const std::string folder = make_scratch_folder();
    const std::string path = folder + "/s.state";
    const program_run whole = run_program({TARVIC_PROGRAM, "-r", "4423"});
    ASSERT_EQ(whole.status, 0);
    const std::vector<std::string> command = {TARVIC_PROGRAM, "-c", path, "-r", "4423"};
    const program_run stopped = run_program(command, stopped_after(1000, SIGTERM, 0));
    ASSERT_EQ(stopped.status, 128 + SIGTERM) << stopped.err;
    const int last = last_line_number(iteration_lines(stopped.out));
    const std::string bytes = read_file(path);
    uint32_t version = 0, checked = 0, count = 0, latest = 0;
    memcpy(&version, &bytes[state_format_at], 4);
    memcpy(&count, &bytes[state_n_at], 4);
    memcpy(&checked, &bytes[state_iteration_at], 4);
    ASSERT_EQ(bytes.size(), state_file_bytes(2, int(count)));
    memcpy(&latest, &bytes[state_latest_at(int(count)) + latest_iteration_at], 4);
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(checked, 0u);
    EXPECT_EQ(int(latest), last);
    const program_run resumed = run_program(command);
    EXPECT_EQ(resumed.status, 0);
    EXPECT_EQ(resumed.err, "");
    EXPECT_EQ(iteration_lines(resumed.out), lines_from(iteration_lines(whole.out), last + 1));
    EXPECT_EQ(result_lines(resumed.out), result_lines(whole.out));
    remove_scratch_folder(folder);
}
