// bench/compare on a small hand-made benchmark report: the medians it takes and the table it prints.
#include <gtest/gtest.h>

#include <fstream>

#include "program.h"
#include "tools.h"

static const std::string compare = std::string(TARVIC_SOURCE_DIR) + "/bench/compare";

// One entry of a report; the real time differs from the CPU time so that the table shows which it took.
static std::string entry(const std::string& run, const std::string& kind, double cpu, const std::string& unit, int q)
{
    const bool aggregate = kind != "iteration";
    return "{\"name\": \"" + run + (aggregate ? "_" + kind : "") + "\", \"run_name\": \"" + run +
           "\", \"run_type\": \"" + (aggregate ? "aggregate" : "iteration") + "\"" +
           (aggregate ? ", \"aggregate_name\": \"" + kind + "\"" : "") + ", \"real_time\": " +
           std::to_string(3 * cpu) + ", \"cpu_time\": " + std::to_string(cpu) + ", \"time_unit\": \"" + unit +
           "\", \"q\": " + std::to_string(q) + "}";
}

// Medians only (not the mean, not the single runs), in CPU time, every unit made seconds;
// a benchmark missing at some n leaves its cells and ratios empty.
TEST(BenchCompare, MediansAndRatios)
{
    if (find_on_path("python3").empty())
        GTEST_SKIP() << "python3 is not installed";
    const std::string folder = make_scratch_folder();
    ASSERT_NE(folder, "");
    const std::string results = folder + "/bench.json";
    std::ofstream(results) << "{\"context\": {}, \"benchmarks\": [" +
                                  entry("square_reference/1024", "iteration", 70.0, "us", 12288) + ", " +
                                  entry("square_reference/1024", "mean", 90.0, "us", 12288) + ", " +
                                  entry("square_reference/1024", "median", 80.0, "us", 12288) + ", " +
                                  entry("square_fast/1024", "median", 8.0, "us", 12288) + ", " +
                                  entry("fftw_pipeline/1024", "median", 0.006, "ms", 12288) + ", " +
                                  entry("gmp_step/1024", "median", 12000.0, "ns", 12288) + ", " +
                                  entry("square_reference/16", "median", 1.0, "us", 192) + "]}";
    const program_run run = run_program({compare, results});
    remove_scratch_folder(folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "| n | q | reference | fast | FFTW | GMP | reference ÷ fast | fast ÷ FFTW | GMP ÷ fast |\n"
              "|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n"
              "| 2^4 | 192 | 1 µs | – | – | – | – | – | – |\n"
              "| 2^10 | 12288 | 80 µs | 8 µs | 6 µs | 12 µs | 10.00 | 1.33 | 1.50 |\n");
    EXPECT_EQ(run.err, "");
}
