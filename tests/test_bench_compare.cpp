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

// Medians only (not the mean, not the single runs), in CPU time, every unit made seconds; q from
// the runs, not from the spread (Google Benchmark gives the standard deviation of q as q: 0); a
// column for each path the report has, best first; a benchmark missing at some n leaves its cells
// and ratios empty; the throughput counts 5 n log2 n a transform, two transforms a squaring.
TEST(BenchCompare, MediansRatiosAndThroughput)
{
    if (find_on_path("python3").empty())
        GTEST_SKIP() << "python3 is not installed";
    const std::string folder = make_scratch_folder();
    ASSERT_NE(folder, "");
    const std::string results = folder + "/bench.json";
    std::ofstream(results) << "{\"context\": {}, \"benchmarks\": [" +
                                  entry("square_reference/1024", "iteration", 70.0, "us", 12289) + ", " +
                                  entry("square_reference/1024", "mean", 90.0, "us", 12289) + ", " +
                                  entry("square_reference/1024", "median", 80.0, "us", 12289) + ", " +
                                  entry("square_fast_avx2/1024", "median", 8.0, "us", 12289) + ", " +
                                  entry("square_fast_avx512/1024", "median", 5.12, "us", 12289) + ", " +
                                  entry("fftw_pipeline/1024", "median", 0.004, "ms", 12288) + ", " +
                                  entry("gmp_step/1024", "median", 12000.0, "ns", 12289) + ", " +
                                  entry("square_fast_avx2/2048", "median", 2.0, "ms", 24577) + ", " +
                                  entry("square_fast_avx2/2048", "stddev", 0.1, "ms", 0) + "]}";
    const program_run run = run_program({compare, results});
    remove_scratch_folder(folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "| n | q | reference | AVX-512 | AVX2 | FFTW | GMP |\n"
              "| ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n"
              "| 2^10 | 12289 | 80 µs | 5.12 µs | 8 µs | 4 µs | 12 µs |\n"
              "| 2^11 | 24577 | – | – | 2 ms | – | – |\n"
              "\n"
              "| n | reference ÷ AVX-512 | AVX-512 ÷ FFTW | AVX2 ÷ FFTW | GMP ÷ AVX-512 | GMP ÷ AVX2 | GFLOP/s AVX-512 | GFLOP/s AVX2 |\n"
              "| ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |\n"
              "| 2^10 | 15.62 | 1.28 | 2.00 | 2.34 | 1.50 | 20.0 | 12.8 |\n"
              "| 2^11 | – | – | – | – | – | – | 0.1 |\n");
    EXPECT_EQ(run.err, "");
}

// A report of every benchmark, as scripts/bench writes it, has the threaded ones too, named
// FAMILY/n/workers/real_time: they have no column, and the table is that of the others.
TEST(BenchCompare, LeavesOutTheThreadedBenchmarks)
{
    if (find_on_path("python3").empty())
        GTEST_SKIP() << "python3 is not installed";
    const std::string folder = make_scratch_folder();
    ASSERT_NE(folder, "");
    const std::string results = folder + "/bench.json";
    std::ofstream(results) << "{\"context\": {}, \"benchmarks\": [" +
                                  entry("square_fast_avx2/1024", "median", 8.0, "us", 12289) + ", " +
                                  entry("square_fast_threads/1024/4/real_time", "median", 3.0, "us", 12289) +
                                  "]}";
    const program_run run = run_program({compare, results});
    remove_scratch_folder(folder);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "| n | q | reference | AVX2 | FFTW | GMP |\n"
              "| ---: | ---: | ---: | ---: | ---: | ---: |\n"
              "| 2^10 | 12289 | – | 8 µs | – | – |\n"
              "\n"
              "| n | reference ÷ AVX2 | AVX2 ÷ FFTW | GMP ÷ AVX2 | GFLOP/s AVX2 |\n"
              "| ---: | ---: | ---: | ---: | ---: |\n"
              "| 2^10 | – | – | – | 12.8 |\n");
    EXPECT_EQ(run.err, "");
}
