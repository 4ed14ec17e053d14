// The serial release of rounded magnitudes into pieces, slot after slot, and the sizes that
// bound it, for the scalar and the vector carry release. Static, so that the files built with
// -mavx2 or -mavx512f each keep their own copy.
#pragma once

#include <cstdint>

#include "modsquare.h"
#include "tarvic.h"

// The carry release takes outputs below 2^51 and digits of 8 bits or more: every rounded
// magnitude is then below 2^52 and reaches at most max_levels slots beyond its own.
static const int max_levels = 6;
static_assert(8 * (max_levels + 1) >= 52, "2^52 <= (2^8)^(max_levels + 1)");

// The rounded magnitudes of the last slots, kept by slot mod piece_ring: the slots whose
// pieces can still reach a slot, and the slot itself.
static const int piece_ring = 8;
static const int ring_mask = piece_ring - 1;
static_assert((piece_ring & ring_mask) == 0, "slots go into the ring by a mask");
static_assert(piece_ring > max_levels, "the ring holds a slot and every slot before it that reaches it");

// How many slots beyond its own a rounded magnitude reaches, for outputs of magnitude at most
// largest: every rounded magnitude is below reach, and reach below low^(levels + 1).
static inline int levels_for(double largest)
{
    // The output and what reaches it from before: fewer than piece_ring pieces, each below
    // high, and the rounding, with room to spare.
    const double reach = largest + double(piece_ring) * high + 16.0;
    int levels = 0;
    for (double p = low; p <= reach; p = p * low)
        levels++;
    return levels;
}

static inline bool large_digit(int j)
{
    return digit_is_large(j, class_index(j));
}

// floor(v) for 0 <= v < 2^52 without a library call or a branch: truncation toward zero.
static inline double floor_of(double v)
{
    return double(int64_t(v));
}

// The serial release of slot k: its rounded magnitude t splits into pieces along slots k,
// k + 1, ... (digit m mod n for slot m), each slot keeping t mod its base and passing
// floor(t / base) on, until nothing is left. The pieces kept by slots first .. last go with
// the sign of slot k into into[m - first]. Needs 0 <= k <= first and last < 2n.
static inline void release_pieces(double t, bool negative, int k, int first, int last, double* into)
{
    for (int m = k; t != 0.0 && m <= last; m++) {
        const bool large = large_digit(m & nm);
        const double u = floor_of(t * (large ? highinv : lowinv));
        if (m >= first) {
            const double piece = t - u * (large ? high : low);
            if (negative)
                into[m - first] = into[m - first] - piece;
            else
                into[m - first] = into[m - first] + piece;
        }
        t = u;
    }
}

// v with the pieces that slots j - levels .. j - 1 release into slot j added in their order,
// as the serial release adds them. The ring holds the rounded magnitude and sign of slot k at
// k & ring_mask; a slot before slot 0 has magnitude zero there and releases nothing.
static inline double with_pieces(double v, int j, int levels, const double* ring_t, const bool* ring_negative)
{
    for (int k = j - levels; k < j; k++) {
        const double t = ring_t[k & ring_mask];
        if (t != 0.0)
            release_pieces(t, ring_negative[k & ring_mask], k, j, j, &v);
    }
    return v;
}
