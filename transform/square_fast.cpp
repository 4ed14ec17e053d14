// The cyclic self-convolution on the fast path, and its two transforms: the same bits as the reference.
#include "tarvic.h"
#include "vector_kernels.h"

// Below vector_transform_least_n slots there are too few butterflies of a stage to fill vectors.
void fft_real_to_hermitian_fast(double* a)
{
    if (avx512 && n >= vector_transform_least_n)
        fft_real_to_hermitian_avx512(a);
    else if (avx2 && n >= vector_transform_least_n)
        fft_real_to_hermitian_avx2(a);
    else
        fft_real_to_hermitian_depth_first(a);
}

void fftinv_hermitian_to_real_fast(double* a)
{
    if (avx512 && n >= vector_transform_least_n)
        fftinv_hermitian_to_real_avx512(a);
    else if (avx2 && n >= vector_transform_least_n)
        fftinv_hermitian_to_real_avx2(a);
    else
        fftinv_hermitian_to_real_depth_first(a);
}

void squareg_fast(double* a)
{
    if (avx512 && n >= vector_transform_least_n)
        squareg_avx512(a);
    else if (avx2 && n >= vector_transform_least_n)
        squareg_avx2(a);
    else
        squareg_depth_first(a);
}
