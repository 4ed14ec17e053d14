// The carry rule of the balanced normalisation, one digit at a time; static, so that the
// files built for AVX2 and the others each keep their own copy.
#pragma once

#include "modsquare.h"
#include "tarvic.h"

// Half the base of one size class, its reciprocal and the base.
struct digit_limit {
    double limit;
    double inverse;
    double base;
};

static inline digit_limit limit_of(double base)
{
    const double limit = base * 0.5;
    return {limit, 1.0 / limit, base};
}

// floor(v/base + 1/2) for v at or above the limit, minus that of |v| below -limit.
// A carry that would not fit in 32 bits is not taken: the digit keeps its value
// and the balance check that follows reports it.
static inline int carry_of(double v, const digit_limit& d)
{
    if (v >= d.limit) {
        const double s = v * d.inverse + 1.0;
        return s < 0x1p31 ? int(s) >> 1 : 0;
    }
    if (v < -d.limit) {
        const double s = 1.0 - d.inverse * v;
        return s < 0x1p31 ? -(int(s) >> 1) : 0;
    }
    return 0;
}

// Leaves v balanced in digit j and returns the carry it hands on.
static inline int settle(double* x, int j, double v, const digit_limit& d)
{
    const int carry = carry_of(v, d);
    x[j] = v - double(carry) * d.base;
    return carry;
}

// The carry out of digit nm stands for 2^q = 1: it re-enters at digit 0 and goes around the
// ring until a digit absorbs it. settle_digit is settle, or one that also checks the digit.
template <class Settle>
static inline void carry_around(double* x, int carry, const digit_limit& large, const digit_limit& small,
                                Settle settle_digit)
{
    for (int j = 0, k = 0; carry != 0;) {
        if (j == 0)
            k = 0;
        carry = settle_digit(x, j, x[j] + double(carry), digit_is_large(j, k) ? large : small);
        k = next_class(k);
        j = j + 1 == n ? 0 : j + 1;
    }
}
