// Balanced normalisation: every digit into [-base/2, base/2], the carry travelling around the ring.
#include "tarvic.h"

// Half the base of one size class, its reciprocal and the base.
struct digit_limit {
    double limit;
    double inverse;
    double base;
};

// floor(v/base + 1/2) for v at or above the limit, minus that of |v| below -limit.
// A carry that would not fit in 32 bits is not taken: the digit keeps its value
// and the balance check that follows reports it.
static int carry_of(double v, const digit_limit& d)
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
static int settle(double* x, int j, double v, const digit_limit& d)
{
    const int carry = carry_of(v, d);
    x[j] = v - double(carry) * d.base;
    return carry;
}

void patch(double* x)
{
    const double highlimit = high * 0.5;
    const double lowlimit = low * 0.5;
    const digit_limit large = {highlimit, 1.0 / highlimit, high};
    const digit_limit small = {lowlimit, 1.0 / lowlimit, low};

    int carry = settle(x, 0, x[0], large);
    int k = b;
    for (int j = 1; j < nm; j++) {
        carry = settle(x, j, double(carry) + x[j], digit_is_large(j, k) ? large : small);
        k = next_class(k);
    }
    carry = settle(x, nm, double(carry) + x[nm], small);

    // The carry out of digit nm stands for 2^q = 1: it re-enters at digit 0 and
    // goes around the ring until a digit absorbs it.
    for (int j = 0; carry != 0;) {
        if (j == 0)
            k = 0;
        carry = settle(x, j, x[j] + double(carry), digit_is_large(j, k) ? large : small);
        k = next_class(k);
        j = j + 1 == n ? 0 : j + 1;
    }
}
