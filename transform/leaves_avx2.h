// The leaves of the depth-first transforms, four blocks at once on vectors of four doubles,
// for the files built with -mavx2 or wider; each such file gets its own static copy.
#pragma once

#include <immintrin.h>

#include "butterflies.h"
#include "group_butterflies.h"
#include "tarvic.h"
#include "transform.h"

// __m256d without its aliasing attribute, which a template argument would drop.
typedef double four_doubles __attribute__((vector_size(32)));

// Blocks of 32 and 16 (stages 2 to 32) run four blocks at once, one per lane, on a transposed
// copy in registers. Every lane runs the straightforward butterfly of its slot.

static void pair(__m256d* v)
{
    const __m256d u = v[0];
    const __m256d w = v[1];
    v[0] = _mm256_add_pd(u, w);
    v[1] = _mm256_sub_pd(u, w);
}

// t holds c1, s1, c3, s3 of stage L and this m, for every lane.
static inline factors_of<four_doubles> broadcast_factors(const double* t)
{
    return {_mm256_set1_pd(t[0]), _mm256_set1_pd(t[1]), _mm256_set1_pd(t[2]), _mm256_set1_pd(t[3])};
}

static inline void forward_twiddle(__m256d* v, int L, int m, const double* t)
{
    put_twiddle_slots(v, L, m, forward_butterflies(twiddle_slots<four_doubles>(v, L, m), broadcast_factors(t)));
}

static inline void inverse_twiddle(__m256d* v, int L, int m, const double* t)
{
    put_twiddle_slots(v, L, m, inverse_butterflies(twiddle_slots<four_doubles>(v, L, m), broadcast_factors(t)));
}

// A block of L holds one of L/2 and two of L/4 behind it.
static inline void forward4(__m256d* v)
{
    pair(v);
    forward_quarter<four_doubles>(v, 4, 0);
}

static inline void forward8(__m256d* v)
{
    forward4(v);
    pair(v + 4);
    pair(v + 6);
    forward_quarter<four_doubles>(v, 8, 0);
}

// The butterflies of stages 16 and 32 on a block of 16 or 32.
static inline void forward_stage16(__m256d* v)
{
    forward_quarter<four_doubles>(v, 16, 0);
    forward_twiddle(v, 16, 1, twiddle_runs);
}

static inline void forward_stage32(__m256d* v)
{
    forward_quarter<four_doubles>(v, 32, 0);
    for (int m = 1; m < 4; m++)
        forward_twiddle(v, 32, m, twiddle_runs + 4 * m);
}

static inline void inverse4(__m256d* v)
{
    inverse_quarter<four_doubles>(v, 4, 0);
    pair(v);
}

static inline void inverse8(__m256d* v)
{
    inverse_quarter<four_doubles>(v, 8, 0);
    inverse4(v);
    pair(v + 4);
    pair(v + 6);
}

static inline void inverse_stage16(__m256d* v)
{
    inverse_quarter<four_doubles>(v, 16, 0);
    inverse_twiddle(v, 16, 1, twiddle_runs);
}

static inline void inverse_stage32(__m256d* v)
{
    inverse_quarter<four_doubles>(v, 32, 0);
    for (int m = 1; m < 4; m++)
        inverse_twiddle(v, 32, m, twiddle_runs + 4 * m);
}

// Rows of four slots from four blocks become four vectors of one slot each, and back.
static inline void transpose(__m256d& r0, __m256d& r1, __m256d& r2, __m256d& r3)
{
    const __m256d e0 = _mm256_unpacklo_pd(r0, r1);
    const __m256d e1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d e2 = _mm256_unpacklo_pd(r2, r3);
    const __m256d e3 = _mm256_unpackhi_pd(r2, r3);
    r0 = _mm256_permute2f128_pd(e0, e2, 0x20);
    r1 = _mm256_permute2f128_pd(e1, e3, 0x20);
    r2 = _mm256_permute2f128_pd(e0, e2, 0x31);
    r3 = _mm256_permute2f128_pd(e1, e3, 0x31);
}

// Rows from ... to - 1 of the four blocks.
static inline void load_lanes(double* const* lane, __m256d* v, int from, int to)
{
    for (int j = from; j < to; j += 4) {
        v[j] = _mm256_loadu_pd(lane[0] + j);
        v[j + 1] = _mm256_loadu_pd(lane[1] + j);
        v[j + 2] = _mm256_loadu_pd(lane[2] + j);
        v[j + 3] = _mm256_loadu_pd(lane[3] + j);
        transpose(v[j], v[j + 1], v[j + 2], v[j + 3]);
    }
}

static inline void store_lanes(double* const* lane, __m256d* v, int from, int to)
{
    for (int j = from; j < to; j += 4) {
        transpose(v[j], v[j + 1], v[j + 2], v[j + 3]);
        _mm256_storeu_pd(lane[0] + j, v[j]);
        _mm256_storeu_pd(lane[1] + j, v[j + 1]);
        _mm256_storeu_pd(lane[2] + j, v[j + 2]);
        _mm256_storeu_pd(lane[3] + j, v[j + 3]);
    }
}

// A block of L holds one of L/2 and two of L/4 behind it. Each part is loaded just before
// its butterflies and stored just after its last, so that fewer vectors wait in memory.
// Every lane is loaded before any is stored, so a block given in two lanes is written twice
// with the same values: that fills the last batch of a chunk.
static void forward_leaves(double* const* lane, int s)
{
    __m256d v[32];
    load_lanes(lane, v, 0, 8);
    forward8(v);
    load_lanes(lane, v, 8, 16);
    forward4(v + 8);
    forward4(v + 12);
    forward_stage16(v);
    if (s == 32) {
        load_lanes(lane, v, 16, 24);
        forward8(v + 16);
        load_lanes(lane, v, 24, 32);
        forward8(v + 24);
        forward_stage32(v);
    }
    store_lanes(lane, v, 0, s);
}

// The leaves are the last butterflies of their slots, so the scaling by r = 1/n goes here.
static inline void scale_and_store(double* const* lane, __m256d* v, int from, int to, __m256d r)
{
    for (int j = from; j < to; j++)
        v[j] = _mm256_mul_pd(v[j], r);
    store_lanes(lane, v, from, to);
}

static void inverse_leaves(double* const* lane, int s)
{
    __m256d v[32];
    const __m256d r = _mm256_set1_pd(1.0 / double(n));
    load_lanes(lane, v, 0, s);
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

// Batches of four leaves; a batch run with fewer repeats its first block in the empty lanes.
// Each call keeps its own batch: the workers run leaves at once.
struct leaf_batch {
    double* lane[4];
    int batched;
};

static void run_batch(leaf_batch& batch, bool forward, int s)
{
    for (int k = batch.batched; k < 4; k++)
        batch.lane[k] = batch.lane[0];
    if (forward)
        forward_leaves(batch.lane, s);
    else
        inverse_leaves(batch.lane, s);
    batch.batched = 0;
}

// The leaves inside a block of L >= 64 at a: the blocks of stage 32 and, behind each block
// of stage 64, its two blocks of 16.
static void run_leaves(double* a, int L, bool forward)
{
    leaf_batch batch;
    batch.batched = 0;
    for (int b0 = 0, d = 64; b0 < L; b0 = 2 * d - 32, d = 4 * d)
        for (int base = b0; base < L; base += d) {
            batch.lane[batch.batched++] = a + base;
            if (batch.batched == 4)
                run_batch(batch, forward, 32);
        }
    if (batch.batched != 0)
        run_batch(batch, forward, 32);
    for (int b0 = 0, d = 128; b0 < L; b0 = 2 * d - 64, d = 4 * d)
        for (int base = b0; base < L; base += d) {
            batch.lane[batch.batched++] = a + base + 32;
            batch.lane[batch.batched++] = a + base + 48;
            if (batch.batched == 4)
                run_batch(batch, forward, 16);
        }
    if (batch.batched != 0)
        run_batch(batch, forward, 16);
}
