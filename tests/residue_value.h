// The integer that an array of digits stands for, modulo 2^q - 1, worked out with GMP.
#pragma once

#include <gmp.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "tarvic.h"

// modulus <- 2^q - 1.
inline void mersenne(mpz_t modulus, int q)
{
    mpz_set_ui(modulus, 1);
    mpz_mul_2exp(modulus, modulus, mp_bitcnt_t(q));
    mpz_sub_ui(modulus, modulus, 1);
}

// Digit positions P_0 .. P_n for q at the current n, from the digit sizes alone: digit 0
// is large, digit n - 1 small, any other digit j large when (j * (q mod n)) mod n is at
// least n - (q mod n); a large digit has one bit more than q / n, unless n divides q,
// when every digit has q / n bits.
inline std::vector<long> digit_positions(int q)
{
    const long r = q % n;
    std::vector<long> p(size_t(n) + 1, 0);
    for (long j = 0; j < n; j++) {
        const bool large = j == 0 || (j != n - 1 && (uint64_t(j) * uint64_t(r)) % uint64_t(n) >= uint64_t(n - r));
        p[size_t(j + 1)] = p[size_t(j)] + q / n + (large && r != 0 ? 1 : 0);
    }
    return p;
}

// value <- (sum of x[j] * 2^P_j) mod 2^q - 1, in [0, 2^q - 1). False when a digit is not
// an integer below 2^63 in magnitude.
inline bool residue_value(mpz_t value, const double* x, int q)
{
    const std::vector<long> p = digit_positions(q);
    // The positive and the negative digits, each summed into limbs with carries.
    const size_t limbs = size_t(q) / 64 + 4;
    std::vector<uint64_t> sum[2] = {std::vector<uint64_t>(limbs, 0), std::vector<uint64_t>(limbs, 0)};
    for (int j = 0; j < n; j++) {
        const double v = x[j];
        if (!(std::fabs(v) < 0x1p63) || v != std::floor(v))
            return false;
        std::vector<uint64_t>& s = sum[v < 0.0 ? 1 : 0];
        const uint64_t m = uint64_t(std::fabs(v));
        const size_t at = size_t(p[size_t(j)]) / 64;
        const unsigned shift = unsigned(p[size_t(j)] % 64);
        uint64_t add[2] = {m << shift, shift == 0 ? 0 : m >> (64 - shift)};
        uint64_t carry = 0;
        for (size_t i = at; i < limbs && (i < at + 2 || carry != 0); i++) {
            const uint64_t a = i < at + 2 ? add[i - at] : 0;
            const uint64_t t = s[i] + a;
            const uint64_t c1 = t < a ? 1 : 0;
            s[i] = t + carry;
            carry = c1 + (s[i] < t ? 1 : 0);
        }
    }
    mpz_t negative, modulus;
    mpz_inits(negative, modulus, nullptr);
    mpz_import(value, limbs, -1, sizeof(uint64_t), 0, 0, sum[0].data());
    mpz_import(negative, limbs, -1, sizeof(uint64_t), 0, 0, sum[1].data());
    mpz_sub(value, value, negative);
    mersenne(modulus, q);
    mpz_mod(value, value, modulus);
    mpz_clears(negative, modulus, nullptr);
    return true;
}

// Whether every digit lies within half its base, both ends included, the bases taken
// from the digit positions.
inline bool digits_balanced(const double* x, int q)
{
    const std::vector<long> p = digit_positions(q);
    for (int j = 0; j < n; j++) {
        const double limit = std::ldexp(1.0, int(p[size_t(j) + 1] - p[size_t(j)]) - 1);
        if (!(x[j] <= limit && x[j] >= -limit))
            return false;
    }
    return true;
}
