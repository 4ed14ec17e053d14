// One whole squaring modulo 2^q - 1, reference and fast path on each vector path, at q = 12n + 1
// for n from 2^10 to 2^24.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>

#include "common.h"
#include "modsquare.h"
#include "tarvic.h"
#include "workers.h"

// Builds every table the squaring needs for q = 12 * size + 1, as the program does
// for that exponent; returns q, or 0 when the program would choose another length.
static int set_up_tables(int size)
{
    // 12n alone is a multiple of n, whose even layout has no weights: not what prime exponents meet.
    const int q = 12 * size + 1;
    choose_signal_length(q);
    if (n != size)
        return 0;
    setup_tables(q);
    return q;
}

// A residue as the loop meets it: random balanced digits, each within half its
// base, from a fixed seed so that both paths square the same numbers.
static void fill_balanced(double* x)
{
    uint64_t state = 0x9e3779b97f4a7c15u;
    int k = 0;
    for (int j = 0; j < n; j++) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const double base = digit_is_large(j, k) ? high : low;
        const uint64_t span = uint64_t(base) + 1;
        x[j] = double((state >> 16) % span) - base * 0.5;
        k = next_class(k);
    }
}

static void run_squaring(benchmark::State& state, bool fast, vector_path path, int workers = 1)
{
    if (use_threads(workers) != workers) {
        use_threads(1);
        state.SkipWithError("the system starts fewer threads");
        return;
    }
    if (use_vector_path(path) != path) {
        use_vector_path(best_path);
        use_threads(1);
        state.SkipWithError("the processor lacks this vector path");
        return;
    }
    const int q = set_up_tables(int(state.range(0)));
    if (q == 0) {
        use_threads(1);
        state.SkipWithError("the program chooses another signal length for q = 12n + 1");
        return;
    }
    double* x = static_cast<double*>(allocate(size_t(n), sizeof(double), "the residue"));
    ask_for_large_pages(x, size_t(n) * sizeof(double));
    fill_balanced(x);
    // A first squaring outside the timed loop touches every page of the tables, as the
    // program's first does: at the largest n one timed squaring would otherwise take its faults.
    double worst = fast ? tarvic_square_fast(x) : tarvic_square(x);
    x[0] = x[0] - 2.0;
    for (auto _ : state) {
        const double err = fast ? tarvic_square_fast(x) : tarvic_square(x);
        // The driver's step: the residue stays one of the recurrence.
        x[0] = x[0] - 2.0;
        if (err > worst)
            worst = err;
        benchmark::DoNotOptimize(x);
        benchmark::ClobberMemory();
    }
    if (!(worst < 0.5))
        state.SkipWithError("rounding error of 0.5 or more");
    state.counters["q"] = double(q);
    release_block(x);
    release_tables();
    use_vector_path(best_path);
    use_threads(1);
}

// One benchmark a path, skipped where the processor lacks it. The reference and the scalar path
// stop at 2^22: at 2^24 one squaring of the reference takes about 5 s, and 9 repetitions of it
// (each with its tables and an untimed squaring) would take minutes of a run of a few.
static void square_reference(benchmark::State& state) { run_squaring(state, false, best_path); }
static void square_fast_avx512(benchmark::State& state) { run_squaring(state, true, path_avx512); }
static void square_fast_avx2(benchmark::State& state) { run_squaring(state, true, path_avx2); }
static void square_fast_scalar(benchmark::State& state) { run_squaring(state, true, path_scalar); }

BENCHMARK(square_reference)->RangeMultiplier(2)->Range(1 << 10, 1 << 22)->Unit(benchmark::kMicrosecond);
BENCHMARK(square_fast_avx512)->RangeMultiplier(2)->Range(1 << 10, 1 << 24)->Unit(benchmark::kMicrosecond);
BENCHMARK(square_fast_avx2)->RangeMultiplier(2)->Range(1 << 10, 1 << 24)->Unit(benchmark::kMicrosecond);
BENCHMARK(square_fast_scalar)->RangeMultiplier(2)->Range(1 << 10, 1 << 22)->Unit(benchmark::kMicrosecond);

// The fast path on several worker threads: n, then the workers (0 for every core the process may
// run on), on the best path and with AVX2 forced.
static void square_fast_threads(benchmark::State& state)
{
    const int workers = state.range(1) == 0 ? cores_available() : int(state.range(1));
    state.counters["threads"] = double(workers);
    run_squaring(state, true, best_path, workers);
}

static void square_fast_avx2_threads(benchmark::State& state)
{
    const int workers = state.range(1) == 0 ? cores_available() : int(state.range(1));
    state.counters["threads"] = double(workers);
    run_squaring(state, true, path_avx2, workers);
}

static void thread_cases(benchmark::internal::Benchmark* cases)
{
    for (const int size : {1 << 13, 1 << 16, 1 << 18, 1 << 20, 1 << 22, 1 << 24})
        for (const int workers : {1, 2, 4, 8, 0})
            cases->Args({size, workers});
}

BENCHMARK(square_fast_threads)->Apply(thread_cases)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(square_fast_avx2_threads)->Apply(thread_cases)->Unit(benchmark::kMicrosecond)->UseRealTime();
