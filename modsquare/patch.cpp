// Balanced normalisation: every digit into [-base/2, base/2], the carry travelling around the ring.
#include "carry_rule.h"
#include "tarvic.h"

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
