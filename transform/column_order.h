// The column order of the transforms, from n = column_least_n: the stages of the blocks of up to
// 2P slots block by block, as depth_first_order.h runs them, and all the stages above in one
// sweep over the array, on tiles that stay in the second-level cache. Needs the kernels K of
// depth_first_order.h, and reversed(V) for the vector type V of the file (a plain double is
// declared here).
//
// With the period P = column_period(), every block of the split-radix tree of 2P slots or fewer
// (a block of 2P, or the two quarters of P of a block of 4P) lies in one range of 2P slots, a
// multiple of 2P from the start. Every stage L >= 4P combines, in each of its blocks, the slots
// m, L/4 - m, and so on, at steps of L/4, a multiple of P: butterfly m touches only slots
// congruent to m or to -m modulo P. So the squaring is, with every butterfly on the operands
// of the straightforward order:
//   1. the ranges of 2P, each transformed depth-first as before;
//   2. the stages from 4P up, the spectrum square and the inverse stages down to 4P, on the
//      columns {m, P - m} modulo P, a tile of consecutive columns at a time;
//   3. the inverse transforms of the ranges of 2P.
// Sweep 2 replaces the top stages, each a pass over memory of its own in the depth-first order,
// by one pass; with P = n/64 those are the five stages from n/16 up.
#pragma once

#include <cstring>
#include <type_traits>

#include "butterflies.h"
#include "depth_first_order.h"
#include "group_butterflies.h"
#include "tarvic.h"
#include "transform.h"
#include "vector_kernels.h"

static inline double reversed(double v)
{
    return v;
}

namespace {

// ---- Sweeps 1 and 3: the blocks of up to 2P slots, range by range.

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

// The ranges begin .. end - 1, range r the slots from 2P r on.
template <class K>
void forward_ranges(double* a, int P, int begin, int end)
{
    for (int r = begin; r < end; r++)
        blocks_of_range(2 * P * r, P, [&](int at, int size) { forward_block<K>(a + at, size); });
}

template <class K>
void inverse_ranges(double* a, int P, int begin, int end)
{
    for (int r = begin; r < end; r++)
        blocks_of_range(2 * P * r, P, [&](int at, int size) { inverse_block<K>(a + at, size); });
}

// ---- Sweep 2: the stages from 4P up, on the columns of a tile.
//
// The columns below P/2 but the last seven come in units of eight, unit u the columns
// 8u + 1 ... 8u + 8 and their mirrors P - 8u - 8 ... P - 8u - 1, and a tile holds
// column_tile_units units, side by side, so that a row of it is two runs of whole cache lines. The last tile holds
// the columns P/2 - 7 ... P/2 - 1 one at a time (they and their mirrors straddle column P/2),
// and the corner columns 0 and P/2. The rows of a tile lie P slots apart, a power of two, on a
// few sets of the caches: so a tile is copied into a buffer of its own, row after row, worked on
// there and copied back. The factors of a unit lie in the order it reads them (column_factors).

enum column_step { forward_step, inverse_step, square_step };

// The butterflies of a lane each: p1 ... p4 at p1 and stride, p5 ... p8 at p5 and stride, whose
// lanes run downwards as m runs upwards.
template <class V, column_step step>
__attribute__((always_inline)) inline void column_group(double* p1, double* p5, int stride, const factors_of<V>& f)
{
    slots_of<V> x;
    x.x1 = load_lanes<V>(p1);
    x.x2 = load_lanes<V>(p1 + stride);
    x.x3 = load_lanes<V>(p1 + 2 * stride);
    x.x4 = load_lanes<V>(p1 + 3 * stride);
    x.x5 = reversed(load_lanes<V>(p5));
    x.x6 = reversed(load_lanes<V>(p5 + stride));
    x.x7 = reversed(load_lanes<V>(p5 + 2 * stride));
    x.x8 = reversed(load_lanes<V>(p5 + 3 * stride));
    slots_of<V> y;
    if (step == forward_step)
        y = forward_butterflies(x, f);
    else if (step == inverse_step)
        y = inverse_butterflies(x, f);
    else
        y = inverse_butterflies(square_group(forward_butterflies(x, f)), f);
    store_lanes(p1, y.x1);
    store_lanes(p1 + stride, y.x2);
    store_lanes(p1 + 2 * stride, y.x3);
    store_lanes(p1 + 3 * stride, y.x4);
    store_lanes(p5, reversed(y.x5));
    store_lanes(p5 + stride, reversed(y.x6));
    store_lanes(p5 + 2 * stride, reversed(y.x7));
    store_lanes(p5 + 3 * stride, reversed(y.x8));
}

// Row r of the buffer: the slots rP + w0 ... of the columns, then those of their mirrors
// upwards, width of each, in pieces of `piece` columns.
template <int piece>
inline void copy_tile(double* a, double* buffer, int P, int w0, int width, bool in)
{
    const int rows = n / P;
    for (int r = 0; r < rows; r++) {
        double* first = a + r * P + w0;
        double* mirror = a + r * P + P - w0 - width + 1;
        double* row = buffer + 2 * width * r;
        for (int c = 0; c < width; c += piece) {
            if (in) {
                memcpy(row + c, first + c, piece * sizeof(double));
                memcpy(row + width + c, mirror + c, piece * sizeof(double));
            } else {
                memcpy(first + c, row + c, piece * sizeof(double));
                memcpy(mirror + c, row + width + c, piece * sizeof(double));
            }
        }
    }
}

// The factors of stage L >= 4P in the runs of n >= column_least_n: unit by unit, for each unit
// the kinds as column_stage takes them, the butterflies m = kP + w0 + lane for every k, then
// m = kP - w0 - 7 + lane; for each eight c1, eight s1, eight c3 and eight s3. Here those of
// unit u, for L/8P rounds (0 at L = 4P).
inline const double* column_factors(int L, int rounds, int u)
{
    return twiddle_runs + (L / 2 - 16) + 32 * u * (rounds > 0 ? 2 * rounds : 1);
}

// Stage L on the tile's units of the block at slot at, in the buffer; unit j of the tile holds
// the columns w0 = 8 (u0 + j) + 1 ... w0 + 7. The butterflies m = kP + w0 + lane (k < L/8P;
// k = 0 alone at L = 4P) have p1 in the columns of the block's row k and p5 in the mirrors of
// its row L/4P - k - 1; m = kP - w0 - 7 + lane (1 <= k <= L/8P) have p1 in the mirrors of row
// k - 1 and p5 in the columns of row L/4P - k. V's lanes take the eight of a unit in turn.
template <class V, column_step step>
void column_stage(double* buffer, int at, int L, int P, int u0, int units)
{
    const int width = int(sizeof(V) / sizeof(double));
    const int half = 8 * units;  // the columns of a row, and as many mirrors after them
    const int row = 2 * half;
    double* block = buffer + (at / P) * row;
    const int quarter = L / (4 * P);
    const int stride = quarter * row;
    const int rounds = L / (8 * P);
    const double* factors = column_factors(L, rounds, u0);
    const int kinds = rounds > 0 ? 2 * rounds : 1;
    const int upper = rounds > 0 ? rounds : 1;  // the kinds m = kP + w0 + lane
    for (int k = 0; k < upper; k++) {
        double* low = block + k * row;
        double* high = block + (quarter - k - 1) * row + row;
        for (int j = 0; j < units; j++) {
            const double* t = factors + 32 * (j * kinds + k);
            for (int lane = 0; lane < 8; lane += width)
                column_group<V, step>(low + 8 * j + lane, high - 8 * j - width - lane, stride, factors_at<V>(t + lane));
        }
    }
    for (int k = 1; k <= rounds; k++) {
        double* low = block + (k - 1) * row + row - 8;
        double* high = block + (quarter - k) * row + 8;
        for (int j = 0; j < units; j++) {
            const double* t = factors + 32 * (j * kinds + upper + k - 1);
            for (int lane = 0; lane < 8; lane += width)
                column_group<V, step>(low - 8 * j + lane, high + 8 * j - width - lane, stride, factors_at<V>(t + lane));
        }
    }
}

// The same for one column w0 and its mirror, in a buffer of rows of two: the factors straight
// from the tables.
template <column_step step>
void single_column_stage(double* buffer, int at, int L, int P, int w0)
{
    double* block = buffer + (at / P) * 2;
    const int quarter = L / (4 * P);
    const int stride = 2 * quarter;
    const int rounds = L / (8 * P);
    const int w1 = n / L;
    const auto group = [&](double* p1, double* p5, int m) {
        const int w = m * w1;
        const factors_of<double> f = {cn[w], sn[w], cn[3 * w], sn[3 * w]};
        column_group<double, step>(p1, p5, stride, f);
    };
    for (int k = 0; k < (rounds > 0 ? rounds : 1); k++)
        group(block + 2 * k, block + 2 * (quarter - k - 1) + 1, k * P + w0);
    for (int k = 1; k <= rounds; k++)
        group(block + 2 * (k - 1) + 1, block + 2 * (quarter - k), k * P - w0);
}

// Columns 0 and P/2, which hold the quarter butterflies (at L = 4P the second half of the
// quarter butterfly lies in column P/2, from 8P on with the first in column 0) and the twiddle
// butterflies m = jP/2. They are the slots at multiples of P/2: the buffer holds them in their
// order, where the block of L at slot at is a block of 2L/P at at / (P/2), and the butterflies
// are those of that shorter block, m/(P/2) for m, with the factors of m.
template <column_step step>
void corner_stage(double* buffer, int at, int L, int P)
{
    double* a = buffer + at / (P / 2);
    const int N = 2 * L / P;
    if (step == square_step) {
        square_quarter(a, N);
        square_twiddles(a, N, 1, N / 8);
        return;
    }
    if (step == forward_step)
        forward_quarter(a, N, 0);
    else
        inverse_quarter(a, N, 0);
    const int w0 = n / N;
    for (int m = 1; m < N / 8; m++) {
        const int w = m * w0;
        if (step == forward_step)
            forward_twiddle(a, N, 0, m, cn[w], sn[w], cn[3 * w], sn[3 * w]);
        else
            inverse_twiddle(a, N, 0, m, cn[w], sn[w], cn[3 * w], sn[3 * w]);
    }
}

inline void copy_corners(double* a, double* buffer, int P, bool in)
{
    for (int i = 0; i < 2 * n / P; i++) {
        double& slot = a[i * (P / 2)];
        if (in)
            buffer[i] = slot;
        else
            slot = buffer[i];
    }
}

// The stages of one tile, depth-first over the blocks from 4P up as depth_first_order.h runs
// them, so that a block's rows are finished while they are in the first-level cache.
// stage(at, L, step) runs one stage on the tile's columns of the block at slot at.
template <class Stage>
void column_forward(int at, int L, int P, const Stage& stage)
{
    if (L / 2 >= 4 * P)
        column_forward(at, L / 2, P, stage);
    if (L / 4 >= 4 * P) {
        column_forward(at + L / 2, L / 4, P, stage);
        column_forward(at + 3 * (L / 4), L / 4, P, stage);
    }
    stage(at, L, forward_step);
}

template <class Stage>
void column_inverse(int at, int L, int P, const Stage& stage)
{
    stage(at, L, inverse_step);
    if (L / 2 >= 4 * P)
        column_inverse(at, L / 2, P, stage);
    if (L / 4 >= 4 * P) {
        column_inverse(at + L / 2, L / 4, P, stage);
        column_inverse(at + 3 * (L / 4), L / 4, P, stage);
    }
}

// The sweep on the tile's columns: the forward stages from 4P and the last stage, the inverse
// ones from the last stage down to 4P, or the forward stages below the last, the last with the
// spectrum square, and the inverse stages below it.
template <class Stage>
void column_sweep(column_kind kind, int P, const Stage& stage)
{
    if (kind == column_forward_sweep) {
        column_forward(0, n, P, stage);
        return;
    }
    if (kind == column_inverse_sweep) {
        column_inverse(0, n, P, stage);
        return;
    }
    if (n / 2 >= 4 * P)
        column_forward(0, n / 2, P, stage);
    if (n / 4 >= 4 * P) {
        column_forward(n / 2, n / 4, P, stage);
        column_forward(3 * (n / 4), n / 4, P, stage);
    }
    stage(0, n, square_step);
    if (n / 2 >= 4 * P)
        column_inverse(0, n / 2, P, stage);
    if (n / 4 >= 4 * P) {
        column_inverse(n / 2, n / 4, P, stage);
        column_inverse(3 * (n / 4), n / 4, P, stage);
    }
}

// Runs body with the step as a constant.
template <class Body>
inline void with_step(column_step step, const Body& body)
{
    if (step == forward_step)
        body(std::integral_constant<column_step, forward_step>());
    else if (step == inverse_step)
        body(std::integral_constant<column_step, inverse_step>());
    else
        body(std::integral_constant<column_step, square_step>());
}

// The tiles begin .. end - 1 of the sweep (column_tiles()), with a buffer of
// column_buffer_slots() doubles.
template <class V>
void run_column_tiles(double* a, column_kind kind, int P, int begin, int end, double* buffer)
{
    const int all_units = P / 16 - 1;
    const int last = column_tiles() - 1;
    for (int t = begin; t < end; t++) {
        if (t < last) {
            const int u0 = t * column_tile_units;
            const int units = all_units - u0 < column_tile_units ? all_units - u0 : column_tile_units;
            copy_tile<8>(a, buffer, P, 8 * u0 + 1, 8 * units, true);
            column_sweep(kind, P, [=](int at, int L, column_step step) {
                with_step(step, [&](auto s) { column_stage<V, s.value>(buffer, at, L, P, u0, units); });
            });
            copy_tile<8>(a, buffer, P, 8 * u0 + 1, 8 * units, false);
            continue;
        }
        for (int w0 = P / 2 - 7; w0 < P / 2; w0++) {
            copy_tile<1>(a, buffer, P, w0, 1, true);
            column_sweep(kind, P, [=](int at, int L, column_step step) {
                with_step(step, [&](auto s) { single_column_stage<s.value>(buffer, at, L, P, w0); });
            });
            copy_tile<1>(a, buffer, P, w0, 1, false);
        }
        copy_corners(a, buffer, P, true);
        column_sweep(kind, P, [=](int at, int L, column_step step) {
            with_step(step, [&](auto s) { corner_stage<s.value>(buffer, at, L, P); });
        });
        copy_corners(a, buffer, P, false);
    }
}

}  // namespace
