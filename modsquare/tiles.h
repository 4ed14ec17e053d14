// The walk of the weighted load and read-back over the bit-reversal permutation, in tiles of 8 x 8 blocks.
#pragma once

#include "tarvic.h"
#include "vector_kernels.h"
#include "workers.h"

// With n = 2^L and tiles of side T = 2^s, index i = (a << (L - s)) | (m << s) | e, for
// a, e < T, has the bit reversal (rev_s(e) << (L - s)) | (rev(m) << s) | rev_s(a), where
// rev(m) << s = permute[m << s]. So for one m the T source rows r << (L - s) | rev(m) << s,
// T consecutive values each, are the columns rev_s(r) of the T destination rows
// rev_s(column) << (L - s) | m << s, and the tile moves as 8 x 8 blocks of whole cache
// lines. With T = 8 the destination rows of successive m run on as eight streams, and each
// source row is one line met once; with T = 64 each page of the arrays is met for 64 values,
// not 8, so that the pages of a tile stay in the address cache. The load, which reads two
// arrays at the source rows, takes T = 64 from n = 2^19 on (tiles of 8 took 0.86 to 0.98 of the
// time of the whole squaring at 2^17 and 2^18 on one worker, 0.90 to 0.95 on two, 0.97 to 1.01
// on four and eight, and 1.13 to 1.16 at 2^19 on one). The read-back reads one there and
// leaves the weights to the release, or to a sweep in order (scramble_fast.cpp): on one worker
// it keeps T = 8 while its arrays fit the third-level cache, and from n = 2^21 takes T = 64 (with
// the release weighting, the whole squaring took 1.08 to 1.18 of the time on tiles of 64 at 2^16
// to 2^19 and 1.04 at 2^20, and 1.08 on tiles of 8 at 2^21, on both vector paths). On several
// workers scrambled lies in the caches of the cores that wrote it, where lines met one at a time
// in scattered order wait for another core each: there it takes T = 64 from 2^17 (at 2^18 on
// eight workers 0.10 ms on tiles of 64 against 0.19).

static const int rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

static inline bool load_tiles_wide()
{
    return n >= wide_load_least_n;
}

static inline bool read_back_tiles_wide()
{
    if (workers_for(n, parallel_load_least) > 1)
        return n >= wide_shared_read_back_least_n;
    return n >= wide_read_back_least_n;
}

// Where the vector load's stores go past the caches (scramble_avx2.cpp says why). On several
// workers a chunk that the transform takes from the caches of the core that loaded it waits for
// that core line by line; from memory its lines come in order (transform/vector_kernels.h): at
// 2^19 the squaring took 0.88 to 0.92 of its time on 2 to 15 workers, on both vector paths.
static inline bool load_streams()
{
    if (workers_for(n, parallel_load_least) > 1)
        return n >= streamed_shared_load_least_n;
    return n >= streamed_load_least_n;
}

// The tiles, one for each m: n / 64 of side 8, or n / 4096 of side 64. Needs n >= tiled_least_n.
static inline int tile_count(bool wide)
{
    return wide ? n >> 12 : n >> 6;
}

// move(from_at, from_stride, to_at, to_stride) for every block of tiles begin .. end - 1: value k of the source row at
// from_at + rev3(e) * from_stride goes to value e of the destination row at
// to_at + rev3(k) * to_stride. In a tile of side 64, the source rows 8 e + r and columns
// 8 C + k form a block whose rows are the columns 8 rev3(r) + rev3(e) of the destination rows
// 8 rev3(k) + rev3(C). Tiles write disjoint slots: each is a part of its own. The source rows
// are taken r = rev3(i) for i = 0 .. 7, so that each destination row too is met line after
// line: 0.96 to 0.99 of the time of the squaring in the order r = 0 .. 7 at 2^20 to 2^23, on
// both vector paths (measured while the read-back still read its weights at those rows).
template <class Move>
static inline void for_each_block(bool wide, int begin, int end, Move move)
{
    if (!wide) {
        const long stride = n >> 3;
        for (int m = begin; m < end; m++)
            move(long(permute[m << 3]), stride, long(m) << 3, stride);
        return;
    }
    const long stride = n >> 6;
    for (int m = begin; m < end; m++) {
        const long source = permute[m << 6];
        for (int i = 0; i < 8; i++)
            for (int C = 0; C < 8; C++)
                move(source + rev3[i] * stride + 8 * C, 8 * stride, (long(m) << 6) + 8 * i + rev3[C] * stride,
                     8 * stride);
    }
}

// run(at, length) for the runs of the destination that the tiles begin .. end - 1 of side 64
// (wide) or 8 write: values begin T .. end T - 1 of each of the T rows n / T apart.
template <class Run>
static inline void for_each_run(bool wide, int begin, int end, Run run)
{
    const int side = wide ? 64 : 8;
    const long stride = n / side;
    for (long row = 0; row < side; row++)
        run(row * stride + long(begin) * side, long(end - begin) * side);
}
