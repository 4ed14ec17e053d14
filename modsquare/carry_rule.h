// The carry rule of the balanced normalisation, one digit at a time; static, so that the
// files built for AVX2 and the others each keep their own copy.
#pragma once

// Half the base of one size class, its reciprocal and the base.
struct digit_limit {
    double limit;
    double inverse;
    double base;
};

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
