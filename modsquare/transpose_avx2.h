// A 4 x 4 transpose of AVX2 vectors, for the files built with -mavx2 only.
#pragma once

#include <immintrin.h>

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
