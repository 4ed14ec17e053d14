// Balanced normalisation on the fast path without AVX2: the digits of patch, and whether all are within their limits.
#include <cmath>

#include "carry_rule.h"
#include "modsquare.h"
#include "tarvic.h"

// The rule of patch for one digit; clears balanced when the digit does not end within its
// limit. For -3 limit < v < 3 limit the rule's carry is [v >= limit] - [v < -limit], taken
// without a branch: the values there decide it as often one way as the other.
static int settle_checked(double* x, int j, double v, const digit_limit& d, bool& balanced)
{
    const int carry = fabs(v) < 3.0 * d.limit ? int(v >= d.limit) - int(v < -d.limit) : carry_of(v, d);
    x[j] = v - double(carry) * d.base;
    balanced = balanced && x[j] <= d.limit && x[j] >= -d.limit;
    return carry;
}

bool patch_fast(double* x)
{
    const digit_limit large = limit_of(high);
    const digit_limit small = limit_of(low);
    bool balanced = true;

    int carry = settle_checked(x, 0, x[0], large, balanced);
    int k = b;
    for (int j = 1; j < nm; j++) {
        carry = settle_checked(x, j, double(carry) + x[j], digit_is_large(j, k) ? large : small, balanced);
        k = next_class(k);
    }
    carry = settle_checked(x, nm, double(carry) + x[nm], small, balanced);
    carry_around(x, carry, large, small, [&balanced](double* y, int j, double v, const digit_limit& d) {
        return settle_checked(y, j, v, d, balanced);
    });
    return balanced;
}
