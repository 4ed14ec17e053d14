// The cyclic self-convolution on the fast path, and its two transforms: the same bits as the reference.
#include "tarvic.h"
#include "vector_kernels.h"
#include "workers.h"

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

// P near the square root of n: a tile of eight columns and their mirrors holds 16 n / P slots, a
// group of ranges 16 P, 128 KiB each at n = 2^20.
int column_period()
{
    int log_n = 0;
    while ((1 << log_n) < n)
        log_n++;
    return 1 << ((log_n + 1) / 2);
}

int range_groups()
{
    return n / (16 * column_period());
}

int column_tiles()
{
    const int width = avx512 ? 8 : avx2 ? 4 : 1;
    return column_period() / (2 * width);
}

void forward_ranges_fast(double* a, int group)
{
    if (avx512)
        forward_ranges_avx512(a, group);
    else if (avx2)
        forward_ranges_avx2(a, group);
    else
        forward_ranges_depth_first(a, group);
}

void inverse_ranges_fast(double* a, int group)
{
    if (avx512)
        inverse_ranges_avx512(a, group);
    else if (avx2)
        inverse_ranges_avx2(a, group);
    else
        inverse_ranges_depth_first(a, group);
}

void column_pass_fast(double* a, int begin, int end, double* buffer)
{
    if (avx512)
        column_pass_avx512(a, begin, end, buffer);
    else if (avx2)
        column_pass_avx2(a, begin, end, buffer);
    else
        column_pass_depth_first(a, begin, end, buffer);
}

void squareg_columns(double* a, double* scratch)
{
    const int groups = range_groups();
    const int tiles = column_tiles();
    const int workers = workers_for(n, parallel_transform_least);
    parallel_ranges(groups, workers, [=](int begin, int end, int) {
        for (int g = begin; g < end; g++)
            forward_ranges_fast(a, g);
    });
    parallel_ranges(tiles, workers < tiles ? workers : tiles, [=](int begin, int end, int w) {
        column_pass_fast(a, begin, end, scratch + size_t(w) * size_t(n / tiles));
    });
    parallel_ranges(groups, workers, [=](int begin, int end, int) {
        for (int g = begin; g < end; g++)
            inverse_ranges_fast(a, g);
    });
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
