// scripts/sweep: the exponents it tests and skips, its verdicts, and a sweep resumed after a stop.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>

#include "program.h"
#include "tools.h"

static const std::string sweep = std::string(TARVIC_SOURCE_DIR) + "/scripts/sweep";
static const std::set<int> mersenne_prime_exponents = {2, 3, 5, 7, 13, 17, 19, 31, 61, 89, 107, 127};

static bool is_prime(int q)
{
    if (q < 2)
        return false;
    for (int d = 2; d * d <= q; d++)
        if (q % d == 0)
            return false;
    return true;
}

static std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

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
    EXPECT_FALSE(lines.empty());
    if (lines.empty())
        return verdicts;
    EXPECT_EQ(lines[0], "exponent\tverdict\tseconds");
    for (size_t k = 1; k < lines.size(); k++) {
        const std::vector<std::string> fields = fields_of(lines[k]);
        EXPECT_EQ(fields.size(), 3u) << lines[k];
        if (fields.size() != 3)
            continue;
        if (fields[1] == "Prime" || fields[1] == "Not prime") {
            EXPECT_GE(std::stod(fields[2]), 0.0) << lines[k];
        }
        verdicts.emplace_back(std::stoi(fields[0]), fields[1]);
    }
    return verdicts;
}

static std::vector<std::pair<int, std::string>> expected_verdicts(int from, int to)
{
    std::vector<std::pair<int, std::string>> verdicts;
    for (int q = from; q <= to; q++)
        if (is_prime(q))
            verdicts.emplace_back(q, mersenne_prime_exponents.count(q) ? "Prime" : "Not prime");
    return verdicts;
}

static void write_file(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class Sweep : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (find_on_path("parallel").empty())
            GTEST_SKIP() << "GNU parallel is not installed (scripts/setup sweep)";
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

TEST_F(Sweep, TestsPrimeExponentsAndSkipsTheOthers)
{
    const program_run run = run_program({sweep, "1", "200", out});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(verdicts_of(read_file(out)), expected_verdicts(1, 200));

    std::vector<std::string> skips;
    for (int q = 1; q <= 200; q++)
        if (!is_prime(q))
            skips.push_back(q == 1 ? "skip 1: not a prime exponent (2^1-1 = 1)"
                                   : "skip " + std::to_string(q) + ": composite exponent, so 2^" + std::to_string(q)
                                         + "-1 is composite");
    std::vector<std::string> lines = lines_of(run.out);
    ASSERT_EQ(lines.size(), skips.size() + 1);
    EXPECT_EQ(lines.back(), out + ": 46 exponents tested, 154 skipped, 0 failed; Prime: 2 3 5 7 13 17 19 31 61 89 107 127");
    lines.pop_back();
    EXPECT_EQ(lines, skips);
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
    std::set<std::string> removed = {"sweep_one 13"};
    for (size_t k = 1; k < log.size(); k++) {
        const std::vector<std::string> fields = fields_of(log[k]);
        if (std::stoi(fields[0]) % 5 == 0)
            removed.insert(fields.back());
        else
            kept_log += log[k] + "\n";
    }
    ASSERT_EQ(removed.size(), 10u);
    write_file(out + ".joblog", kept_log);
    std::string kept_table;
    for (const std::string& line : lines_of(read_file(out)))
        if (!removed.count("sweep_one " + line.substr(0, line.find('\t'))) || line.find("failed") != std::string::npos)
            kept_table += line + "\n";
    write_file(out, kept_table);

    setenv("TARVIC", TARVIC_PROGRAM, 1);
    const program_run resumed = run_program({sweep, "2", "200", out});
    EXPECT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_EQ(verdicts_of(read_file(out)), expected_verdicts(2, 200));
    const std::string new_log = read_file(out + ".joblog");
    ASSERT_EQ(new_log.substr(0, kept_log.size()), kept_log) << "the joblog is only added to";
    std::set<std::string> redone;
    for (const std::string& line : lines_of(new_log.substr(kept_log.size())))
        redone.insert(fields_of(line).back());
    EXPECT_EQ(redone, removed);

    // Done is done: nothing runs again, and another range cannot reuse this joblog.
    EXPECT_EQ(run_program({sweep, "2", "200", out}).status, 0);
    EXPECT_EQ(read_file(out + ".joblog"), new_log);
    const program_run other = run_program({sweep, "3", "200", out});
    EXPECT_EQ(other.status, 2);
    EXPECT_NE(other.err.find("belongs to another sweep"), std::string::npos);
}
