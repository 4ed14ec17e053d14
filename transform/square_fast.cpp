// The cyclic self-convolution on the fast path, and its two transforms: the same bits as the reference.
#include "tarvic.h"

bool avx2 = __builtin_cpu_supports("avx2");
bool avx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");

// Below 64 slots there are too few butterflies of a stage to fill vectors.
void fft_real_to_hermitian_fast(double* a)
{
    if (avx2 && avx512 && n >= 64)
        fft_real_to_hermitian_avx512(a);
    else if (avx2 && n >= 64)
        fft_real_to_hermitian_avx2(a);
    else
        fft_real_to_hermitian_depth_first(a);
}

void fftinv_hermitian_to_real_fast(double* a)
{
    if (avx2 && avx512 && n >= 64)
        fftinv_hermitian_to_real_avx512(a);
    else if (avx2 && n >= 64)
        fftinv_hermitian_to_real_avx2(a);
    else
        fftinv_hermitian_to_real_depth_first(a);
}

void squareg_fast(double* a)
{
    if (avx2 && avx512 && n >= 64)
        squareg_avx512(a);
    else if (avx2 && n >= 64)
        squareg_avx2(a);
    else
        squareg_depth_first(a);
}
