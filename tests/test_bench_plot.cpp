// bench/plot on a small hand-made benchmark report: the points it takes and the picture it draws.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "program.h"
#include "tools.h"

// The tests write a benchmark report as JSON into a scratch folder, run bench/plot on it as a
// separate process, and check its exit status, the points on its standard output, its standard
// error and the SVG it leaves. The base fixture makes the folder before a test and removes it
// afterwards, so a report and its picture vanish together. A derived fixture reuses that folder
// for a table of reports the script must refuse. When no picture path is passed, the picture is
// looked for beside the report, under the same name ending in .svg.
static const std::string plot = std::string(TARVIC_SOURCE_DIR) + "/bench/plot";
static const std::string sample = std::string(TARVIC_SOURCE_DIR) + "/tests/data/bench_sample.json";

class BenchPlot : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A skip here returns from SetUp and keeps the test body from running, but TearDown still
        // runs.
        if (find_on_path("python3").empty() || find_on_path("gnuplot").empty())
            GTEST_SKIP() << "python3 or gnuplot is not installed (scripts/setup test)";
        folder = make_scratch_folder();
        // Fatal, so no test body runs with an empty folder, which would turn its paths into files
        // at the root such as /threads.json.
        ASSERT_NE(folder, "");
    }
    void TearDown() override
    {
        // The folder is still empty after a skip or when it could not be made; there is then
        // nothing to remove.
        if (!folder.empty())
            remove_scratch_folder(folder);
    }
    std::string folder;
};

// Medians where the report has aggregates (never the mean), else the median of the plain runs;
// units made seconds; failed runs and benchmarks without a size left out.
TEST_F(BenchPlot, PointsAndPicture)
{
    // The sample is copied because the picture lands next to its report; run in place, the script
    // would write into the source tree.
    const std::string results = folder + "/bench_sample.json";
    // The temporary stream closes at the end of the statement, so the whole report is on disk
    // before the script starts.
    std::ofstream(results, std::ios::binary) << read_file(sample);
    const program_run run = run_program({plot, results});
    ASSERT_EQ(run.status, 0) << run.err;
    // Family, size and seconds, separated by tabs, by family and then by size as a number: as
    // text, 65536 would come before 8192.
    EXPECT_EQ(run.out,
              "BM_fftw\t16\t1.5e-07\n"
              "BM_fftw\t1024\t6e-06\n"
              "BM_fftw\t8192\t7e-05\n"
              "BM_fftw\t65536\t0.0008\n"
              "BM_gmp\t1024\t8.5e-06\n"
              "BM_gmp\t8192\t0.00016\n"
              "BM_gmp\t65536\t0.0033\n"
              "BM_square_fast\t16\t2.5e-07\n"
              "BM_square_fast\t1024\t5.2e-06\n"
              "BM_square_fast\t8192\t5.2e-05\n"
              "BM_square_fast\t65536\t0.00061\n"
              "BM_square_reference\t16\t1e-06\n"
              "BM_square_reference\t1024\t7.8e-05\n"
              "BM_square_reference\t8192\t0.00075\n"
              "BM_square_reference\t65536\t0.0091\n");
    EXPECT_EQ(run.err, "");

    const std::string svg = read_file(folder + "/bench_sample.svg");
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    // The angle brackets pin a label to the full text between two tags. Labels lose the BM_ prefix
    // and show underscores as spaces.
    for (const char* text : {">fftw<", ">gmp<", ">square fast<", ">square reference<", ">time per squaring<",
                             "2026-12-20T23:30:00+00:00, sample-machine, 15 CPUs, 2600 MHz", ">1 µs<", ">10 ms<"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;
}

// The threaded benchmarks, FAMILY/n/workers/real_time: a line for each worker count, never one
// point of every count's runs.
TEST_F(BenchPlot, EachWorkerCountIsALine)
{
    // An aggregate carries its kind at the end of its name while run_name stays bare. There is no
    // cpu_time, so the points can only come from real_time.
    const auto entry = [](const std::string& run, const char* kind, double microseconds) {
        const bool aggregate = std::string(kind) != "iteration";
        return "{\"name\": \"" + run + (aggregate ? std::string("_") + kind : "") + "\", \"run_name\": \"" + run +
               "\", \"run_type\": \"" + (aggregate ? "aggregate\", \"aggregate_name\": \"" + std::string(kind) : "iteration") +
               "\", \"real_time\": " + std::to_string(microseconds) + ", \"time_unit\": \"us\"}";
    };
    const std::string results = folder + "/threads.json";
    // The three plain runs with 2 workers are out of order, so their median, 320 us, is neither
    // the first nor the last of them.
    std::ofstream(results) << "{\"context\": {}, \"benchmarks\": [" +
                                  entry("square_fast_threads/65536/1/real_time", "median", 600.0) + ", " +
                                  entry("square_fast_threads/65536/8/real_time", "median", 150.0) + ", " +
                                  entry("square_fast_threads/65536/2/real_time", "iteration", 310.0) + ", " +
                                  entry("square_fast_threads/65536/2/real_time", "iteration", 330.0) + ", " +
                                  entry("square_fast_threads/65536/2/real_time", "iteration", 320.0) + ", " +
                                  entry("square_fast_threads/1048576/8/real_time", "median", 2000.0) + ", " +
                                  entry("square_fast_threads/1048576/1/real_time", "median", 9000.0) + ", " +
                                  entry("square_fast/65536", "median", 610.0) + "]}";
    const program_run run = run_program({plot, results});
    ASSERT_EQ(run.status, 0) << run.err;
    // The worker count moves from behind the size into the family:
    // square_fast_threads/65536/8/real_time at 150 us gives family square_fast_threads/8, size
    // 65536, 0.00015 s.
    EXPECT_EQ(run.out,
              "square_fast\t65536\t0.00061\n"
              "square_fast_threads/1\t65536\t0.0006\n"
              "square_fast_threads/1\t1048576\t0.009\n"
              "square_fast_threads/2\t65536\t0.00032\n"
              "square_fast_threads/8\t65536\t0.00015\n"
              "square_fast_threads/8\t1048576\t0.002\n");
    EXPECT_EQ(run.err, "");
    const std::string svg = read_file(folder + "/threads.svg");
    for (const char* text : {">square fast<", ">square fast threads/1<", ">square fast threads/2<", ">square fast threads/8<"})
        EXPECT_NE(svg.find(text), std::string::npos) << text;
}

TEST_F(BenchPlot, RefusesAReportWithoutSizes)
{
    const std::string results = folder + "/empty.json";
    // Well-formed JSON with a time, so the missing /n in the name is what leaves nothing to plot.
    std::ofstream(results) << R"({"context": {}, "benchmarks": [{"name": "BM_tables", "real_time": 1.0}]})";
    const program_run run = run_program({plot, results, folder + "/empty.svg"});
    EXPECT_NE(run.status, 0);
    EXPECT_NE(run.err.find("no benchmark named FAMILY/n"), std::string::npos) << run.err;
    EXPECT_EQ(read_file(folder + "/empty.svg"), "");
}

// A report that cannot be read, or is not a benchmark report: one line naming the file and why,
// status 1, and no picture.
struct unreadable_report {
    // Also the report's file name and the suffix of the test's name, so it must be unique and hold
    // only letters, digits and underscores.
    const char* name;
    const char* text;  // nullptr: no such file
    const char* reason;
};

// GoogleTest finds this by argument lookup and shows the case by name in its messages.
static void PrintTo(const unreadable_report& report, std::ostream* out) { *out << report.name; }

class BenchPlotUnreadable : public BenchPlot, public ::testing::WithParamInterface<unreadable_report> {};

TEST_P(BenchPlotUnreadable, SaysWhyInOneLine)
{
    const unreadable_report& report = GetParam();
    const std::string results = folder + "/" + report.name + ".json";
    // An empty text still creates a file, which keeps the "empty" case apart from the "missing"
    // one.
    if (report.text != nullptr)
        std::ofstream(results, std::ios::binary) << report.text;
    const program_run run = run_program({plot, results, folder + "/picture.svg"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    const std::string start = "plot: cannot read " + results + ": ";
    EXPECT_EQ(run.err.substr(0, start.size()), start) << run.err;
    // The search starts after the prefix, so the report's path cannot supply the reason by
    // accident.
    EXPECT_NE(run.err.find(report.reason, start.size()), std::string::npos) << run.err;
    // A Python traceback spans several lines and would fail here.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_NE(access((folder + "/picture.svg").c_str(), F_OK), 0);
}

// The latin1 case is an ordinary literal because a raw one would keep \xe9 as four characters; as
// one byte before a quote it is not valid UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Reports, BenchPlotUnreadable,
    ::testing::Values(unreadable_report{"missing", nullptr, "No such file or directory"},
                      unreadable_report{"empty", "", "not JSON"},
                      unreadable_report{"cut", R"({"benchmarks": [{"name": "BM_fftw/16")", "not JSON"},
                      unreadable_report{"latin1", "{\"context\": \"\xe9\"}", "can't decode"},
                      unreadable_report{"list", "[1, 2]", "not a benchmark report"},
                      unreadable_report{"no_time", R"({"benchmarks": [{"name": "BM_fftw/16"}]})",
                                        "not a benchmark report ('real_time' missing"},
                      unreadable_report{"text_time", R"({"benchmarks": [{"name": "BM_fftw/16", "real_time": "1"}]})",
                                        "not a benchmark report"},
                      unreadable_report{"context", R"({"context": [], "benchmarks": []})", "not a benchmark report"}),
    [](const ::testing::TestParamInfo<unreadable_report>& test) { return std::string(test.param.name); });
