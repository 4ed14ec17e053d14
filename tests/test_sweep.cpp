// scripts/sweep: the exponents it tests and skips, its verdicts, and a sweep resumed after a stop.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "driver.h"
#include "program.h"
#include "tarvic.h"
#include "tools.h"

// Runs the sweep script as a child process and compares its exit status, output, table and joblog
// with what a known list of Mersenne prime exponents predicts. The fixture gives each test a
// scratch folder and names the program under test in the TARVIC environment variable, which the
// children inherit. Small parsers turn the table into pairs of exponent and verdict, so that times
// are left out of the comparison. Some tests put a shell script in place of the program, to stall
// or fail at exponent 13, then run the sweep again on the same table and joblog to see what is
// redone.
static const std::string sweep = std::string(TARVIC_SOURCE_DIR) + "/scripts/sweep";
// The list stops at 127 and the next such exponent is 521, so an expected range must end below 521
// or a prime would be predicted as "Not prime".
static const std::set<int> mersenne_prime_exponents = {2, 3, 5, 7, 13, 17, 19, 31, 61, 89, 107, 127};

static std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// getline yields no field after a final tab, so an empty last column is added by hand: "13\tx\t"
// gives three fields, not two. An empty line gives none.
static std::vector<std::string> fields_of(const std::string& line)
{
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, '\t');)
        fields.push_back(field);
    if (!line.empty() && line.back() == '\t')
        fields.push_back("");
    return fields;
}

// Exponent and verdict of every line after the header, checking each line's form on the way.
static std::vector<std::pair<int, std::string>> verdicts_of(const std::string& table)
{
    std::vector<std::pair<int, std::string>> verdicts;
    const std::vector<std::string> lines = lines_of(table);
    // The EXPECT forms are used because the ASSERT forms return without a value, which a function
    // with a result cannot do. The early return below then keeps lines[0] from being read in an
    // empty vector.
    EXPECT_FALSE(lines.empty());
    if (lines.empty())
        return verdicts;
    EXPECT_EQ(lines[0], "exponent\tverdict\tseconds");
    for (size_t k = 1; k < lines.size(); k++) {
        const std::vector<std::string> fields = fields_of(lines[k]);
        EXPECT_EQ(fields.size(), 3u) << lines[k];
        // A malformed line has already failed the test; skipping it avoids indexing fields that
        // are not there.
        if (fields.size() != 3)
            continue;
        // The seconds column must be a number for these two verdicts alone; a line such as "failed
        // (exit 20)" may hold anything there.
        if (fields[1] == "Prime" || fields[1] == "Not prime") {
            EXPECT_GE(std::stod(fields[2]), 0.0) << lines[k];
        }
        verdicts.emplace_back(std::stoi(fields[0]), fields[1]);
    }
    return verdicts;
}

// Both ends are included. Composite exponents and 1 give no entry, so from 1 to 200 there are 46
// pairs, in rising order as the table must have them.
static std::vector<std::pair<int, std::string>> expected_verdicts(int from, int to)
{
    std::vector<std::pair<int, std::string>> verdicts;
    for (int q = from; q <= to; q++)
        if (exponent_is_prime(q))
            verdicts.emplace_back(q, mersenne_prime_exponents.count(q) ? "Prime" : "Not prime");
    return verdicts;
}

// Replaces any earlier content. Binary mode keeps bytes such as "\r\n" as given, and the temporary
// stream closes at the end of the statement, so a child started next reads the whole text.
static void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class Sweep : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip returns from here with folder still empty. TearDown runs all the same, which is
        // why it tests folder before removing it.
        if (find_on_path("parallel").empty())
            GTEST_SKIP() << "GNU parallel is not installed (scripts/setup test)";
        folder = make_scratch_folder();
        ASSERT_NE(folder, "");
        out = folder + "/sweep.tsv";
        setenv("TARVIC", TARVIC_PROGRAM, 1);
    }
    void TearDown() override
    {
        unsetenv("TARVIC");
        if (!folder.empty())
            remove_scratch_folder(folder);
    }
    std::string folder, out;
};

static std::string skip_line(int q)
{
    // 1 needs words of its own because it is neither prime nor composite, so the reason given for
    // the others does not hold for it.
    return q == 1 ? "skip 1: not a prime exponent (2^1-1 = 1)"
                  : "skip " + std::to_string(q) + ": composite exponent, so 2^" + std::to_string(q) + "-1 is composite";
}

// The skipped exponents are counted; -v lists them too.
TEST_F(Sweep, TestsPrimeExponentsAndCountsTheOthers)
{
    const program_run run = run_program({sweep, "1", "200", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(verdicts_of(read_file(out)), expected_verdicts(1, 200));
    // Of the 200 exponents 46 are prime, which leaves 154: 153 composites, and 1 named apart.
    EXPECT_EQ(run.out, "skipped 153 composite exponents and the exponent 1\n" + out
                           + ": 46 exponents tested, 0 failed; Prime: 2 3 5 7 13 17 19 31 61 89 107 127\n");
    EXPECT_EQ(run.err, "");

    const program_run plain = run_program({sweep, "2", "2000", folder + "/plain.tsv"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // From 2 to 2000 there are 1999 exponents, 303 of them prime, so 1696 are skipped. The range
    // starts above 1, so the line must not mention it.
    EXPECT_EQ(lines_of(plain.out).at(0), "skipped 1696 composite exponents");

    const std::string listed = folder + "/listed.tsv";
    const program_run verbose = run_program({sweep, "-v", "1", "30", listed});
    ASSERT_EQ(verbose.status, 0) << verbose.err;
    std::vector<std::string> expected;
    // With -v the skipped exponents come one to a line in rising order, ahead of the two closing
    // lines.
    for (int q = 1; q <= 30; q++)
        if (!exponent_is_prime(q))
            expected.push_back(skip_line(q));
    expected.push_back("skipped 19 composite exponents and the exponent 1");
    expected.push_back(listed + ": 10 exponents tested, 0 failed; Prime: 2 3 5 7 13 17 19");
    EXPECT_EQ(lines_of(verbose.out), expected);
}

// A list, from a file or standard input: each exponent once, in order, whatever its spacing.
TEST_F(Sweep, TestsTheExponentsOfAList)
{
    const std::string list = folder + "/exponents";
    // Covers leading blanks, a tab, an empty line, a CR before the newline, a repeated 13 and
    // numbers out of order. 4 and 1 are the two skipped, which leaves five exponents in sorted
    // order.
    write_file(list, "  127 13\t4 89\n\n11 13 1 97\r\n");
    const std::vector<std::pair<int, std::string>> expected = {
        {11, "Not prime"}, {13, "Prime"}, {89, "Prime"}, {97, "Not prime"}, {127, "Prime"}};
    const std::string summary = "skipped 1 composite exponent and the exponent 1\n";

    const program_run from_file = run_program({sweep, "-l", list, out});
    ASSERT_EQ(from_file.status, 0) << from_file.err;
    EXPECT_EQ(verdicts_of(read_file(out)), expected);
    EXPECT_EQ(from_file.out, summary + out + ": 5 exponents tested, 0 failed; Prime: 13 89 127\n");

    const std::string piped = folder + "/piped.tsv";
    // After -c the shell takes the next words as $0, $1 and $2: the script, the table and the
    // list. Passing them this way avoids quoting paths inside the command, and "-l -" reads the
    // redirected list.
    const program_run from_input = run_program({"/bin/sh", "-c", "exec \"$0\" -l - \"$1\" <\"$2\"", sweep, piped, list});
    ASSERT_EQ(from_input.status, 0) << from_input.err;
    EXPECT_EQ(verdicts_of(read_file(piped)), expected);

    // The valid 7 and 11 come first, so this also shows that one bad word stops the sweep before
    // it writes a table.
    write_file(list, "7 11\n2^31-1\n");
    const program_run bad = run_program({sweep, "-l", list, folder + "/bad.tsv"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.err, "sweep: not an exponent from 1 to 1073741823 in the list \"" + list + "\": \"2^31-1\"\n");
    EXPECT_NE(access((folder + "/bad.tsv").c_str(), F_OK), 0);
}

// A program that cannot run is refused before anything starts: no table, no joblog.
TEST_F(Sweep, RefusesAProgramThatCannotRun)
{
    // Three ways to fail: a path that does not exist, a directory, and a bare name to be looked up
    // on PATH. All three use the same out, so a file left by one would fail the next as well.
    for (const std::string& program : {folder + "/no_such_tarvic", folder, std::string("no_such_tarvic")}) {
        setenv("TARVIC", program.c_str(), 1);
        const program_run run = run_program({sweep, "2", "20", out});
        EXPECT_EQ(run.status, 2) << program;
        EXPECT_EQ(run.err, "sweep: cannot run \"" + program
                               + "\": not an executable file, nor on PATH (scripts/build makes build/tarvic; TARVIC "
                                 "names another)\n");
        EXPECT_NE(access(out.c_str(), F_OK), 0);
        EXPECT_NE(access((out + ".joblog").c_str(), F_OK), 0);
    }
}

// Runs argv in a process group of its own, as a terminal's foreground job, and sends it Ctrl-C's
// SIGINT once the file marker exists.
static program_run interrupted_run(const std::vector<std::string>& argv, const std::string& marker)
{
    const std::string out_name = marker + ".out", err_name = marker + ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, and a shell cannot trap one that was ignored
    // when it started. Restoring the default lets the script see SIGINT however the test itself
    // was launched.
    sigaddset(&defaults, SIGINT);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 means a new group whose id is the child's own pid. The kill below relies on that,
    // and the test process stays outside the group.
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> args;
    for (const std::string& word : argv)
        args.push_back(const_cast<char*>(word.c_str()));
    // The pointers borrow from argv, which outlives the call; posix_spawn needs the null at the
    // end.
    args.push_back(nullptr);
    program_run run = {-1, "", ""};
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], &actions, &attributes, args.data(), environ) == 0) {
        int wstatus = 0;
        // Looks every 10 ms, and also stops if the child ends before making the marker, so an
        // early failure does not hang the test. In that case wstatus is already filled here, and
        // the later waitpid finds no child and leaves it as it is.
        while (access(marker.c_str(), F_OK) != 0 && waitpid(pid, &wstatus, WNOHANG) == 0)
            usleep(10000);
        // The negative pid signals the whole group, so the script's own children in that group get
        // SIGINT too, as they would from a terminal.
        kill(-pid, SIGINT);
        waitpid(pid, &wstatus, 0);
        // Death by a signal is reported the way a shell does it: SIGINT is 2, so it gives 130, the
        // same number as a script that exits with 130 itself.
        run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    run.out = read_file(out_name);
    run.err = read_file(err_name);
    return run;
}

// Ctrl-C in the middle: the summary says so, how many are left and how to resume, and that command finishes.
TEST_F(Sweep, SaysAnInterruptedSweepIsUnfinished)
{
    const std::string stalling = folder + "/stalling_tarvic", marker = folder + "/stalled";
    // For 13 the script creates the marker, then becomes a long sleep, so interrupted_run knows
    // the sweep is held at that exponent. Other exponents go to the real program.
    write_file(stalling, "#!/bin/sh\n[ \"$1\" = 13 ] && { : >" + marker + "; exec sleep 600; }\nexec " + TARVIC_PROGRAM
                             + " \"$@\"\n");
    chmod(stalling.c_str(), 0755);
    setenv("TARVIC", stalling.c_str(), 1);
    // One job at a time: 2, 3, 5, 7 and 11 are done when 13 stalls, and 41 of the 46 are left.
    const program_run stopped = interrupted_run({sweep, "-j", "1", "2", "200", out}, marker);
    EXPECT_EQ(stopped.status, 130) << stopped.err;
    // The first line, the count of skipped exponents, is checked for presence alone; the next two
    // hold the summary and the command to resume.
    const std::vector<std::string> lines = lines_of(stopped.out);
    ASSERT_EQ(lines.size(), 3u) << stopped.out;
    EXPECT_EQ(lines[1], out + ": interrupted with 41 of 46 exponents left; 5 exponents tested, 0 failed; Prime: 2 3 5 7");
    const std::string resume = "resume with: TARVIC=" + stalling + " " + sweep + " -j 1 2 200 " + out;
    EXPECT_EQ(lines[2], resume);
    EXPECT_EQ(verdicts_of(read_file(out)), expected_verdicts(2, 11));

    remove(marker.c_str());
    // The resume command names this same path, so the script is rewritten in place without the
    // stall. Truncating a file keeps its mode, so it stays executable.
    write_file(stalling, std::string("#!/bin/sh\nexec ") + TARVIC_PROGRAM + " \"$@\"\n");
    // Runs the printed command itself, without its label, so the test fails if the text shown to
    // the user does not work when pasted.
    const program_run resumed = run_program({"/bin/bash", "-c", lines[2].substr(std::string("resume with: ").size())});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(verdicts_of(read_file(out)), expected_verdicts(2, 200));
    // The summary counts the whole range, 46, and not just the 41 exponents done after the resume.
    EXPECT_EQ(lines_of(resumed.out).back(),
              out + ": 46 exponents tested, 0 failed; Prime: 2 3 5 7 13 17 19 31 61 89 107 127");
}

// A stop leaves holes in the joblog and the table: only they are done again, and a failed run too.
TEST_F(Sweep, ResumesWithoutRedoingFinishedExponents)
{
    const std::string failing = folder + "/failing_tarvic";
    write_file(failing, std::string("#!/bin/sh\n[ \"$1\" = 13 ] && exit 20\nexec ") + TARVIC_PROGRAM + " \"$@\"\n");
    chmod(failing.c_str(), 0755);
    setenv("TARVIC", failing.c_str(), 1);
    const program_run failed = run_program({sweep, "2", "200", out});
    EXPECT_EQ(failed.status, 1);
    std::vector<std::pair<int, std::string>> expected = expected_verdicts(2, 200);
    std::replace(expected.begin(), expected.end(), std::make_pair(13, std::string("Prime")),
                 std::make_pair(13, std::string("failed (exit 20)")));
    EXPECT_EQ(verdicts_of(read_file(out)), expected);

    // The stop: every fifth job, and its line of the table, never finished.
    const std::vector<std::string> log = lines_of(read_file(out + ".joblog"));
    ASSERT_EQ(log.size(), 47u);
    std::string kept_log = log[0] + "\n";
    // 13 is listed from the start because it failed: its joblog line is kept below, yet it must
    // still run again.
    std::set<std::string> removed = {"sweep_one 13"};
    for (size_t k = 1; k < log.size(); k++) {
        const std::vector<std::string> fields = fields_of(log[k]);
        // The first field is the job's sequence number, used in place of the line's position
        // because jobs may finish out of order. The last field is the command, such as "sweep_one
        // 11".
        if (std::stoi(fields[0]) % 5 == 0)
            removed.insert(fields.back());
        else
            kept_log += log[k] + "\n";
    }
    // Among 46 jobs the multiples of 5 run from 5 to 45, which is nine; with 13 that makes ten,
    // and so shows that 13 was not one of the nine.
    ASSERT_EQ(removed.size(), 10u);
    write_file(out + ".joblog", kept_log);
    std::string kept_table;
    // Drops the table lines of the removed jobs but keeps the failed one, so the resumed sweep has
    // to replace the old line of 13 and not just add to the table.
    for (const std::string& line : lines_of(read_file(out)))
        if (!removed.count("sweep_one " + line.substr(0, line.find('\t'))) || line.find("failed") != std::string::npos)
            kept_table += line + "\n";
    write_file(out, kept_table);

    setenv("TARVIC", TARVIC_PROGRAM, 1);
    const program_run resumed = run_program({sweep, "2", "200", out});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(verdicts_of(read_file(out)), expected_verdicts(2, 200));
    const std::string new_log = read_file(out + ".joblog");
    // Stops the test here on a mismatch, since the substr below needs new_log to be at least as
    // long as kept_log.
    ASSERT_EQ(new_log.substr(0, kept_log.size()), kept_log) << "the joblog is only added to";
    std::set<std::string> redone;
    for (const std::string& line : lines_of(new_log.substr(kept_log.size())))
        redone.insert(fields_of(line).back());
    // Equality checks both directions: each hole and the failed 13 ran again, and no finished
    // exponent did.
    EXPECT_EQ(redone, removed);

    // Done is done: nothing runs again, and another range cannot reuse this joblog.
    EXPECT_EQ(run_program({sweep, "2", "200", out}).status, 0);
    // An unchanged joblog shows that no job was started, which the exit status alone would not
    // tell.
    EXPECT_EQ(read_file(out + ".joblog"), new_log);
    const program_run other = run_program({sweep, "3", "200", out});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("belongs to another sweep"), std::string::npos);
}

// The commands of the README's sweep section, as they are written there, run where scripts/sweep
// is the script: each ends with its summary, status 0, and its table.
TEST_F(Sweep, ExamplesOfTheReadme)
{
    const std::string readme = read_file(std::string(TARVIC_SOURCE_DIR) + "/README.md");
    const size_t from = readme.find("## Testing many exponents: scripts/sweep");
    ASSERT_NE(from, std::string::npos);
    // The section ends at the next heading of the same level. If there is none, find gives npos
    // and the length is still larger than what remains, so substr takes the rest of the text.
    const std::string section = readme.substr(from, readme.find("\n## ", from + 1) - from);
    std::vector<std::string> commands;
    bool in_block = false;
    for (const std::string& line : lines_of(section)) {
        // A fence opens a block of commands just when it reads "```sh"; any other fence, the
        // closing one included, ends it.
        if (line.compare(0, 3, "```") == 0)
            in_block = line == "```sh";
        // Those that need other machines are left out.
        else if (in_block && line.find("scripts/sweep") != std::string::npos && line.find("--sshloginfile") == std::string::npos)
            commands.push_back(line.substr(0, line.find("  #")));
    }
    // Fixes the number of examples found, so that a change in the README's layout cannot leave the
    // loop below with nothing to run.
    ASSERT_EQ(commands.size(), 2u);
    // The link lets the relative path scripts/sweep work from the scratch folder, so the tables
    // land there and not in the source tree.
    ASSERT_EQ(symlink((std::string(TARVIC_SOURCE_DIR) + "/scripts").c_str(), (folder + "/scripts").c_str()), 0);
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        const program_run run = run_program({"/bin/bash", "-c", "cd \"$0\" && " + command, folder});
        EXPECT_EQ(run.status, 0) << run.err;
        ASSERT_FALSE(run.out.empty());
        const std::string last = lines_of(run.out).back();
        EXPECT_NE(last.find(" exponents tested, 0 failed; Prime: "), std::string::npos) << last;
        // The summary starts with the table's name up to the colon, relative to the folder where
        // the command ran.
        EXPECT_EQ(access((folder + "/" + last.substr(0, last.find(':'))).c_str(), F_OK), 0) << last;
    }
}

// Nothing to skip is no failure: the summary alone.
TEST_F(Sweep, NothingSkipped)
{
    const struct {
        std::vector<std::string> words;
        std::string out;
    } cases[] = {
        {{"2", "3"}, "sweep-2-3.tsv: 2 exponents tested, 0 failed; Prime: 2 3\n"},
        {{"-v", "9941", "9941"}, "sweep-9941-9941.tsv: 1 exponent tested, 0 failed; Prime: 9941\n"},
        {{"-l", "-", "mine.tsv"}, "mine.tsv: 3 exponents tested, 0 failed; Prime: 9689 9941 11213\n"},
    };
    for (const auto& one : cases) {
        // The three exponents are piped to every case, but just the one with "-l -" asks for them.
        // $0 is the scratch folder, so relative table names end up there.
        std::string command = "cd \"$0\" && printf '%s\\n' 9689 9941 11213 | " + sweep;
        for (const std::string& word : one.words)
            command += " " + word;
        SCOPED_TRACE(command);
        const program_run run = run_program({"/bin/bash", "-c", command, folder});
        EXPECT_EQ(run.status, 0) << run.err;
        // Comparing the whole output shows that no line about skipped exponents appears, even with
        // -v. Two cases give no OUT and so check the default name, sweep-FROM-TO.tsv.
        EXPECT_EQ(run.out, one.out);
        EXPECT_EQ(run.err, "");
    }
}

// -h: the whole help, every option and the exit statuses, on standard output.
TEST_F(Sweep, HelpIsWhole)
{
    const program_run run = run_program({sweep, "-h"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    // "$TARVIC" must appear literally: SetUp has exported that variable, so help text expanded by
    // the shell would show a path in its place.
    for (const char* text : {"scripts/sweep [-v] [-j JOBS] FROM TO [OUT] [-- PARALLEL_OPTION...]\n",
                             "scripts/sweep [-v] [-j JOBS] -l LIST [OUT] [-- PARALLEL_OPTION...]\n", "  -l LIST ",
                             "  -j JOBS ", "  -v ", "--sshloginfile", "OUT.joblog", "$TARVIC", "Exit status: 0 all done"}) {
        SCOPED_TRACE(text);
        EXPECT_NE(run.out.find(text), std::string::npos) << run.out;
    }
    EXPECT_EQ(run.out.find('#'), std::string::npos) << run.out;
}
