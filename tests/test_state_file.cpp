// The state file: refused in one line when it is not sound, with the files left as they were;
// what a stop in the middle of a save leaves behind; saves that fail on a full disk or in a
// folder that cannot be written.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "common.h"
#include "driver.h"
#include "program.h"
#include "recurrence.h"
#include "run_guard.h"
#include "tarvic.h"
#include "tools.h"

static void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << bytes;
}

static bool exists(const std::string& path)
{
    struct stat about;
    return lstat(path.c_str(), &about) == 0;
}

// The state of a test of 2^q - 1 after k squarings, as the program saves it.
static std::string state_after(int q, int k, const std::string& folder)
{
    const std::string path = folder + "/made.state";
    {
        run_guard run(q, path);
        EXPECT_EQ(run_test(&run.loop, run.x, k, true), -1);
    }
    const std::string bytes = read_file(path);
    unlink(path.c_str());
    unlink((path + ".old").c_str());
    return bytes;
}

// The bytes with their last four made the crc32 of the others again.
static std::string with_checksum(std::string bytes)
{
    const uint32_t crc = uint32_t(crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size() - 4));
    memcpy(&bytes[bytes.size() - 4], &crc, 4);
    return bytes;
}

static std::string with_word(std::string bytes, size_t at, uint32_t word)
{
    memcpy(&bytes[at], &word, 4);
    return with_checksum(bytes);
}

static std::string with_double(std::string bytes, size_t at, double value)
{
    memcpy(&bytes[at], &value, 8);
    return with_checksum(bytes);
}

// The state with the first digit that, raised by 1 within its limits, makes the residue whose
// digits start at byte `at` fail the check against hardware faults: a valid checksum over a
// residue that is not s(i).
static std::string with_digit_raised(const std::string& bytes, int q, size_t at = state_digits_at)
{
    uint32_t count = 0;
    memcpy(&count, &bytes[state_n_at], 4);
    choose_signal_length(q);
    std::vector<int32_t> digits(count);
    memcpy(digits.data(), &bytes[at], 4 * size_t(count));
    for (size_t j = 0; j < digits.size(); j++) {
        digits[j] += 1;
        if (digits_in_limits(digits.data(), q) && residue_symbol(digits.data(), q) == 1) {
            std::string raised = bytes;
            memcpy(&raised[at + 4 * j], &digits[j], 4);
            return with_checksum(raised);
        }
        digits[j] -= 1;
    }
    ADD_FAILURE() << "no digit raised by 1 fails the check";
    return bytes;
}

static std::string verdict_of_127() { return "2^127-1 Prime\n"; }

// What the line of a refused file, with no previous state to resume from, ends with.
static const std::string start_again = "; remove it to start the test again, or give another file\n";

static std::string before_time_line(const std::string& out) { return out.substr(0, out.find("time  : ")); }

class StateFile : public testing::Test {
protected:
    void SetUp() override
    {
        folder = make_scratch_folder();
        ASSERT_NE(folder, "");
        path = folder + "/s.state";
        quoted = "\"" + path + "\"";
        good = state_after(127, 50, folder);
        ASSERT_EQ(good.size(), state_file_bytes(1, 8));
    }
    void TearDown() override { remove_scratch_folder(folder); }
    program_run run(const std::vector<std::string>& words = {"127"})
    {
        std::vector<std::string> argv = {TARVIC_PROGRAM, "-c", path};
        argv.insert(argv.end(), words.begin(), words.end());
        return run_program(argv);
    }
    std::string folder, path, quoted, good;
};

struct bad_file_case {
    const char* why;
    std::function<std::string(const std::string& good, const std::string& folder)> make;
};

static const std::vector<bad_file_case>& bad_files()
{
    static const std::vector<bad_file_case> cases = {
        {"not a state file", [](const std::string&, const std::string&) { return std::string(); }},
        {"not a state file", [](const std::string&, const std::string&) { return std::string("2^127-1 Prime\n"); }},
        {"not a state file", [](const std::string& g, const std::string&) { return "X" + g.substr(1); }},
        {"truncated (8 bytes)", [](const std::string& g, const std::string&) { return g.substr(0, 8); }},
        {"truncated (30 bytes)", [](const std::string& g, const std::string&) { return g.substr(0, 30); }},
        {"truncated (91 of 92 bytes)", [](const std::string& g, const std::string&) { return g.substr(0, 91); }},
        {"not a state file (1 byte after its end)",
         [](const std::string& g, const std::string&) { return g + std::string(1, '\0'); }},
        {"not a state file (92 bytes after its end)", [](const std::string& g, const std::string&) { return g + g; }},
        {"bad checksum",
         [](const std::string& g, const std::string&) {
             std::string bytes = g;
             bytes[state_digits_at + 4] ^= 1;  // a bit of digit 1
             return bytes;
         }},
        {"bad checksum",
         [](const std::string& g, const std::string&) {
             std::string bytes = g;
             bytes[state_iteration_at] ^= 4;
             return bytes;
         }},
        {"bad checksum",
         [](const std::string& g, const std::string&) {
             std::string bytes = g;
             bytes[bytes.size() - 1] = char(bytes[bytes.size() - 1] ^ 0x40);
             return bytes;
         }},
        {"format version 3, not 1 or 2", [](const std::string& g, const std::string&) { return with_word(g, state_format_at, 3); }},
        // Format 2 has a latest state after the digits.
        {"truncated (92 of 148 bytes)", [](const std::string& g, const std::string&) { return with_word(g, state_format_at, 2); }},
        {"format version 0, not 1 or 2",
         [](const std::string& g, const std::string&) {
             std::string bytes = g;
             memset(&bytes[state_format_at], 0, 4);
             return bytes;
         }},
        {"holds the test of 2^89-1, not of 2^127-1",
         [](const std::string&, const std::string& folder) { return state_after(89, 10, folder); }},
        {"holds the test of 2^4423-1, not of 2^127-1",
         [](const std::string&, const std::string& folder) { return state_after(4423, 10, folder); }},
        {"impossible values: signal length 16, not 8",
         [](const std::string& g, const std::string&) {
             return with_word(g.substr(0, state_digits_at) + std::string(4 * 16 + 4, '\0'), state_n_at, 16);
         }},
        {"impossible values: iteration 126 beyond 125",
         [](const std::string& g, const std::string&) { return with_word(g, state_iteration_at, 126); }},
        {"impossible values: iteration 4294967295 beyond 125",
         [](const std::string& g, const std::string&) { return with_word(g, state_iteration_at, 0xffffffffu); }},
        {"impossible values: seconds or rounding error",
         [](const std::string& g, const std::string&) { return with_double(g, state_maxerr_at, 0.5); }},
        {"impossible values: seconds or rounding error",
         [](const std::string& g, const std::string&) { return with_double(g, state_seconds_at, NAN); }},
        {"impossible values: seconds or rounding error",
         [](const std::string& g, const std::string&) { return with_double(g, state_seconds_at, -1.0); }},
        {"impossible values: digits beyond their limits",
         [](const std::string& g, const std::string&) { return with_word(g, state_digits_at + 4 * 3, 32769); }},
        {"impossible values: digits beyond their limits",
         [](const std::string& g, const std::string&) { return with_word(g, state_digits_at + 4 * 7, uint32_t(-16385)); }},
        {"the residue of iteration 50 fails the check against hardware faults",
         [](const std::string& g, const std::string&) { return with_digit_raised(g, 127); }},
    };
    return cases;
}

// Alone, a bad file stops the program before any squaring, with status 3, and stays as it was.
TEST_F(StateFile, BadFileAloneIsRefused)
{
    for (const bad_file_case& one : bad_files()) {
        const std::string bad = one.make(good, folder);
        SCOPED_TRACE(one.why);
        write_file(path, bad);
        const program_run refused = run({"127", "QUIET"});
        EXPECT_EQ(refused.status, status_bad_state);
        EXPECT_EQ(refused.out, "");
        EXPECT_EQ(refused.err, "tarvic: " + quoted + ": " + one.why + start_again);
        EXPECT_EQ(read_file(path), bad);
        EXPECT_FALSE(exists(path + ".old") || exists(path + ".new") || exists(path + ".bad"));
        // No more a good one as the previous state.
        write_file(path + ".old", bad);
        const program_run both = run({"127", "QUIET"});
        EXPECT_EQ(both.status, status_bad_state);
        EXPECT_EQ(both.err, "tarvic: " + quoted + ": " + one.why + "\ntarvic: \"" + path + ".old\": " + one.why +
                                "; remove both to start the test again, or give another file\n");
        EXPECT_EQ(read_file(path), bad);
        EXPECT_EQ(read_file(path + ".old"), bad);
        // The previous state alone, bad, is not overwritten by a new run either.
        unlink(path.c_str());
        const program_run old_only = run({"127", "QUIET"});
        EXPECT_EQ(old_only.status, status_bad_state);
        EXPECT_EQ(old_only.err, "tarvic: \"" + path + ".old\": " + one.why + start_again);
        EXPECT_EQ(read_file(path + ".old"), bad);
        EXPECT_FALSE(exists(path));
        unlink((path + ".old").c_str());
    }
}

// A bad file with a good previous state: the run resumes from that, and keeps the bad one aside.
TEST_F(StateFile, BadFileWithGoodPreviousState)
{
    for (const bad_file_case& one : bad_files()) {
        const std::string bad = one.make(good, folder);
        SCOPED_TRACE(one.why);
        write_file(path, bad);
        write_file(path + ".old", good);
        const program_run resumed = run({"127"});
        EXPECT_EQ(resumed.status, 0);
        EXPECT_EQ(resumed.err, "tarvic: " + quoted + ": " + one.why + "\ntarvic: resuming from \"" + path +
                                   ".old\"; " + quoted + " is kept as \"" + path + ".bad\"\n");
        const std::string golden = read_file(std::string(TARVIC_TEST_DATA) + "/q127.stdout");
        EXPECT_EQ(before_time_line(resumed.out), golden.substr(golden.find("\n51 maxerr") + 1));
        EXPECT_EQ(read_file(path + ".bad"), bad);
        // Once aside, a bad file is never overwritten: the next refusal says so and stops.
        write_file(path, bad);
        const program_run again = run({"127"});
        EXPECT_EQ(again.status, status_bad_state);
        EXPECT_EQ(again.out, "");
        EXPECT_EQ(again.err, "tarvic: " + quoted + ": " + one.why + "\ntarvic: not resuming from \"" + path +
                                 ".old\": \"" + path + ".bad\" is in the way of " + quoted +
                                 "; remove or rename it to resume\n");
        EXPECT_EQ(read_file(path), bad);
        unlink(path.c_str());
        unlink((path + ".old").c_str());
        unlink((path + ".bad").c_str());
    }
}

// A folder where the file should be is not a state file either.
TEST_F(StateFile, FolderInPlaceOfTheFile)
{
    ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    const program_run refused = run({"127", "QUIET"});
    EXPECT_EQ(refused.status, status_bad_state);
    EXPECT_EQ(refused.err, "tarvic: " + quoted + ": not a state file (not a regular file)" + start_again);
    EXPECT_TRUE(exists(path));
}

// Every state that a stop in the middle of a save leaves: the new file cut anywhere, whole, or
// already renamed while the file itself is missing. The run resumes from the last whole state.
TEST_F(StateFile, StopDuringASave)
{
    const std::string earlier = state_after(127, 20, folder);
    const std::string later = state_after(127, 90, folder);
    const std::string golden = read_file(std::string(TARVIC_TEST_DATA) + "/q127.stdout");
    const struct {
        const char* what;
        const char* file;  // "good": the state at 50 in path, the one at 20 in path.old
        size_t new_bytes;  // how much of the later state is in path.new; npos for none
        int resumed_at;
        bool missing;
    } cases[] = {
        {"nothing of the new file yet", "good", 0, 50, false},
        {"the new file begun", "good", 10, 50, false},
        {"the new file cut in its header", "good", state_seconds_at, 50, false},
        {"the new file cut in its digits", "good", state_digits_at + 14, 50, false},
        {"the new file cut before its checksum", "good", state_file_bytes(1, 8) - 1, 50, false},
        {"the new file whole, not yet renamed", "good", state_file_bytes(1, 8), 50, false},
        {"the file renamed to the previous state", "", state_file_bytes(1, 8), 50, true},
        {"the first save, cut", "", 50, 0, false},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        if (std::string(one.file) == "good") {
            write_file(path, good);
            write_file(path + ".old", earlier);
        } else if (one.missing) {
            write_file(path + ".old", good);
        }
        write_file(path + ".new", later.substr(0, one.new_bytes));
        const program_run resumed = run({"127"});
        EXPECT_EQ(resumed.status, 0);
        EXPECT_EQ(resumed.err, one.missing ? "tarvic: " + quoted + " is missing; resuming from \"" + path + ".old\"\n"
                                         : "");
        const std::string from = one.resumed_at == 0 ? "1 maxerr" : "\n" + std::to_string(one.resumed_at + 1) + " maxerr";
        EXPECT_EQ(before_time_line(resumed.out), golden.substr(golden.find(from) + (one.resumed_at == 0 ? 0 : 1)));
        EXPECT_FALSE(exists(path + ".new"));
        unlink(path.c_str());
        unlink((path + ".old").c_str());
    }
}

// A complete test says its verdict, its time and residue again, without squaring.
TEST_F(StateFile, CompleteTestSaysItsVerdictAgain)
{
    const program_run first = run({"-r", "127"});
    ASSERT_EQ(first.status, 0);
    const std::string out = first.out;
    const std::string last = out.substr(out.find("2^127-1 Prime\n"));
    const std::string saved = read_file(path);
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"-r", "127"}, {"-r", "127", "QUIET"}}) {
        SCOPED_TRACE(words.size());
        const program_run again = run(words);
        EXPECT_EQ(again.status, 0);
        EXPECT_EQ(again.out, last);
        EXPECT_EQ(again.err, "");
        EXPECT_EQ(read_file(path), saved);
    }
    EXPECT_EQ(run({"127"}).out, last.substr(0, last.find("residue")));
}

// Saves that fail go on failing quietly after one line, the run goes on in memory, and a save
// that works again clears the failure.
TEST_F(StateFile, FailedSaveIsTriedAgain)
{
    const std::string blocked = folder + "/not_a_folder";
    write_file(blocked, "a file where the folder of the state should be");
    const std::string inner = blocked + "/s.state";
    run_guard run(127, inner);
    ASSERT_EQ(run.opened, -1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_test(&run.loop, run.x, 30, true), -1);
    EXPECT_EQ(run_test(&run.loop, run.x, 40, true), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tarvic: cannot save the state to \"" + inner +
                  "\": Not a directory; the run goes on and saves again later\n");
    EXPECT_TRUE(run.state.unsaved);
    unlink(blocked.c_str());
    ASSERT_EQ(mkdir(blocked.c_str(), 0755), 0);
    EXPECT_EQ(run_test(&run.loop, run.x, 50, true), -1);
    EXPECT_FALSE(run.state.unsaved);
    const std::string saved = read_file(inner);
    ASSERT_EQ(saved.size(), good.size());
    // The same state as the program saved at 50, but for the seconds it took and the checksum.
    const size_t crc_at = saved.size() - state_crc_bytes;
    EXPECT_EQ(saved.substr(0, state_seconds_at), good.substr(0, state_seconds_at));
    EXPECT_EQ(saved.substr(state_maxerr_at, crc_at - state_maxerr_at), good.substr(state_maxerr_at, crc_at - state_maxerr_at));
    // A stop while the saves fail says that nothing could be saved.
    unlink(inner.c_str());
    unlink((inner + ".old").c_str());
    rmdir(blocked.c_str());
    write_file(blocked, "");
    run.stop = SIGTERM;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_test(&run.loop, run.x, 125, true), 128 + SIGTERM);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tarvic: cannot save the state to \"" + inner +
                  "\": Not a directory; the run goes on and saves again later\n"
                  "tarvic: stopped at iteration 50 of 125; the state could not be saved\n");
}

// A state file that could never be saved (sysfs refuses even root; a file where a folder should
// be; no such folder) is refused at the start, in one line, before any squaring.
TEST_F(StateFile, FolderThatCannotBeWritten)
{
    // /sys last: where the system has none, the case is skipped after the others have run.
    for (const std::string& where :
         {folder + "/file/s.state", folder + "/no/such/folder/s.state", std::string("/sys/tarvic.state")}) {
        SCOPED_TRACE(where);
        if (where.compare(0, 5, "/sys/") == 0 && !exists("/sys/kernel"))
            GTEST_SKIP() << "no /sys here: \"" << where << "\" is not tried";
        write_file(folder + "/file", "");
        const program_run run = run_program({TARVIC_PROGRAM, "-c", where, "-r", "127"});
        EXPECT_EQ(run.status, status_bad_state);
        EXPECT_EQ(run.out, "");
        const std::string told =
            "tarvic: cannot use \"" + where + "\" as the state file: cannot create \"" + where + ".lock\": ";
        EXPECT_EQ(run.err.substr(0, told.size()), told);
        const std::string hint = "; give a file in a folder that exists and can be written\n";
        EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), hint.size())), hint);
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1);
    }
}

// A file system that takes no more: a limit on the size of files (ulimit -f, which needs no
// privilege), a full disk and a read-only folder, each a small file system of its own in a mount
// namespace where the system allows one. The last good state stays whole, nothing is left beside
// it, and the verdict is out with status 4.
TEST_F(StateFile, FullDiskAndReadOnlyFolder)
{
    const std::string disk = folder + "/disk";
    ASSERT_EQ(mkdir(disk.c_str(), 0755), 0);
    const std::string source = folder + "/source.state";
    write_file(source, state_after(4423, 100, folder));  // 2108 bytes, more than 1024
    // $1 the mount options ("" for none), $2 what is done before the run.
    const std::string script =
        "if [ -n \"$1\" ]; then mount -t tmpfs -o \"$1\" tmpfs \"$D\" || exit 99; fi\n"
        "eval \"$2\"\n"
        "\"$T\" -c \"$D/s.state\" -r 4423 QUIET\n"
        "echo \"status $?\"\n"
        "ls \"$D\"\n"
        "cmp -s \"$D/s.state\" \"$S\" && echo same\n";
    const struct {
        const char* what;
        bool own_mount;
        const char* options;
        const char* before;
        const char* message;
        const char* after;  // ls, and "same" where the file is still the good state; null: refused
    } cases[] = {
        {"file size limit, with a state", false, "", "cp \"$S\" \"$D/s.state\"; ulimit -f 2", "File too large",
         "s.state\ns.state.lock\nsame\n"},
        {"file size limit, new run", false, "", "rm -f \"$D\"/*; ulimit -f 2", "File too large", "s.state.lock\n"},
        {"full, with a state", true, "size=64k", "cp \"$S\" \"$D/s.state\"; cat /dev/zero > \"$D/fill\" 2>/dev/null",
         "No space left on device", "fill\ns.state\ns.state.lock\nsame\n"},
        {"full, new run", true, "size=64k", "cat /dev/zero > \"$D/fill\" 2>/dev/null", "No space left on device",
         "fill\ns.state.lock\n"},
        // Where not even the lock can be made, nothing is squared.
        {"read-only, new run", true, "ro", ":", "Read-only file system", nullptr},
    };
    const std::string unshare = find_on_path("unshare");
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        std::vector<std::string> argv = {"/usr/bin/env", "D=" + disk, "S=" + source,
                                         std::string("T=") + TARVIC_PROGRAM, "/bin/sh", "-c", script, "sh",
                                         one.options, one.before};
        if (one.own_mount) {
            // The cases of their own mount come last: none of them can run where one cannot.
            if (unshare.empty())
                GTEST_SKIP() << "unshare (util-linux) is not installed: \"" << one.what << "\" is not tried";
            argv.insert(argv.begin(), {unshare, "-rm"});
        }
        const program_run run = run_program(argv);
        if (one.own_mount && run.status != 0 && run.out.empty()) {
            GTEST_SKIP() << "no mount namespace here (" << run.err << "): \"" << one.what << "\" is not tried";
        }
        if (one.after == nullptr) {
            EXPECT_EQ(run.out, "status 3\n");
            EXPECT_EQ(run.err, "tarvic: cannot use \"" + disk + "/s.state\" as the state file: cannot create \"" + disk +
                                   "/s.state.lock\": " + one.message +
                                   "; give a file in a folder that exists and can be written\n");
            continue;
        }
        const std::string end = "residue: " + std::string(16, '0') + "\nstatus 4\n" + std::string(one.after);
        ASSERT_GE(run.out.size(), end.size()) << run.out;
        EXPECT_EQ(run.out.substr(0, 15), "2^4423-1 Prime\n");
        EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end);
        EXPECT_EQ(run.err, "tarvic: cannot save the state to \"" + disk + "/s.state\": " + one.message +
                               "; the run goes on and saves again later\n");
    }
}

// A folder that can be written but not opened (write and search, no read): the renames put the
// new state in place and only the sync of the folder fails. The save is told as done, once, with
// what may be lost, and the verdict's status is 0. Root runs it as nobody, who owns the folder.
TEST_F(StateFile, SavedButFolderNotSynced)
{
    const uid_t nobody = 65534;
    const bool root = geteuid() == 0;
    const std::string blind = folder + "/blind";
    ASSERT_EQ(mkdir(blind.c_str(), 0300), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0711), 0);
    if (root) {
        ASSERT_EQ(chown(blind.c_str(), nobody, nobody), 0);
    }
    const std::string inner = blind + "/s.state";
    {
        run_guard run(127, inner);
        ASSERT_EQ(run.opened, -1);
        if (root) {
            ASSERT_EQ(seteuid(nobody), 0);
        }
        testing::internal::CaptureStderr();
        const int first = run_test(&run.loop, run.x, 30, true);
        const int second = run_test(&run.loop, run.x, 125, true);
        const std::string told = testing::internal::GetCapturedStderr();
        if (root) {
            ASSERT_EQ(seteuid(0), 0);
        }
        EXPECT_EQ(first, -1);
        EXPECT_EQ(second, -1);
        EXPECT_EQ(told, "tarvic: the state is saved to \"" + inner +
                            "\", but its folder cannot be synced: Permission denied; a crash of the system may lose "
                            "the save\n");
        EXPECT_FALSE(run.state.unsaved);
        testing::internal::CaptureStdout();
        const command_options options;
        EXPECT_EQ(report_result(&run.state, &options), 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout().substr(0, 14), verdict_of_127());
    }
    EXPECT_EQ(read_file(inner).substr(state_iteration_at, 4), std::string("\x7d\0\0\0", 4));  // 125
}

// Another run's lock, taken here: a run on the same file is refused at once, in one line, with
// its own status, and the file is left as it was; once the lock is let go, the run goes on.
TEST_F(StateFile, LockedFileIsRefused)
{
    write_file(path, good);
    const int held = open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    const program_run refused = run({"-r", "127"});
    EXPECT_EQ(refused.status, status_state_in_use);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "tarvic: " + quoted + " is in use: another run holds \"" + path +
                               ".lock\"; wait for it to end, or give another file\n");
    EXPECT_EQ(read_file(path), good);
    EXPECT_FALSE(exists(path + ".old") || exists(path + ".new"));
    close(held);
    const program_run resumed = run({"-r", "127", "QUIET"});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(resumed.out.substr(0, 14), verdict_of_127());
}

// A run of its own, stopped by SIGSTOP once it has printed `lines` lines: another run on its
// file meets its lock; the first then goes on, or is killed, whose lock dies with it.
TEST_F(StateFile, SecondRunOnAFileInUse)
{
    const program_run whole = run_program({TARVIC_PROGRAM, "-r", "4423"});
    ASSERT_EQ(whole.status, 0);
    for (const bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "the first run killed" : "the first run goes on");
        unlink(path.c_str());
        unlink((path + ".old").c_str());
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], 1);
        posix_spawn_file_actions_addclose(&actions, ends[0]);
        const std::vector<std::string> words = {TARVIC_PROGRAM, "-c", path, "-r", "4423"};
        std::vector<char*> args;
        for (const std::string& word : words)
            args.push_back(const_cast<char*>(word.c_str()));
        args.push_back(nullptr);
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        std::string out;
        char buffer[4096];
        ssize_t got;
        while (std::count(out.begin(), out.end(), '\n') < 10 && (got = read(ends[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, size_t(got));
        kill(pid, SIGSTOP);
        int wstatus = 0;
        ASSERT_EQ(waitpid(pid, &wstatus, WUNTRACED), pid);
        ASSERT_TRUE(WIFSTOPPED(wstatus));
        const std::string before = read_file(path);
        const program_run second = run({"-r", "4423", "QUIET"});
        EXPECT_EQ(second.status, status_state_in_use);
        EXPECT_EQ(second.out, "");
        EXPECT_EQ(second.err, "tarvic: " + quoted + " is in use: another run holds \"" + path +
                                  ".lock\"; wait for it to end, or give another file\n");
        EXPECT_EQ(read_file(path), before);
        kill(pid, killed ? SIGKILL : SIGCONT);
        while ((got = read(ends[0], buffer, sizeof buffer)) > 0)
            out.append(buffer, size_t(got));
        close(ends[0]);
        ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
        if (killed) {
            EXPECT_TRUE(WIFSIGNALED(wstatus));
            const program_run resumed = run({"-r", "4423", "QUIET"});
            EXPECT_EQ(resumed.status, 0) << resumed.err;
            EXPECT_EQ(resumed.out.substr(0, 16), whole.out.substr(whole.out.find("2^4423-1"), 16));
            EXPECT_EQ(resumed.out.substr(resumed.out.find("residue")), whole.out.substr(whole.out.find("residue")));
        } else {
            EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
            EXPECT_EQ(out.substr(0, out.find("time  :")), whole.out.substr(0, whole.out.find("time  :")));
        }
    }
}

// At no moment of a save is the file's name missing: the previous state is linked as
// path.old, and the new one renamed over path. inotify sees every change of the folder's names.
TEST_F(StateFile, FileInPlaceDuringEverySave)
{
    run_guard run(127, path);
    ASSERT_EQ(run.opened, -1);
    ASSERT_EQ(run_test(&run.loop, run.x, 30, true), -1);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, folder.c_str(), IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE), 0);
    ASSERT_EQ(run_test(&run.loop, run.x, 60, true), -1);
    const std::string at_60 = read_file(path);
    ASSERT_EQ(run_test(&run.loop, run.x, 90, true), -1);
    std::vector<std::string> names_gone, names_come;
    alignas(inotify_event) char buffer[65536];
    ssize_t got;
    while ((got = read(watch, buffer, sizeof buffer)) > 0) {
        for (char* p = buffer; p < buffer + got;) {
            const inotify_event* event = reinterpret_cast<const inotify_event*>(p);
            const std::string name = event->len > 0 ? event->name : "";
            if (event->mask & (IN_DELETE | IN_MOVED_FROM))
                names_gone.push_back(name);
            if (event->mask & (IN_CREATE | IN_MOVED_TO))
                names_come.push_back(name);
            p += sizeof(inotify_event) + event->len;
        }
    }
    close(watch);
    EXPECT_EQ(std::count(names_gone.begin(), names_gone.end(), "s.state"), 0);
    EXPECT_EQ(std::count(names_come.begin(), names_come.end(), "s.state"), 2);
    EXPECT_EQ(std::count(names_come.begin(), names_come.end(), "s.state.old"), 2);
    EXPECT_EQ(read_file(path + ".old"), at_60);
    EXPECT_EQ(read_file(path).substr(state_iteration_at, 4), std::string("\x5a\0\0\0", 4));  // 90
}

// A stop saves the residue as it is, at once, without the check (at the largest exponents a
// check takes half a minute): a residue that would fail it is saved as it is, unchecked, and
// found out when the run resumes.
TEST_F(StateFile, StopSavesWithoutACheck)
{
    run_guard run(127, path);
    ASSERT_EQ(run.opened, -1);
    ASSERT_EQ(run_test(&run.loop, run.x, 50, true), -1);
    const std::string at_50 = read_file(path);
    // x as a fault would leave it, within the limits of its digits but not s(50).
    const std::string faulty = with_digit_raised(at_50, 127);
    for (int j = 0; j < n; j++) {
        int32_t digit = 0;
        memcpy(&digit, &faulty[state_digits_at + 4 * size_t(j)], 4);
        run.x[j] = double(digit);
    }
    run.stop = SIGTERM;
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_test(&run.loop, run.x, 125, true), 128 + SIGTERM);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "tarvic: stopped at iteration 50 of 125; state saved to " + quoted + "\n");
    EXPECT_EQ(read_file(path), at_50);  // the same iteration as the good state: that one alone
}

// A save between two checks holds the residue as it is (format 2) next to the last that passed.
// On resuming the newer one is checked first; where it fails the run goes back to the checked
// one, and where both fail the file is refused. Format 1 holds the checked one alone.
TEST_F(StateFile, LatestResidueNextToTheCheckedOne)
{
    std::string both;
    {
        run_guard run(127, path);
        ASSERT_EQ(run_test(&run.loop, run.x, 50, true), -1);
        const residue_state good_50 = run.state.good;
        const std::vector<int32_t> at_50(good_50.digits, good_50.digits + n);
        ASSERT_EQ(run_test(&run.loop, run.x, 80, true), -1);
        // The good state of 50 with the squarings to 80 after it, as between two checks.
        residue_state& checked = run.state.good;
        memcpy(checked.digits, at_50.data(), 4 * at_50.size());
        checked.iteration = 50;
        checked.seconds = good_50.seconds;
        checked.maxerr = good_50.maxerr;
        ASSERT_TRUE(take_latest(&run.state, run.x, 80, run.loop.seconds, run.loop.maxerr));
        ASSERT_TRUE(save_state(&run.state));
        both = read_file(path);
    }
    ASSERT_EQ(both.size(), state_file_bytes(2, 8));
    const size_t at = state_latest_at(8);
    uint32_t version = 0, checked = 0, latest = 0;
    memcpy(&version, &both[state_format_at], 4);
    memcpy(&checked, &both[state_iteration_at], 4);
    memcpy(&latest, &both[at + latest_iteration_at], 4);
    EXPECT_EQ(version, 2u);
    EXPECT_EQ(checked, 50u);
    EXPECT_EQ(latest, 80u);
    const std::string golden = read_file(std::string(TARVIC_TEST_DATA) + "/q127.stdout");
    const std::string from_50 = golden.substr(golden.find("\n51 maxerr") + 1);
    const std::string from_80 = golden.substr(golden.find("\n81 maxerr") + 1);
    const std::string fails_80 = "tarvic: " + quoted + ": the residue of iteration 80 fails the check against "
                                 "hardware faults; resuming from the checked one of iteration 50\n";
    const struct {
        const char* what;
        std::string bytes;
        int status;
        std::string out, err;
    } cases[] = {
        {"both sound", both, 0, from_80, ""},
        {"the latest faulty", with_digit_raised(both, 127, at + latest_digits_at), 0, from_50, fails_80},
        {"the checked one faulty", with_digit_raised(both, 127), 0, from_80, ""},
        {"both faulty", with_digit_raised(with_digit_raised(both, 127), 127, at + latest_digits_at), status_bad_state, "",
         "tarvic: " + quoted + ": the residue of iteration 80, and the checked one of iteration 50, fail the check "
                                "against hardware faults" + start_again},
        {"the latest before the checked one", with_word(both, at + latest_iteration_at, 50), status_bad_state, "",
         "tarvic: " + quoted + ": impossible values: latest iteration 50 not from 51 to 125" + start_again},
        {"the latest beyond the end", with_word(both, at + latest_iteration_at, 126), status_bad_state, "",
         "tarvic: " + quoted + ": impossible values: latest iteration 126 not from 51 to 125" + start_again},
        {"the latest error impossible", with_double(both, at + latest_maxerr_at, 0.5), status_bad_state, "",
         "tarvic: " + quoted + ": impossible values: latest seconds or rounding error" + start_again},
        {"a latest digit beyond its limits", with_word(both, at + latest_digits_at + 4 * 3, 32769), status_bad_state, "",
         "tarvic: " + quoted + ": impossible values: latest digits beyond their limits" + start_again},
        {"the latest cut off", both.substr(0, 100), status_bad_state, "",
         "tarvic: " + quoted + ": truncated (100 of 148 bytes)" + start_again},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(one.what);
        unlink((path + ".old").c_str());
        write_file(path, one.bytes);
        const program_run resumed = run({"127"});
        EXPECT_EQ(resumed.status, one.status);
        EXPECT_EQ(resumed.err, one.err);
        EXPECT_EQ(one.status == 0 ? before_time_line(resumed.out) : resumed.out, one.out);
        if (one.status != 0) {
            EXPECT_EQ(read_file(path), one.bytes);
        }
    }
}
