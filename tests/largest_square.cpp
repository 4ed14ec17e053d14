// One squaring at the largest signal length, checked against GMP: run by scripts/largest, not by CI.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "common.h"
#include "driver.h"
#include "modsquare.h"
#include "residue_value.h"
#include "tarvic.h"

static double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

static long peak_mib()
{
    rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

int main(int argc, char** argv)
{
    int q = 1073741789;  // the largest prime below 2^30
    if (argc > 1 && read_exponent(argv[1], &q) != exponent_ok) {
        fprintf(stderr, "usage: tarvic_largest [q]\n");
        return 2;
    }
    auto start = std::chrono::steady_clock::now();
    setup_tables(q);
    double* x = static_cast<double*>(allocate(size_t(n), sizeof(double), "the residue"));
    for (int j = 0; j < n; j++)
        x[j] = 0.0;
    // Seven arrays of n doubles or ints (52 bytes a digit) and the fast path's n - 16 twiddle runs.
    printf("q = %d, n = %d: set-up %.1f s, peak %ld MiB (the tables are %.0f MiB)\n", q, n, seconds_since(start),
           peak_mib(), (52.0 * n + (n >= 64 ? 8.0 * (n - 16) : 0.0)) / 1048576.0);

    // Random balanced digits, each anywhere in [-limit, limit], from a fixed seed.
    const std::vector<long> position = digit_positions(q);
    std::mt19937_64 random(20240611);
    for (int j = 0; j < n; j++) {
        const uint64_t limit = uint64_t(1) << (position[size_t(j) + 1] - position[size_t(j)] - 1);
        x[j] = double(int64_t(random() % (2 * limit + 1)) - int64_t(limit));
    }
    const std::vector<double> input(x, x + n);

    start = std::chrono::steady_clock::now();
    const double err = tarvic_square(x);
    printf("tarvic_square: %.1f s, error %g, peak %ld MiB\n", seconds_since(start), err, peak_mib());

    // The fast path on every vector path the processor has.
    bool same = true;
    for (const vector_path path : {path_avx512, path_avx2, path_scalar}) {
        if (use_vector_path(path) != path)
            continue;
        std::vector<double> fast(input);
        start = std::chrono::steady_clock::now();
        const double err_fast = tarvic_square_fast(fast.data());
        const bool same_bits = memcmp(&err, &err_fast, sizeof err) == 0 &&
                               memcmp(x, fast.data(), sizeof(double) * size_t(n)) == 0;
        printf("tarvic_square_fast (%s): %.1f s, %s\n", vector_path_names[path], seconds_since(start),
               same_bits ? "the same bits" : "DIFFERENT bits");
        same = same && same_bits;
    }

    start = std::chrono::steady_clock::now();
    mpz_t exact, got, upper, modulus;
    mpz_inits(exact, got, upper, modulus, nullptr);
    residue_value(exact, input.data(), q);
    mpz_mul(exact, exact, exact);
    // 2^q = 1: the bits above q fold onto the low ones, and the division is left a small quotient.
    mpz_tdiv_q_2exp(upper, exact, mp_bitcnt_t(q));
    mpz_tdiv_r_2exp(exact, exact, mp_bitcnt_t(q));
    mpz_add(exact, exact, upper);
    mersenne(modulus, q);
    mpz_mod(exact, exact, modulus);
    const bool exact_square = residue_value(got, x, q) && mpz_cmp(exact, got) == 0;
    printf("GMP: %.1f s, %s\n", seconds_since(start), exact_square ? "exact" : "NOT the exact square");
    mpz_clears(exact, got, upper, modulus, nullptr);

    const bool balanced = digits_balanced(x, q);
    printf("digits %s, peak %ld MiB\n", balanced ? "balanced" : "NOT balanced", peak_mib());
    release_tables();
    release_block(x);
    return err < 0.5 && same && exact_square && balanced ? 0 : 1;
}
