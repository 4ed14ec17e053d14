// Exact values of digit arrays modulo 2^q - 1 with GMP, found from the digit positions alone.
#pragma once

#include <gmp.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tarvic.h"

// Digit j holds the bits from digit_position(q, j) up to digit_position(q, j + 1); every digit has
// floor(q j / n) + 1 bits below it, or exactly q j / n when n divides q.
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

// v <- v mod 2^q - 1 for v >= 0, by folding the bits above q onto the low ones: linear in the size.
inline void reduce_mersenne(mpz_t v, int q)
{
    mpz_t upper;
    mpz_init(upper);
    while (mpz_sizeinbase(v, 2) > size_t(q)) {
        mpz_tdiv_q_2exp(upper, v, mp_bitcnt_t(q));
        mpz_tdiv_r_2exp(v, v, mp_bitcnt_t(q));
        mpz_add(v, v, upper);
    }
    // What is left is below 2^q; only 2^q - 1 itself is still to go.
    mpz_add_ui(upper, v, 1);
    if (mpz_sizeinbase(upper, 2) > size_t(q))
        mpz_set_ui(v, 0);
    mpz_clear(upper);
}

// limbs <- limbs + v 2^position, the carry running on as far as it goes.
inline void add_shifted(std::vector<uint64_t>& limbs, uint64_t v, long position)
{
    size_t i = size_t(position / 64);
    const int shift = int(position % 64);
    uint64_t low_part = v << shift;
    uint64_t high_part = shift == 0 ? 0 : v >> (64 - shift);
    for (; low_part != 0 || high_part != 0; i++) {
        const uint64_t sum = limbs[i] + low_part;
        const uint64_t carry = sum < low_part ? 1 : 0;
        limbs[i] = sum;
        low_part = high_part + carry;  // no overflow: high_part < 2^63 or carry is 0
        high_part = 0;
    }
}

// value <- (sum of x[j] 2^position(j)) mod 2^q - 1, in [0, 2^q - 1), for integral |x[j]| < 2^63.
// Positive and negative digits are gathered apart, so the work is linear in q.
inline void residue_value(mpz_t value, const double* x, int q)
{
    const size_t size = size_t(q) / 64 + 3;
    std::vector<uint64_t> positive(size, 0), negative(size, 0);
    for (int j = 0; j < n; j++) {
        if (x[j] > 0.0)
            add_shifted(positive, uint64_t(x[j]), digit_position(q, j));
        else if (x[j] < 0.0)
            add_shifted(negative, uint64_t(0.0 - x[j]), digit_position(q, j));
    }
    mpz_t minus, modulus;
    mpz_init(minus);
    mpz_init(modulus);
    mpz_import(value, size, -1, sizeof(uint64_t), 0, 0, positive.data());
    mpz_import(minus, size, -1, sizeof(uint64_t), 0, 0, negative.data());
    reduce_mersenne(value, q);
    reduce_mersenne(minus, q);
    mpz_sub(value, value, minus);
    if (mpz_sgn(value) < 0) {
        mpz_ui_pow_ui(modulus, 2, unsigned(q));
        mpz_sub_ui(modulus, modulus, 1);
        mpz_add(value, value, modulus);
    }
    mpz_clear(minus);
    mpz_clear(modulus);
}

// value <- value^2 mod 2^q - 1.
inline void square_mersenne(mpz_t value, int q)
{
    mpz_mul(value, value, value);
    reduce_mersenne(value, q);
}
