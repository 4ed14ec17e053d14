// The column order of the squaring, from n = column_least_n: three sweeps over the signal,
// each on pieces that fit in the second-level cache. Needs the kernels K of depth_first_order.h,
// and reversed(V) for the vector type V of the file (a plain double is declared here).
//
// With the period P = column_period(), every block of the split-radix tree of 2P slots or fewer
// (a block of 2P, or the two quarters of P of a block of 4P) lies in one range of 2P slots, a
// multiple of 2P from the start. Every stage L >= 4P combines, in each of its blocks, the slots
// m, L/4 - m, and so on, at steps of L/4, a multiple of P: butterfly m touches only slots
// congruent to m or to -m modulo P. So the squaring is, with every butterfly on the operands
// of the straightforward order:
//   1. the ranges of 2P, each transformed while in cache (the weighted load fills them just
//      before: eight ranges n/8 apart take the columns of whole cache lines of x);
//   2. the stages from 4P up, the spectrum square and the inverse stages down to 4P, on the
//      columns {m, P - m} modulo P, a tile of consecutive columns at a time;
//   3. the inverse transforms of the ranges of 2P, each just before the read-back takes it.
#pragma once

#include <cstring>

#include "butterflies.h"
#include "depth_first_order.h"
#include "group_butterflies.h"

static inline double reversed(double v)
{
    return v;
}

namespace {

// ---- Sweeps 1 and 3: the blocks of up to 2P slots in the ranges of a group.

// visit(at, size) for the blocks of the tree that fill the range of 2P slots at r0: one of 2P,
// or the two quarters of P of a block of 4P.
template <class Visit>
void blocks_of_range(int r0, int P, const Visit& visit)
{
    const int span = 2 * P;
    int at = 0;
    int size = n;
    while (size > span) {
        const int offset = r0 - at;
        if (offset < size / 2) {
            size = size / 2;
            continue;
        }
        if (size / 4 < span) {
            visit(at + size / 2, size / 4);
            visit(at + 3 * (size / 4), size / 4);
            return;
        }
        at += offset < 3 * (size / 4) ? size / 2 : 3 * (size / 4);
        size = size / 4;
    }
    visit(at, size);
}

// Group g holds the eight ranges of 2P at 2P g + j n / 8, j = 0 .. 7: those that the weighted
// load fills from the same lines of x.
template <class K>
void forward_group_ranges(double* a, int g, int P)
{
    for (int j = 0; j < 8; j++)
        blocks_of_range(2 * P * g + j * (n / 8), P, [&](int at, int size) { forward_block<K>(a + at, size); });
}

template <class K>
void inverse_group_ranges(double* a, int g, int P)
{
    for (int j = 0; j < 8; j++)
        blocks_of_range(2 * P * g + j * (n / 8), P, [&](int at, int size) { inverse_block<K>(a + at, size); });
}

// ---- Sweep 2: the stages from 4P up, on the columns of a tile.

enum column_step { forward_step, inverse_step, square_step };

template <class V>
inline V load_lanes(const double* p)
{
    V v;
    memcpy(&v, p, sizeof(V));
    return v;
}

template <class V>
inline void store_lanes(double* p, V v)
{
    memcpy(p, &v, sizeof(V));
}

// The butterflies m .. m + width - 1 of stage L on the block at a, a lane each: p1 ... p4 run
// upwards from m, p5 ... p8 downwards from L/4 - m.
template <class V, column_step step>
inline void column_group(double* a, int L, int m)
{
    const int width = int(sizeof(V) / sizeof(double));
    const int L4 = L / 4;
    double* p1 = a + m;
    double* p5 = a + L4 - m - (width - 1);
    slots_of<V> x;
    x.x1 = load_lanes<V>(p1);
    x.x2 = load_lanes<V>(p1 + L4);
    x.x3 = load_lanes<V>(p1 + 2 * L4);
    x.x4 = load_lanes<V>(p1 + 3 * L4);
    x.x5 = reversed(load_lanes<V>(p5));
    x.x6 = reversed(load_lanes<V>(p5 + L4));
    x.x7 = reversed(load_lanes<V>(p5 + 2 * L4));
    x.x8 = reversed(load_lanes<V>(p5 + 3 * L4));
    const factors_of<V> f = factors_at<V>(twiddle_runs + (L / 2 - 16) + (m - 1), L / 8);
    slots_of<V> y;
    if (step == forward_step)
        y = forward_butterflies(x, f);
    else if (step == inverse_step)
        y = inverse_butterflies(x, f);
    else
        y = inverse_butterflies(square_group(forward_butterflies(x, f)), f);
    store_lanes(p1, y.x1);
    store_lanes(p1 + L4, y.x2);
    store_lanes(p1 + 2 * L4, y.x3);
    store_lanes(p1 + 3 * L4, y.x4);
    store_lanes(p5, reversed(y.x5));
    store_lanes(p5 + L4, reversed(y.x6));
    store_lanes(p5 + 2 * L4, reversed(y.x7));
    store_lanes(p5 + 3 * L4, reversed(y.x8));
}

// Stage L on the block at a, for the columns w0 .. w0 + width - 1 below P/2 and their mirrors:
// the butterflies m = kP + w0 + lane (k < L/8P; k = 0 alone at L = 4P) and
// m = kP - w0 - lane (1 <= k <= L/8P), the latter as lanes upwards from kP - w0 - width + 1.
template <class V, column_step step>
void column_stage(double* a, int L, int P, int w0)
{
    const int width = int(sizeof(V) / sizeof(double));
    const int rounds = L / (8 * P);
    column_group<V, step>(a, L, w0);
    for (int k = 1; k < rounds; k++)
        column_group<V, step>(a, L, k * P + w0);
    for (int k = 1; k <= rounds; k++)
        column_group<V, step>(a, L, k * P - w0 - width + 1);
}

// Columns 0 and P/2, which hold the quarter butterflies: at L = 4P the second half of the
// quarter butterfly lies in column P/2, from 8P on with the first in column 0; the twiddle
// butterflies of these columns are m = jP/2.
template <column_step step>
void corner_stage(double* a, int L, int P)
{
    const int w0 = n / L;
    if (step == square_step)
        square_quarter(a);
    else if (step == forward_step)
        forward_quarter(a, L, 0);
    else
        inverse_quarter(a, L, 0);
    for (int m = P / 2; m < L / 8; m += P / 2) {
        const int w = m * w0;
        if (step == square_step)
            square_twiddles(a, m, m + 1);
        else if (step == forward_step)
            forward_twiddle(a, L, 0, m, cn[w], sn[w], cn[3 * w], sn[3 * w]);
        else
            inverse_twiddle(a, L, 0, m, cn[w], sn[w], cn[3 * w], sn[3 * w]);
    }
}

// The stages of one tile, depth-first over the blocks from 4P up as depth_first_order.h runs
// them, so that a block's columns are finished while they are in the first-level cache.
// stage(a, L, step) runs one stage on the tile's columns of the block at a.
template <class Stage>
void column_forward(double* a, int L, int P, const Stage& stage)
{
    if (L / 2 >= 4 * P)
        column_forward(a, L / 2, P, stage);
    if (L / 4 >= 4 * P) {
        column_forward(a + L / 2, L / 4, P, stage);
        column_forward(a + 3 * (L / 4), L / 4, P, stage);
    }
    stage(a, L, forward_step);
}

template <class Stage>
void column_inverse(double* a, int L, int P, const Stage& stage)
{
    stage(a, L, inverse_step);
    if (L / 2 >= 4 * P)
        column_inverse(a, L / 2, P, stage);
    if (L / 4 >= 4 * P) {
        column_inverse(a + L / 2, L / 4, P, stage);
        column_inverse(a + 3 * (L / 4), L / 4, P, stage);
    }
}

// The whole of sweep 2 on the tile's columns: the forward stages from 4P, the last stage with
// the spectrum square, and the inverse stages down to 4P.
template <class Stage>
void column_square(double* a, int P, const Stage& stage)
{
    if (n / 2 >= 4 * P)
        column_forward(a, n / 2, P, stage);
    if (n / 4 >= 4 * P) {
        column_forward(a + n / 2, n / 4, P, stage);
        column_forward(a + 3 * (n / 4), n / 4, P, stage);
    }
    stage(a, n, square_step);
    if (n / 2 >= 4 * P)
        column_inverse(a, n / 2, P, stage);
    if (n / 4 >= 4 * P) {
        column_inverse(a + n / 2, n / 4, P, stage);
        column_inverse(a + 3 * (n / 4), n / 4, P, stage);
    }
}

template <class V>
void column_tile(double* a, int P, int w0)
{
    column_square(a, P, [=](double* block, int L, column_step step) {
        if (step == forward_step)
            column_stage<V, forward_step>(block, L, P, w0);
        else if (step == inverse_step)
            column_stage<V, inverse_step>(block, L, P, w0);
        else
            column_stage<V, square_step>(block, L, P, w0);
    });
}

// Tiles of V's width of columns from 1 up, but for the last: the columns from
// P/2 - width + 1 to P/2 - 1 one at a time, and the corner columns 0 and P/2.
template <class V>
int column_tile_count(int P)
{
    return P / (2 * int(sizeof(V) / sizeof(double)));
}

template <class V>
void column_tiles(double* a, int P, int begin, int end)
{
    const int width = int(sizeof(V) / sizeof(double));
    const int last = column_tile_count<V>(P) - 1;
    for (int t = begin; t < end; t++) {
        if (t < last) {
            column_tile<V>(a, P, width * t + 1);
            continue;
        }
        for (int w0 = P / 2 - width + 1; w0 < P / 2; w0++)
            column_tile<double>(a, P, w0);
        column_square(a, P, [=](double* block, int L, column_step step) {
            if (step == forward_step)
                corner_stage<forward_step>(block, L, P);
            else if (step == inverse_step)
                corner_stage<inverse_step>(block, L, P);
            else
                corner_stage<square_step>(block, L, P);
        });
    }
}

}  // namespace
