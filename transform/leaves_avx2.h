// The leaves of the depth-first transforms, a block a lane: four at once on AVX2, eight on
// AVX-512, for the files built with -mavx2 or wider; each such file gets its own static copy.
#pragma once

#include <immintrin.h>

#include "butterflies.h"
#include "group_butterflies.h"
#include "tarvic.h"
#include "transform.h"

// Vectors of four and eight doubles, as GCC's own vector types: __m256d and __m512d carry an
// aliasing attribute that a template argument would drop.
typedef double four_doubles __attribute__((vector_size(32)));
typedef double eight_doubles __attribute__((vector_size(64)));

// Blocks of 32 and 16 (stages 2 to 32) run as many blocks at once as V has lanes, one per lane,
// on a transposed copy in registers. Every lane runs the straightforward butterfly of its slot.
template <class V>
constexpr int lanes_of = int(sizeof(V) / sizeof(double));

template <class V>
static inline void pair(V* v)
{
    const V u = v[0];
    const V w = v[1];
    v[0] = u + w;
    v[1] = u - w;
}

template <class V>
static inline V every_lane(double d)
{
    V v;
#pragma GCC unroll 8
    for (int l = 0; l < lanes_of<V>; l++)
        v[l] = d;
    return v;
}

// t holds c1, s1, c3, s3 of stage L and this m, for every lane.
template <class V>
static inline factors_of<V> broadcast_factors(const double* t)
{
    return {every_lane<V>(t[0]), every_lane<V>(t[1]), every_lane<V>(t[2]), every_lane<V>(t[3])};
}

template <class V>
static inline void forward_twiddle(V* v, int L, int m, const double* t)
{
    put_twiddle_slots(v, L, m, forward_butterflies(twiddle_slots<V>(v, L, m), broadcast_factors<V>(t)));
}

template <class V>
static inline void inverse_twiddle(V* v, int L, int m, const double* t)
{
    put_twiddle_slots(v, L, m, inverse_butterflies(twiddle_slots<V>(v, L, m), broadcast_factors<V>(t)));
}

// A block of L holds one of L/2 and two of L/4 behind it.
template <class V>
static inline void forward4(V* v)
{
    pair(v);
    forward_quarter<V>(v, 4, 0);
}

template <class V>
static inline void forward8(V* v)
{
    forward4(v);
    pair(v + 4);
    pair(v + 6);
    forward_quarter<V>(v, 8, 0);
}

// The butterflies of stages 16 and 32 on a block of 16 or 32.
template <class V>
static inline void forward_stage16(V* v)
{
    forward_quarter<V>(v, 16, 0);
    forward_twiddle(v, 16, 1, twiddle_runs);
}

template <class V>
static inline void forward_stage32(V* v)
{
    forward_quarter<V>(v, 32, 0);
    for (int m = 1; m < 4; m++)
        forward_twiddle(v, 32, m, twiddle_runs + 4 * m);
}

template <class V>
static inline void inverse4(V* v)
{
    inverse_quarter<V>(v, 4, 0);
    pair(v);
}

template <class V>
static inline void inverse8(V* v)
{
    inverse_quarter<V>(v, 8, 0);
    inverse4(v);
    pair(v + 4);
    pair(v + 6);
}

template <class V>
static inline void inverse_stage16(V* v)
{
    inverse_quarter<V>(v, 16, 0);
    inverse_twiddle(v, 16, 1, twiddle_runs);
}

template <class V>
static inline void inverse_stage32(V* v)
{
    inverse_quarter<V>(v, 32, 0);
    for (int m = 1; m < 4; m++)
        inverse_twiddle(v, 32, m, twiddle_runs + 4 * m);
}

// Rows of as many slots as lanes, one row from each block, become vectors of one slot each, and back.
static inline void transpose(four_doubles* r)
{
    const four_doubles e0 = __builtin_shufflevector(r[0], r[1], 0, 4, 2, 6);
    const four_doubles e1 = __builtin_shufflevector(r[0], r[1], 1, 5, 3, 7);
    const four_doubles e2 = __builtin_shufflevector(r[2], r[3], 0, 4, 2, 6);
    const four_doubles e3 = __builtin_shufflevector(r[2], r[3], 1, 5, 3, 7);
    r[0] = __builtin_shufflevector(e0, e2, 0, 1, 4, 5);
    r[1] = __builtin_shufflevector(e1, e3, 0, 1, 4, 5);
    r[2] = __builtin_shufflevector(e0, e2, 2, 3, 6, 7);
    r[3] = __builtin_shufflevector(e1, e3, 2, 3, 6, 7);
}

static inline void transpose(eight_doubles* r)
{
    eight_doubles e[8], f[8];
    for (int i = 0; i < 8; i += 2) {
        e[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 2, 10, 4, 12, 6, 14);
        e[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
    }
    for (int i = 0; i < 8; i += 4)
        for (int k = 0; k < 2; k++) {
            f[i + k] = __builtin_shufflevector(e[i + k], e[i + k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            f[i + k + 2] = __builtin_shufflevector(e[i + k], e[i + k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    for (int k = 0; k < 4; k++) {
        r[k] = __builtin_shufflevector(f[k], f[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        r[k + 4] = __builtin_shufflevector(f[k], f[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

// Rows from ... to - 1 of the blocks, one a lane.
template <class V>
static inline void load_rows(double* const* lane, V* v, int from, int to)
{
#pragma GCC unroll 8
    for (int j = from; j < to; j += lanes_of<V>) {
#pragma GCC unroll 8
        for (int l = 0; l < lanes_of<V>; l++)
            v[j + l] = load_lanes<V>(lane[l] + j);
        transpose(v + j);
    }
}

template <class V>
static inline void store_rows(double* const* lane, V* v, int from, int to)
{
#pragma GCC unroll 8
    for (int j = from; j < to; j += lanes_of<V>) {
        transpose(v + j);
#pragma GCC unroll 8
        for (int l = 0; l < lanes_of<V>; l++)
            store_lanes(lane[l] + j, v[j + l]);
    }
}

// A block of L holds one of L/2 and two of L/4 behind it. Each part is loaded just before
// its butterflies and stored just after its last, so that fewer vectors wait in memory.
// Every lane is loaded before any is stored, so a block given in two lanes is written twice
// with the same values: that fills the last batch of a chunk.
template <class V>
static void forward_leaves(double* const* lane, int s)
{
    V v[32];
    load_rows(lane, v, 0, 8);
    forward8(v);
    load_rows(lane, v, 8, 16);
    forward4(v + 8);
    forward4(v + 12);
    forward_stage16(v);
    if (s == 32) {
        load_rows(lane, v, 16, 24);
        forward8(v + 16);
        load_rows(lane, v, 24, 32);
        forward8(v + 24);
        forward_stage32(v);
    }
    store_rows(lane, v, 0, s);
}

// The leaves are the last butterflies of their slots, so the scaling by r = 1/n goes here.
template <class V>
static inline void scale_and_store(double* const* lane, V* v, int from, int to, V r)
{
#pragma GCC unroll 8
    for (int j = from; j < to; j++)
        v[j] = v[j] * r;
    store_rows(lane, v, from, to);
}

template <class V>
static void inverse_leaves(double* const* lane, int s)
{
    V v[32];
    const V r = every_lane<V>(1.0 / double(n));
    load_rows(lane, v, 0, s);
    if (s == 32)
        inverse_stage32(v);
    inverse_stage16(v);
    inverse8(v);
    scale_and_store(lane, v, 0, 8, r);
    inverse4(v + 8);
    inverse4(v + 12);
    scale_and_store(lane, v, 8, 16, r);
    if (s == 32) {
        inverse8(v + 16);
        scale_and_store(lane, v, 16, 24, r);
        inverse8(v + 24);
        scale_and_store(lane, v, 24, 32, r);
    }
}

// Batches of a leaf a lane; a batch run with fewer repeats its first block in the empty lanes.
// Each call keeps its own batch: the workers run leaves at once.
template <class V>
struct leaf_batch {
    double* lane[lanes_of<V>];
    int batched;
};

template <class V>
static void run_batch(leaf_batch<V>& batch, bool forward, int s)
{
    for (int k = batch.batched; k < lanes_of<V>; k++)
        batch.lane[k] = batch.lane[0];
    if (forward)
        forward_leaves<V>(batch.lane, s);
    else
        inverse_leaves<V>(batch.lane, s);
    batch.batched = 0;
}

// The leaves inside a block of L >= 64 at a: the blocks of stage 32 and, behind each block
// of stage 64, its two blocks of 16.
template <class V>
static void run_leaves(double* a, int L, bool forward)
{
    leaf_batch<V> batch;
    batch.batched = 0;
    for (int b0 = 0, d = 64; b0 < L; b0 = 2 * d - 32, d = 4 * d)
        for (int base = b0; base < L; base += d) {
            batch.lane[batch.batched++] = a + base;
            if (batch.batched == lanes_of<V>)
                run_batch(batch, forward, 32);
        }
    if (batch.batched != 0)
        run_batch(batch, forward, 32);
    for (int b0 = 0, d = 128; b0 < L; b0 = 2 * d - 64, d = 4 * d)
        for (int base = b0; base < L; base += d) {
            batch.lane[batch.batched++] = a + base + 32;
            batch.lane[batch.batched++] = a + base + 48;
            if (batch.batched == lanes_of<V>)
                run_batch(batch, forward, 16);
        }
    if (batch.batched != 0)
        run_batch(batch, forward, 16);
}
