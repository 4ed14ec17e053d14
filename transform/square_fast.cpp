// The cyclic self-convolution on the fast path, and its two transforms: the same bits as the reference.
#include "common.h"
#include "tarvic.h"
#include "transform.h"
#include "vector_kernels.h"
#include "workers.h"

// P = n/64: 64 rows a tile, whose 128 columns and as many mirrors (128 KiB) stay in the
// second-level cache, with rows of 1 KiB runs for the memory to stream; 32 ranges, enough to
// split among the workers. A P near the square root of n (2^10 at n = 2^20) cut the rows into
// 64-byte pieces, which the memory serves at a quarter of its streaming rate, and lost to the
// depth-first order.
int column_period()
{
    return n / 64;
}

int range_count()
{
    return n / (2 * column_period());
}

// The regular tiles of column_tile_units units (the last of them may hold fewer), then the last.
int column_tiles()
{
    const int units = column_period() / 16 - 1;
    return (units + column_tile_units - 1) / column_tile_units + 1;
}

int column_buffer_slots()
{
    return 16 * column_tile_units * (n / column_period());
}

static void forward_ranges_fast(double* a, int begin, int end)
{
    if (avx512)
        forward_ranges_avx512(a, begin, end);
    else if (avx2)
        forward_ranges_avx2(a, begin, end);
    else
        forward_ranges_depth_first(a, begin, end);
}

static void inverse_ranges_fast(double* a, int begin, int end)
{
    if (avx512)
        inverse_ranges_avx512(a, begin, end);
    else if (avx2)
        inverse_ranges_avx2(a, begin, end);
    else
        inverse_ranges_depth_first(a, begin, end);
}

static void column_pass_fast(double* a, column_kind kind, int begin, int end, double* buffer)
{
    if (avx512)
        column_pass_avx512(a, kind, begin, end, buffer);
    else if (avx2)
        column_pass_avx2(a, kind, begin, end, buffer);
    else
        column_pass_depth_first(a, kind, begin, end, buffer);
}

void squareg_columns(double* a, double* buffer, int buffers)
{
    const int workers = workers_for(n, parallel_transform_least);
    const int tiles = column_tiles();
    int column_workers = workers < tiles ? workers : tiles;
    column_workers = column_workers < buffers ? column_workers : buffers;
    parallel_ranges(range_count(), workers, [=](int begin, int end, int) { forward_ranges_fast(a, begin, end); });
    parallel_ranges(tiles, column_workers, [=](int begin, int end, int w) {
        column_pass_fast(a, column_square_sweep, begin, end, buffer + size_t(w) * size_t(column_buffer_slots()));
    });
    parallel_ranges(range_count(), workers, [=](int begin, int end, int) { inverse_ranges_fast(a, begin, end); });
}

// Below vector_transform_least_n slots there are too few butterflies of a stage to fill vectors.
void fft_real_to_hermitian_fast(double* a)
{
    if (n >= column_least_n) {
        forward_ranges_fast(a, 0, range_count());
        column_pass_fast(a, column_forward_sweep, 0, column_tiles(), column_buffer);
        return;
    }
    if (avx512 && n >= vector_transform_least_n)
        fft_real_to_hermitian_avx512(a);
    else if (avx2 && n >= vector_transform_least_n)
        fft_real_to_hermitian_avx2(a);
    else
        fft_real_to_hermitian_depth_first(a);
}

void fftinv_hermitian_to_real_fast(double* a)
{
    if (n >= column_least_n) {
        column_pass_fast(a, column_inverse_sweep, 0, column_tiles(), column_buffer);
        inverse_ranges_fast(a, 0, range_count());
        return;
    }
    if (avx512 && n >= vector_transform_least_n)
        fftinv_hermitian_to_real_avx512(a);
    else if (avx2 && n >= vector_transform_least_n)
        fftinv_hermitian_to_real_avx2(a);
    else
        fftinv_hermitian_to_real_depth_first(a);
}

void squareg_fast(double* a)
{
    if (n >= column_least_n) {
        squareg_columns(a, column_buffer, 1);
        return;
    }
    if (avx512 && n >= vector_transform_least_n)
        squareg_avx512(a);
    else if (avx2 && n >= vector_transform_least_n)
        squareg_avx2(a);
    else
        squareg_depth_first(a);
}
