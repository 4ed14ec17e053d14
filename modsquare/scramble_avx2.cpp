// Weighted load into bit-reversed order and the weighted read-back, in 8 x 8 tiles, on AVX2.
#include <immintrin.h>

#include "tarvic.h"

// With n = 2^L, index i = (a << (L - 3)) | (m << 3) | e, for a, e < 8, has the bit reversal
// (rev3(e) << (L - 3)) | (rev(m) << 3) | rev3(a), where rev(m) << 3 = permute[m << 3]. So for
// one m the eight source rows r << (L - 3) | rev(m) << 3, eight consecutive values each, are
// the columns e = rev3(r) of eight destination rows a = rev3(column): both sides are read
// and written a cache line at a time. Requires n >= 64.

static const int rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Rows r0 .. r3 become columns: r0[k], r1[k], r2[k], r3[k] in out[k].
static inline void transpose4(__m256d r0, __m256d r1, __m256d r2, __m256d r3, __m256d* out)
{
    const __m256d u0 = _mm256_unpacklo_pd(r0, r1);
    const __m256d u1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d u2 = _mm256_unpacklo_pd(r2, r3);
    const __m256d u3 = _mm256_unpackhi_pd(r2, r3);
    out[0] = _mm256_permute2f128_pd(u0, u2, 0x20);
    out[1] = _mm256_permute2f128_pd(u1, u3, 0x20);
    out[2] = _mm256_permute2f128_pd(u0, u2, 0x31);
    out[3] = _mm256_permute2f128_pd(u1, u3, 0x31);
}

// Tile m: reads rows of from (times weight at the same index when weight_at_source), writes
// rows of to (times weight at the written index otherwise).
static inline void tile(const double* from, double* to, const double* weight, bool weight_at_source, int m)
{
    const int stride = n >> 3;
    const int source = permute[m << 3];
    __m256d lo[8], hi[8];
    for (int e = 0; e < 8; e++) {
        const int row = rev3[e] * stride + source;
        lo[e] = _mm256_loadu_pd(from + row);
        hi[e] = _mm256_loadu_pd(from + row + 4);
        if (weight_at_source) {
            lo[e] = _mm256_mul_pd(lo[e], _mm256_loadu_pd(weight + row));
            hi[e] = _mm256_mul_pd(hi[e], _mm256_loadu_pd(weight + row + 4));
        }
    }
    __m256d column[4][4];
    transpose4(lo[0], lo[1], lo[2], lo[3], column[0]);
    transpose4(lo[4], lo[5], lo[6], lo[7], column[1]);
    transpose4(hi[0], hi[1], hi[2], hi[3], column[2]);
    transpose4(hi[4], hi[5], hi[6], hi[7], column[3]);
    for (int k = 0; k < 8; k++) {
        const int row = rev3[k] * stride + (m << 3);
        __m256d first = column[k < 4 ? 0 : 2][k & 3];
        __m256d second = column[k < 4 ? 1 : 3][k & 3];
        if (!weight_at_source) {
            first = _mm256_mul_pd(first, _mm256_loadu_pd(weight + row));
            second = _mm256_mul_pd(second, _mm256_loadu_pd(weight + row + 4));
        }
        _mm256_storeu_pd(to + row, first);
        _mm256_storeu_pd(to + row + 4, second);
    }
}

void weighted_load_avx2(const double* x)
{
    for (int m = 0; m < n >> 6; m++)
        tile(x, scrambled, two_to_phi, true, m);
}

void read_back_avx2(double* x)
{
    for (int m = 0; m < n >> 6; m++)
        tile(scrambled, x, two_to_minusphi, false, m);
}
