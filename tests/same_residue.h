// The check that two arrays of digits stand for the same residue modulo 2^q - 1, as a
// GoogleTest assertion: EXPECT_TRUE(same_residue(before, after, q)).
#pragma once

#include <gmp.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "residue_value.h"

inline std::string residue_text(const mpz_t value)
{
    char* digits = mpz_get_str(nullptr, 16, value);
    const std::string text = std::string("0x") + digits;
    free(digits);
    return text;
}

// Both arrays of n digits, each an integer below 2^63 in magnitude, and their values modulo
// 2^q - 1 equal.
inline ::testing::AssertionResult same_residue(const double* before, const double* after, int q)
{
    mpz_t u, v;
    mpz_inits(u, v, nullptr);
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    if (!residue_value(u, before, q))
        result = ::testing::AssertionFailure() << "a digit before is not an integer below 2^63";
    else if (!residue_value(v, after, q))
        result = ::testing::AssertionFailure() << "a digit after is not an integer below 2^63";
    else if (mpz_cmp(u, v) != 0) {
        result = ::testing::AssertionFailure() << "the residues modulo 2^" << q << " - 1 differ";
        if (q <= 1024)
            result << ": " << residue_text(u) << " before, " << residue_text(v) << " after";
    }
    mpz_clears(u, v, nullptr);
    return result;
}
