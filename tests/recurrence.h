// The recurrence of the test run with GMP alone: s(0) = 4, s(i+1) = s(i)^2 - 2 modulo 2^q - 1.
#pragma once

#include <gmp.h>

// s <- s after `steps` more steps, with 0 <= s < 2^q - 1; modulus must hold 2^q - 1.
inline void recurrence_steps(mpz_t s, const mpz_t modulus, int q, int steps)
{
    mpz_t above;
    mpz_init(above);
    mpz_mod(s, s, modulus);
    for (int i = 1; i <= steps; i++) {
        mpz_mul(s, s, s);
        // 2^q = 1: the bits from q up fold onto the bits below, at most twice.
        for (int fold = 0; fold < 2; fold++) {
            mpz_tdiv_q_2exp(above, s, mp_bitcnt_t(q));
            mpz_tdiv_r_2exp(s, s, mp_bitcnt_t(q));
            mpz_add(s, s, above);
        }
        mpz_sub_ui(s, s, 2);
        mpz_mod(s, s, modulus);
    }
    mpz_clear(above);
}

// s <- s(steps).
inline void recurrence(mpz_t s, const mpz_t modulus, int q, int steps)
{
    mpz_set_ui(s, 4);
    recurrence_steps(s, modulus, q, steps);
}

// The residue line's value: the low 64 bits of s(q - 2), from GMP.
inline unsigned long long recurrence_low_bits(int q)
{
    mpz_t s, modulus;
    mpz_inits(s, modulus, nullptr);
    mpz_set_ui(modulus, 1);
    mpz_mul_2exp(modulus, modulus, mp_bitcnt_t(q));
    mpz_sub_ui(modulus, modulus, 1);
    recurrence(s, modulus, q, q > 2 ? q - 2 : 0);
    const unsigned long long bits = mpz_getlimbn(s, 0);
    mpz_clears(s, modulus, nullptr);
    return bits;
}
