// The walk of the weighted load and read-back over the bit-reversal permutation, in tiles of 8 x 8 blocks.
#pragma once

#include "tarvic.h"

// With n = 2^L and tiles of side T = 2^s, index i = (a << (L - s)) | (m << s) | e, for
// a, e < T, has the bit reversal (rev_s(e) << (L - s)) | (rev(m) << s) | rev_s(a), where
// rev(m) << s = permute[m << s]. So for one m the T source rows r << (L - s) | rev(m) << s,
// T consecutive values each, are the columns rev_s(r) of the T destination rows
// rev_s(column) << (L - s) | m << s, and the tile moves as 8 x 8 blocks of whole cache
// lines. While the arrays fit the second-level cache T = 8; from n = 2^17 on T = 64, so that
// each page of the arrays is met for 64 values, not 8: the pages of a tile then stay in the
// address cache.

static const int rev3[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// move(from_at, from_stride, to_at, to_stride) for every block: value k of the source row at
// from_at + rev3(e) * from_stride goes to value e of the destination row at
// to_at + rev3(k) * to_stride. In a tile of side 64, the source rows 8 e + r and columns
// 8 C + k form a block whose rows are the columns 8 rev3(r) + rev3(e) of the destination rows
// 8 rev3(k) + rev3(C). Needs n >= tiled_least_n.
template <class Move>
static inline void for_each_block(Move move)
{
    if (n < wide_tiles_least_n) {
        const long stride = n >> 3;
        for (int m = 0; m < n >> 6; m++)
            move(long(permute[m << 3]), stride, long(m) << 3, stride);
        return;
    }
    const long stride = n >> 6;
    for (int m = 0; m < n >> 12; m++) {
        const long source = permute[m << 6];
        for (int r = 0; r < 8; r++)
            for (int C = 0; C < 8; C++)
                move(source + r * stride + 8 * C, 8 * stride, (long(m) << 6) + 8 * rev3[r] + rev3[C] * stride,
                     8 * stride);
    }
}
