// Rounding of the convolution outputs and release of the rounded values into the digits.
#include <cmath>

#include "modsquare.h"
#include "rounding.h"
#include "tarvic.h"

// Below 2^53 every integer is a double, so the release is exact; an output at or
// above it (or not finite) has lost its integer part to rounding and is not released.
static const double two_to_53 = 0x1p53;

double addsignal(double* x)
{
    double maxerr = 0.0;
    int K = 0;  // class index of slot i
    for (int i = 0; i < n; i++) {
        const rounded r = round_half_away(x[i], [](double v) { return floor(v); });
        const bool negative = r.negative;
        double t = r.t;
        const double e = r.e;
        // Signed: a rounding that lowers the magnitude never raises the maximum.
        if (e > maxerr)
            maxerr = e;
        x[i] = 0.0;

        if (!(t < two_to_53)) {
            maxerr = INFINITY;  // fails the driver's bound, and stays the maximum
        } else {
            int j = i;
            int k = K;
            do {
                if (j == n)
                    j = 0;
                if (j == 0)
                    k = 0;
                const bool large = digit_is_large(j, k);
                const double base = large ? high : low;
                const double u = floor(t * (large ? highinv : lowinv));
                const double piece = t - u * base;  // t mod base, exactly
                if (negative)
                    x[j] = x[j] - piece;
                else
                    x[j] = x[j] + piece;
                t = u;
                j = j + 1;
                k = next_class(k);
            } while (t != 0.0);
        }

        K = next_class(K);
    }
    return maxerr;
}
