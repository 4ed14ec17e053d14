// Weighted load into bit-reversed order and the weighted read-back on the fast path, in tiles of 8 x 8 blocks.
#include <cmath>

#include "common.h"
#include "modsquare.h"
#include "tarvic.h"
#include "tiles.h"
#include "vector_kernels.h"
#include "workers.h"

// The larger of most and |v|, or infinity from v at 2^51 or more, or NaN, on.
static double keep_largest(double most, double v)
{
    const double a = fabs(v);
    if (!(a < fast_release_bound))
        return INFINITY;
    return a > most ? a : most;
}

// Value k of the source row at offset rev3(e) * from_stride goes to value e of the
// destination row at offset rev3(k) * to_stride: weighted, times the weight at the index read
// (the load); else as it is (the read-back).
template <bool weighted>
static void block(const double* from, double* to, const double* weight, long from_at, long from_stride,
                  long to_at, long to_stride)
{
    for (int e = 0; e < 8; e++) {
        const long row = from_at + rev3[e] * from_stride;
        for (int k = 0; k < 8; k++) {
            const long at = to_at + rev3[k] * to_stride + e;
            to[at] = weighted ? from[row + k] * weight[row + k] : from[row + k];
        }
    }
}

void weighted_load_fast(const double* x)
{
    if (n < tiled_least_n) {
        for (int i = 0; i < n; i++) {
            const int p = permute[i];
            scrambled[i] = x[p] * two_to_phi[p];
        }
        return;
    }
    const bool wide = load_tiles_wide();
    parallel_ranges(tile_count(wide), workers_for(n, parallel_load_least), [=](int begin, int end, int) {
        if (avx2) {
            weighted_load_avx2(x, wide, begin, end);
            return;
        }
        for_each_block(wide, begin, end, [&](long from_at, long from_stride, long to_at, long to_stride) {
            block<true>(x, scrambled, two_to_phi, from_at, from_stride, to_at, to_stride);
        });
    });
}

double read_back_fast(double* x)
{
    if (n < tiled_least_n) {
        double most = 0.0;
        for (int i = 0; i < n; i++) {
            x[i] = scrambled[permute[i]] * two_to_minusphi[i];
            most = keep_largest(most, x[i]);
        }
        return most;
    }
    // In two sweeps: the tiles move the outputs into digit order, then each worker weights the
    // runs its tiles wrote, in order. Weighted in the tiles, the read-back read the weights at
    // the tile's destination rows, n/T apart: lines met one at a time at a power-of-two stride,
    // which the caches drop before the next line of the row is met. In two sweeps the read-back
    // alone took 0.63 to 0.95 of its time at 2^20 to 2^23, the whole squaring 0.83 to 0.96 at
    // 2^18 to 2^24 (doc/performance.md).
    const bool wide = read_back_tiles_wide();
    return parallel_max(tile_count(wide), workers_for(n, parallel_load_least), [=](int begin, int end, int) {
        if (avx2)
            return read_back_avx2(x, wide, begin, end);
        for_each_block(wide, begin, end, [&](long from_at, long from_stride, long to_at, long to_stride) {
            block<false>(scrambled, x, nullptr, from_at, from_stride, to_at, to_stride);
        });
        double seen = 0.0;
        for_each_run(wide, begin, end, [&](long at, long length) {
            for (long j = at; j < at + length; j++) {
                x[j] = x[j] * two_to_minusphi[j];
                seen = keep_largest(seen, x[j]);
            }
        });
        return seen;
    });
}

double move_back_fast(double* x)
{
    const bool wide = read_back_tiles_wide();
    return parallel_max(tile_count(wide), workers_for(n, parallel_load_least),
                        [=](int begin, int end, int) { return move_back_avx2(x, wide, begin, end); });
}
