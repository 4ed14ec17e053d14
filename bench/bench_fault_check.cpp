// The cost of a check against hardware faults and of a save of the state, against a squaring,
// at the sizes of long runs: q = 1257787 (n = 2^17), 8388617 and 13466917 (2^20), 33554467 and
// 57885161 (2^22). Wall-clock times: the check's symbol runs on a thread of its own. Run as
//   build-bench/bench/tarvic_check_bench
// (about 3 minutes); the share of a check and a save in a run is their time over the interval
// between two, 600 s by default.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "common.h"
#include "driver.h"
#include "modsquare.h"
#include "tarvic.h"

// Random digits within their limits, from a fixed seed, in x and as the good state.
static void set_up_residue(int q, double* x)
{
    uint64_t state = 0x9e3779b97f4a7c15u;
    for (int j = 0; j < n; j++) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const int32_t limit = digit_bound(q, j);
        x[j] = double(int64_t((state >> 16) % uint64_t(2 * limit + 1)) - limit);
    }
}

// What = 0: a squaring; 1: a check (the digits as integers, the residue as an integer, its
// Jacobi symbol); 2: a save of the good state alone (written, synced, linked, renamed, the
// folder synced); 3: a save of the latest residue next to the good one, as between two checks.
static void run_cost(benchmark::State& state)
{
    const int q = int(state.range(0));
    const int what = int(state.range(1));
    const std::string path = "/tmp/tarvic_bench_" + std::to_string(getpid()) + ".state";
    test_state kept = start_good_state(q, path.c_str());
    setup_tables(q);
    double* x = static_cast<double*>(allocate(size_t(n), sizeof(double), "the residue"));
    set_up_residue(q, x);
    keep_if_sound(&kept, x, 0, 0.0, 0.0, &stop_signal);
    for (auto _ : state) {
        if (what == 0) {
            benchmark::DoNotOptimize(tarvic_square_fast(x));
            x[0] = x[0] - 2.0;
        } else if (what == 1) {
            benchmark::DoNotOptimize(keep_if_sound(&kept, x, 1, 0.0, 0.0, &stop_signal));
        } else {
            if (what == 3)
                benchmark::DoNotOptimize(take_latest(&kept, x, 2, 0.0, 0.0));
            benchmark::DoNotOptimize(save_state(&kept));
        }
    }
    unlink(path.c_str());
    unlink((path + ".old").c_str());
    release_block(x);
    release_good_state(&kept);
    release_tables();
}

BENCHMARK(run_cost)
    ->ArgNames({"q", "what"})
    ->ArgsProduct({{1257787, 8388617, 13466917, 33554467, 57885161}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
