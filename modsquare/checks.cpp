// Balance check after every squaring, and the zero test of the verdict.
#include <cmath>

#include "tarvic.h"

void check_balanced(const double* x)
{
    const double highlimit = high * 0.5;
    const double lowlimit = low * 0.5;
    int k = 0;
    for (const double* ptrx = x; ptrx != x + n; ptrx++) {
        const double limit = digit_is_large(int(ptrx - x), k) ? highlimit : lowlimit;
        if (!((*ptrx <= limit) && (*ptrx >= -limit)))
            fail_assertion("(*ptrx<=limit)&&(*ptrx>=-limit)", 552);
        k = next_class(k);
    }
}

int iszero(const double* x)
{
    for (int j = 0; j < n; j++)
        if (floor(x[j] + 0.5) != 0.0)
            return 0;
    return 1;
}
