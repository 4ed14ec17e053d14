// FFTW's planned real pipeline at length n: forward, pointwise square, inverse, scale by 1/n.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cstdint>
#include <cstdlib>

// FFTW_MEASURE takes minutes to plan the largest sizes (about 4 minutes at 2^22): the plans
// it finds are kept in the wisdom file named by TARVIC_FFTW_WISDOM, when set, so
// that only the first run on a machine pays for them. A bound on the planning time
// (fftw_set_timelimit) is not used: at 30 s a plan, FFTW's pipeline took 1.8 times as long at
// 2^21 and 1.4 times at 2^22 as with the plans of an unbounded search, on one machine.
static bool wisdom_read = false;

static void plan_pipeline(int size, double* in, fftw_complex* spectrum, double* out, fftw_plan* forward, fftw_plan* inverse)
{
    const char* wisdom = getenv("TARVIC_FFTW_WISDOM");
    if (wisdom != nullptr && !wisdom_read) {
        fftw_import_wisdom_from_filename(wisdom);
        wisdom_read = true;
    }
    *forward = fftw_plan_dft_r2c_1d(size, in, spectrum, FFTW_MEASURE);
    *inverse = fftw_plan_dft_c2r_1d(size, spectrum, out, FFTW_MEASURE);
    if (wisdom != nullptr)
        fftw_export_wisdom_to_filename(wisdom);
}

// Out of place: the real input stays as it is, so every pass squares the same
// signal and nothing grows; the inverse may overwrite the spectrum.
static void fftw_pipeline(benchmark::State& state)
{
    const int size = int(state.range(0));
    const int bins = size / 2 + 1;
    double* in = fftw_alloc_real(size_t(size));
    double* out = fftw_alloc_real(size_t(size));
    fftw_complex* spectrum = fftw_alloc_complex(size_t(bins));
    // Planning with FFTW_MEASURE overwrites the arrays: the input is filled afterwards.
    fftw_plan forward, inverse;
    plan_pipeline(size, in, spectrum, out, &forward, &inverse);
    uint64_t seed = 0x9e3779b97f4a7c15u;
    for (int i = 0; i < size; i++) {
        seed = seed * 6364136223846793005u + 1442695040888963407u;
        in[i] = double((seed >> 16) % 8193) - 4096.0;  // digits of 12 to 13 bits
    }
    const double scale = 1.0 / double(size);
    for (auto _ : state) {
        fftw_execute(forward);
        for (int k = 0; k < bins; k++) {
            const double re = spectrum[k][0];
            const double im = spectrum[k][1];
            spectrum[k][0] = re * re - im * im;
            spectrum[k][1] = 2.0 * re * im;
        }
        fftw_execute(inverse);
        for (int i = 0; i < size; i++)
            out[i] = out[i] * scale;
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    state.counters["q"] = 12.0 * double(size);
    fftw_destroy_plan(forward);
    fftw_destroy_plan(inverse);
    fftw_free(spectrum);
    fftw_free(out);
    fftw_free(in);
}

BENCHMARK(fftw_pipeline)->RangeMultiplier(2)->Range(1 << 10, 1 << 24)->Unit(benchmark::kMicrosecond);
