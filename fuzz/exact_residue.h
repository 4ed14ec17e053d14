// Exact values of digit arrays modulo 2^q - 1, found from the digit positions alone, and the tables for q.
#pragma once

#include <gmp.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "tarvic.h"

// Digit j holds the bits from digit_position(q, j) up to digit_position(q, j + 1); every digit has
// floor(q j / n) + 1 below it, or exactly q j / n when n divides q.
inline long digit_position(int q, int j)
{
    if (j == 0)
        return 0;
    if (j == n)
        return q;
    const long long qj = static_cast<long long>(q) * j;
    return q % n == 0 ? long(qj / n) : long(qj / n + 1);
}

// Half the base of digit j: balanced digits lie in [-limit, limit].
inline double digit_limit(int q, int j)
{
    return std::ldexp(0.5, int(digit_position(q, j + 1) - digit_position(q, j)));
}

inline bool is_balanced(const double* x, int q)
{
    for (int j = 0; j < n; j++) {
        const double limit = digit_limit(q, j);
        if (!(x[j] <= limit && x[j] >= -limit))
            return false;
    }
    return true;
}

// value = (sum of x[j] 2^position(j)) mod 2^q - 1, in [0, 2^q - 1); every x[j] integral.
inline void residue_value(mpz_t value, const double* x, int q)
{
    mpz_t term, modulus;
    mpz_init(term);
    mpz_init(modulus);
    mpz_set_ui(value, 0);
    for (int j = 0; j < n; j++) {
        mpz_set_d(term, x[j]);
        mpz_mul_2exp(term, term, mp_bitcnt_t(digit_position(q, j)));
        mpz_add(value, value, term);
    }
    mpz_ui_pow_ui(modulus, 2, unsigned(q));
    mpz_sub_ui(modulus, modulus, 1);
    mpz_mod(value, value, modulus);
    mpz_clear(term);
    mpz_clear(modulus);
}

inline bool all_integral(const double* x, double bound)
{
    for (int j = 0; j < n; j++)
        if (!(std::fabs(x[j]) <= bound) || std::floor(x[j]) != x[j])
            return false;
    return true;
}

// The tables of the run are built for the exponent of the input, and built again only when it changes.
inline void use_exponent(int q)
{
    static int tables_q = 0;
    if (q == tables_q)
        return;
    if (tables_q != 0) {
        free(cn);
        free(sn);
        free(permute);
        free(scrambled);
        free(two_to_phi);
        free(two_to_minusphi);
    }
    choose_signal_length(q);
    init_fft();
    init_tarvic(q);
    tables_q = q;
}

// The input, read front to back; past its end every byte reads as 0.
static const uint8_t* input_bytes;
static size_t input_left;

inline uint64_t take(int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) {
        v = v << 8;
        if (input_left > 0) {
            v |= *input_bytes++;
            input_left--;
        }
    }
    return v;
}

// An exponent from 1 to 2^14 - 1 (n at most 1024) from the next two bytes.
inline int take_exponent()
{
    return 1 + int(take(2) % 16383);
}
