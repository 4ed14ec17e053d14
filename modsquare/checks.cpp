// Balance check after every squaring, and the zero test of the verdict.
#include <cmath>

#include "common.h"
#include "modsquare.h"
#include "tarvic.h"
#include "workers.h"

// The workers look at their ranges of digits; the verdict is taken once all are done.
bool is_balanced(const double* x)
{
    const double highlimit = high * 0.5;
    const double lowlimit = low * 0.5;
    const double outside = parallel_max(n, workers_for(n, parallel_load_least), [=](int begin, int end, int) {
        int k = class_index(begin);
        for (const double* ptrx = x + begin; ptrx != x + end; ptrx++) {
            const double limit = digit_is_large(int(ptrx - x), k) ? highlimit : lowlimit;
            if (!((*ptrx <= limit) && (*ptrx >= -limit)))
                return 1.0;
            k = next_class(k);
        }
        return 0.0;
    });
    return outside == 0.0;
}

void check_balanced(const double* x)
{
    if (!is_balanced(x))
        fail_assertion("(*ptrx<=limit)&&(*ptrx>=-limit)", balance_check_report_line);
}

int iszero(const double* x)
{
    for (int j = 0; j < n; j++)
        if (floor(x[j] + 0.5) != 0.0)
            return 0;
    return 1;
}
