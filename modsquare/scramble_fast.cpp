// Weighted load into bit-reversed order and the weighted read-back on the fast path, in 8 x 8 tiles.
#include <cmath>

#include "tarvic.h"

// The tiles of scramble_avx2.cpp: for one m the eight source rows r << (L - 3) | permute[m << 3],
// eight consecutive values each, are the columns rev3(r) of eight destination rows
// rev3(column) << (L - 3) | m << 3, so that both sides move whole cache lines.
static const int rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

void weighted_load_fast(const double* x)
{
    if (n < 64) {
        for (int i = 0; i < n; i++) {
            const int p = permute[i];
            scrambled[i] = x[p] * two_to_phi[p];
        }
        return;
    }
    if (avx2) {
        weighted_load_avx2(x);
        return;
    }
    const int stride = n >> 3;
    for (int m = 0; m < n >> 6; m++) {
        const int source = permute[m << 3];
        for (int r = 0; r < 8; r++) {
            const int row = r * stride + source;
            for (int k = 0; k < 8; k++)
                scrambled[rev3[k] * stride + (m << 3) + rev3[r]] = x[row + k] * two_to_phi[row + k];
        }
    }
}

// The larger of most and |v|, or infinity from v at 2^51 or more, or NaN, on.
static double keep_largest(double most, double v)
{
    const double a = fabs(v);
    if (!(a < 0x1p51))
        return INFINITY;
    return a > most ? a : most;
}

double read_back_fast(double* x)
{
    if (n >= 64 && avx2)
        return read_back_avx2(x);
    double most = 0.0;
    if (n < 64) {
        for (int i = 0; i < n; i++) {
            x[i] = scrambled[permute[i]] * two_to_minusphi[i];
            most = keep_largest(most, x[i]);
        }
        return most;
    }
    const int stride = n >> 3;
    for (int m = 0; m < n >> 6; m++) {
        const int source = permute[m << 3];
        for (int r = 0; r < 8; r++) {
            const int row = r * stride + source;
            for (int k = 0; k < 8; k++) {
                const int i = rev3[k] * stride + (m << 3) + rev3[r];
                x[i] = scrambled[row + k] * two_to_minusphi[i];
                most = keep_largest(most, x[i]);
            }
        }
    }
    return most;
}
