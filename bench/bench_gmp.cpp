// GMP's step of the recurrence, s^2 - 2 mod 2^q - 1, at q = 12n + 1 for every n from 2^10 to 2^24.
#include <benchmark/benchmark.h>
#include <gmp.h>

static void gmp_step(benchmark::State& state)
{
    const mp_bitcnt_t q = mp_bitcnt_t(12 * state.range(0) + 1);
    mpz_t m, s, t, lo, hi;
    mpz_init2(m, q + 64);
    mpz_init2(s, q + 64);
    mpz_init2(t, 2 * q + 64);
    mpz_init2(lo, q + 64);
    mpz_init2(hi, q + 64);
    mpz_ui_pow_ui(m, 2, q);
    mpz_sub_ui(m, m, 1);
    gmp_randstate_t random;
    gmp_randinit_default(random);
    gmp_randseed_ui(random, 20240501);
    mpz_urandomm(s, random, m);
    for (auto _ : state) {
        mpz_mul(t, s, s);  // the same operand twice: GMP squares
        // 2^q = 1: the high part folds onto the low one; 0 <= s < 2m.
        mpz_tdiv_q_2exp(hi, t, q);
        mpz_tdiv_r_2exp(lo, t, q);
        mpz_add(s, lo, hi);
        if (mpz_cmp(s, m) >= 0)
            mpz_sub(s, s, m);
        if (mpz_cmp_ui(s, 2) < 0)
            mpz_add(s, s, m);
        mpz_sub_ui(s, s, 2);
        benchmark::DoNotOptimize(s);
    }
    state.counters["q"] = double(q);
    gmp_randclear(random);
    mpz_clears(m, s, t, lo, hi, nullptr);
}

BENCHMARK(gmp_step)->RangeMultiplier(2)->Range(1 << 10, 1 << 24)->Unit(benchmark::kMicrosecond);
