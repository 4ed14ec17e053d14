// Weighted load into bit-reversed order and the weighted read-back, in tiles of 8 x 8 blocks, on AVX2.
#include <immintrin.h>

#include <cmath>

#include "modsquare.h"
#include "tarvic.h"
#include "tiles.h"
#include "transpose_avx2.h"
#include "vector_kernels.h"

// The largest magnitude so far, and whether one was 2^51 or more, or NaN.
struct magnitudes {
    __m256d largest;
    __m256d over;
};

static inline void keep(magnitudes& seen, __m256d v)
{
    const __m256d a = _mm256_andnot_pd(_mm256_set1_pd(-0.0), v);
    seen.largest = _mm256_max_pd(a, seen.largest);
    seen.over = _mm256_or_pd(seen.over, _mm256_cmp_pd(a, _mm256_set1_pd(fast_release_bound), _CMP_NLT_UQ));
}

// The largest magnitude seen, or infinity where one was 2^51 or more, or NaN.
static double largest_of(const magnitudes& seen)
{
    if (_mm256_movemask_pd(seen.over) != 0)
        return INFINITY;
    alignas(32) double lanes[4];
    _mm256_store_pd(lanes, seen.largest);
    double most = 0.0;
    for (int i = 0; i < 4; i++)
        if (lanes[i] > most)
            most = lanes[i];
    return most;
}

// One 8 x 8 block: value k of the source row at offset rev3(e) * from_stride goes to value e
// of the destination row at offset rev3(k) * to_stride: weighted, times the weight at the index
// it reads (the load); else as it is (the read-back), its magnitudes kept in seen[0] and seen[1]
// where seen is not null. A streamed block writes whole lines past the caches.
template <bool weighted, bool streamed = false>
static inline void block(const double* from, double* to, const double* weight, long from_at, long from_stride,
                         long to_at, long to_stride, magnitudes* seen = nullptr)
{
    __m256d lo[8], hi[8];
    for (int e = 0; e < 8; e++) {
        const long row = from_at + rev3[e] * from_stride;
        lo[e] = _mm256_loadu_pd(from + row);
        hi[e] = _mm256_loadu_pd(from + row + 4);
        if (weighted) {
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
        const long row = to_at + rev3[k] * to_stride;
        const __m256d first = column[k < 4 ? 0 : 2][k & 3];
        const __m256d second = column[k < 4 ? 1 : 3][k & 3];
        if (seen != nullptr) {
            keep(seen[0], first);
            keep(seen[1], second);
        }
        if (streamed) {
            _mm256_stream_pd(to + row, first);
            _mm256_stream_pd(to + row + 4, second);
        } else {
            _mm256_storeu_pd(to + row, first);
            _mm256_storeu_pd(to + row + 4, second);
        }
    }
}

template <bool streamed>
static void load_blocks(const double* x, bool wide, int begin, int end)
{
    for_each_block(wide, begin, end, [&](long from_at, long from_stride, long to_at, long to_stride) {
        block<true, streamed>(x, scrambled, two_to_phi, from_at, from_stride, to_at, to_stride);
    });
}

// Both need n >= 64 and walk the tiles begin .. end - 1 of the tiling the caller split by.
// Once scrambled outgrows the caches (load_streams in tiles.h), the transform's first pass meets
// it in memory whatever the load does, so the load's stores go past the caches: they then neither
// read each line before writing it nor push x and the weights out. The fence makes them seen
// before the workers hand over.
void weighted_load_avx2(const double* x, bool wide, int begin, int end)
{
    if (!load_streams()) {
        load_blocks<false>(x, wide, begin, end);
        return;
    }
    load_blocks<true>(x, wide, begin, end);
    _mm_sfence();
}

// The read-back in two sweeps (scramble_fast.cpp says why): the tiles move the outputs into
// digit order, then the runs they wrote are weighted in order.
double read_back_avx2(double* x, bool wide, int begin, int end)
{
    for_each_block(wide, begin, end, [&](long from_at, long from_stride, long to_at, long to_stride) {
        block<false>(scrambled, x, nullptr, from_at, from_stride, to_at, to_stride);
    });
    magnitudes seen = {_mm256_setzero_pd(), _mm256_setzero_pd()};
    for_each_run(wide, begin, end, [&](long at, long length) {
        for (long j = at; j < at + length; j += 4) {
            const __m256d v = _mm256_mul_pd(_mm256_loadu_pd(x + j), _mm256_loadu_pd(two_to_minusphi + j));
            keep(seen, v);
            _mm256_storeu_pd(x + j, v);
        }
    });
    return largest_of(seen);
}

double move_back_avx2(double* x, bool wide, int begin, int end)
{
    // Two chains of maxima, so that each waits on the one before half as often.
    magnitudes seen[2] = {{_mm256_setzero_pd(), _mm256_setzero_pd()}, {_mm256_setzero_pd(), _mm256_setzero_pd()}};
    for_each_block(wide, begin, end, [&](long from_at, long from_stride, long to_at, long to_stride) {
        block<false>(scrambled, x, nullptr, from_at, from_stride, to_at, to_stride, seen);
    });
    seen[0].largest = _mm256_max_pd(seen[0].largest, seen[1].largest);
    seen[0].over = _mm256_or_pd(seen[0].over, seen[1].over);
    return largest_of(seen[0]);
}
