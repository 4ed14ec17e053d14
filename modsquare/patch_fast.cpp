// Balanced normalisation on the fast path without AVX2: the digits of patch, and whether all are within their limits.
#include <cmath>

#include "tarvic.h"

// Half the base of one size class, its reciprocal and the base.
struct digit_limit {
    double limit;
    double inverse;
    double base;
};

// The rule of patch for one digit; clears balanced when the digit does not end within its
// limit. For -3 limit < v < 3 limit the rule's carry is [v >= limit] - [v < -limit], taken
// without a branch: the values there decide it as often one way as the other.
static int settle(double* x, int j, double v, const digit_limit& d, bool& balanced)
{
    int carry;
    if (fabs(v) < 3.0 * d.limit) {
        carry = int(v >= d.limit) - int(v < -d.limit);
    } else {
        carry = 0;
        if (v >= d.limit) {
            const double s = v * d.inverse + 1.0;
            carry = s < 0x1p31 ? int(s) >> 1 : 0;
        } else if (v < -d.limit) {
            const double s = 1.0 - d.inverse * v;
            carry = s < 0x1p31 ? -(int(s) >> 1) : 0;
        }
    }
    x[j] = v - double(carry) * d.base;
    balanced = balanced && x[j] <= d.limit && x[j] >= -d.limit;
    return carry;
}

bool patch_fast(double* x)
{
    const double highlimit = high * 0.5;
    const double lowlimit = low * 0.5;
    const digit_limit large = {highlimit, 1.0 / highlimit, high};
    const digit_limit small = {lowlimit, 1.0 / lowlimit, low};
    bool balanced = true;

    int carry = settle(x, 0, x[0], large, balanced);
    int k = b;
    for (int j = 1; j < nm; j++) {
        carry = settle(x, j, double(carry) + x[j], digit_is_large(j, k) ? large : small, balanced);
        k = next_class(k);
    }
    carry = settle(x, nm, double(carry) + x[nm], small, balanced);

    for (int j = 0; carry != 0;) {
        if (j == 0)
            k = 0;
        carry = settle(x, j, x[j] + double(carry), digit_is_large(j, k) ? large : small, balanced);
        k = next_class(k);
        j = j + 1 == n ? 0 : j + 1;
    }
    return balanced;
}
