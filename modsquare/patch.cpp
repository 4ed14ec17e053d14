// Balanced normalisation: every digit into [-base/2, base/2], the carry travelling around the ring.
#include "carry_rule.h"
#include "modsquare.h"
#include "tarvic.h"

void patch(double* x)
{
    const digit_limit large = limit_of(high);
    const digit_limit small = limit_of(low);

    int carry = settle(x, 0, x[0], large);
    int k = b;
    for (int j = 1; j < nm; j++) {
        carry = settle(x, j, double(carry) + x[j], digit_is_large(j, k) ? large : small);
        k = next_class(k);
    }
    carry = settle(x, nm, double(carry) + x[nm], small);
    carry_around(x, carry, large, small, settle);
}
