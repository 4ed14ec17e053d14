// The leaves of the depth-first transforms, four blocks at once on vectors of four doubles,
// for the files built with -mavx2 or wider; each such file gets its own static copy.
#pragma once

#include <immintrin.h>

#include "tarvic.h"

// Blocks of 32 and 16 (stages 2 to 32) run four blocks at once, one per lane, on a transposed
// copy in registers. Every lane runs the straightforward butterfly of its slot.

static const double h = 0x1.6a09e667f3bcdp-1;       // sqrt(2)/2
static const double gminus = -0x1.6a09e667f3bcdp+0;  // -sqrt(2)
static const double gplus = 0x1.6a09e667f3bcdp+0;    // sqrt(2)

static void pair(__m256d* v)
{
    const __m256d u = v[0];
    const __m256d w = v[1];
    v[0] = _mm256_add_pd(u, w);
    v[1] = _mm256_sub_pd(u, w);
}

static inline void forward_quarter(__m256d* v, int L)
{
    const int L4 = L / 4;
    const int L8 = L / 8;
    const int p1 = 0;
    const int p2 = L4;
    const int p3 = 2 * L4;
    const int p4 = 3 * L4;
    __m256d T1 = _mm256_add_pd(v[p4], v[p3]);
    v[p4] = _mm256_sub_pd(v[p4], v[p3]);
    v[p3] = _mm256_sub_pd(v[p1], T1);
    v[p1] = _mm256_add_pd(v[p1], T1);
    if (L4 != 1) {
        const __m256d vh = _mm256_set1_pd(h);
        const int q1 = p1 + L8;
        const int q2 = p2 + L8;
        const int q3 = p3 + L8;
        const int q4 = p4 + L8;
        T1 = _mm256_mul_pd(_mm256_add_pd(v[q3], v[q4]), vh);
        const __m256d T2 = _mm256_mul_pd(_mm256_sub_pd(v[q3], v[q4]), vh);
        v[q4] = _mm256_sub_pd(v[q2], T1);
        v[q3] = _mm256_sub_pd(_mm256_sub_pd(_mm256_setzero_pd(), v[q2]), T1);
        v[q2] = _mm256_sub_pd(v[q1], T2);
        v[q1] = _mm256_add_pd(v[q1], T2);
    }
}

// t holds c1, s1, c3, s3 of stage L and this m.
static inline void forward_twiddle(__m256d* v, int L, int m, const double* t)
{
    const int L4 = L / 4;
    const __m256d c1 = _mm256_set1_pd(t[0]);
    const __m256d s1 = _mm256_set1_pd(t[1]);
    const __m256d c3 = _mm256_set1_pd(t[2]);
    const __m256d s3 = _mm256_set1_pd(t[3]);
    const int p1 = m;
    const int p2 = p1 + L4;
    const int p3 = p2 + L4;
    const int p4 = p3 + L4;
    const int p5 = L4 - m;
    const int p6 = p5 + L4;
    const int p7 = p6 + L4;
    const int p8 = p7 + L4;
    const __m256d T1 = _mm256_add_pd(_mm256_mul_pd(v[p3], c1), _mm256_mul_pd(s1, v[p7]));
    const __m256d T2 = _mm256_sub_pd(_mm256_mul_pd(v[p7], c1), _mm256_mul_pd(v[p3], s1));
    const __m256d T3 = _mm256_add_pd(_mm256_mul_pd(v[p4], c3), _mm256_mul_pd(s3, v[p8]));
    const __m256d T4 = _mm256_sub_pd(_mm256_mul_pd(v[p8], c3), _mm256_mul_pd(v[p4], s3));
    const __m256d T5 = _mm256_add_pd(T1, T3);
    const __m256d T6 = _mm256_add_pd(T2, T4);
    const __m256d u3 = _mm256_sub_pd(T1, T3);
    const __m256d u4 = _mm256_sub_pd(T2, T4);
    __m256d w = v[p6];
    v[p3] = _mm256_sub_pd(T6, w);
    v[p8] = _mm256_add_pd(w, T6);
    w = v[p2];
    v[p7] = _mm256_sub_pd(_mm256_sub_pd(_mm256_setzero_pd(), w), u3);
    v[p4] = _mm256_sub_pd(w, u3);
    w = v[p1];
    v[p6] = _mm256_sub_pd(w, T5);
    v[p1] = _mm256_add_pd(w, T5);
    w = v[p5];
    v[p5] = _mm256_sub_pd(w, u4);
    v[p2] = _mm256_add_pd(w, u4);
}

static inline void inverse_quarter(__m256d* v, int L)
{
    const int L4 = L / 4;
    const int L8 = L / 8;
    const int p1 = 0;
    const int p2 = L4;
    const int p3 = 2 * L4;
    const int p4 = 3 * L4;
    __m256d T1 = _mm256_sub_pd(v[p1], v[p3]);
    v[p1] = _mm256_add_pd(v[p1], v[p3]);
    v[p2] = _mm256_add_pd(v[p2], v[p2]);
    v[p3] = _mm256_sub_pd(_mm256_sub_pd(T1, v[p4]), v[p4]);
    v[p4] = _mm256_add_pd(v[p4], _mm256_add_pd(T1, v[p4]));
    if (L4 != 1) {
        const int q1 = p1 + L8;
        const int q2 = p2 + L8;
        const int q3 = p3 + L8;
        const int q4 = p4 + L8;
        T1 = _mm256_sub_pd(v[q2], v[q1]);
        const __m256d T2 = _mm256_add_pd(v[q4], v[q3]);
        v[q1] = _mm256_add_pd(v[q1], v[q2]);
        v[q2] = _mm256_sub_pd(v[q4], v[q3]);
        v[q3] = _mm256_mul_pd(_mm256_add_pd(T2, T1), _mm256_set1_pd(gminus));
        v[q4] = _mm256_mul_pd(_mm256_sub_pd(T1, T2), _mm256_set1_pd(gplus));
    }
}

static inline void inverse_twiddle(__m256d* v, int L, int m, const double* t)
{
    const int L4 = L / 4;
    const __m256d c1 = _mm256_set1_pd(t[0]);
    const __m256d s1 = _mm256_set1_pd(t[1]);
    const __m256d c3 = _mm256_set1_pd(t[2]);
    const __m256d s3 = _mm256_set1_pd(t[3]);
    const int p1 = m;
    const int p2 = p1 + L4;
    const int p3 = p2 + L4;
    const int p4 = p3 + L4;
    const int p5 = L4 - m;
    const int p6 = p5 + L4;
    const int p7 = p6 + L4;
    const int p8 = p7 + L4;
    const __m256d T1 = _mm256_sub_pd(v[p1], v[p6]);
    v[p1] = _mm256_add_pd(v[p1], v[p6]);
    const __m256d T2 = _mm256_sub_pd(v[p5], v[p2]);
    v[p5] = _mm256_add_pd(v[p5], v[p2]);
    const __m256d T3 = _mm256_add_pd(v[p8], v[p3]);
    v[p6] = _mm256_sub_pd(v[p8], v[p3]);
    const __m256d T4 = _mm256_add_pd(v[p4], v[p7]);
    v[p2] = _mm256_sub_pd(v[p4], v[p7]);
    const __m256d T5 = _mm256_sub_pd(T1, T4);
    const __m256d u1 = _mm256_add_pd(T1, T4);
    const __m256d u4 = _mm256_sub_pd(T2, T3);
    const __m256d u2 = _mm256_add_pd(T2, T3);
    v[p3] = _mm256_add_pd(_mm256_mul_pd(c1, T5), _mm256_mul_pd(u4, s1));
    v[p7] = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_setzero_pd(), u4), c1), _mm256_mul_pd(T5, s1));
    v[p4] = _mm256_sub_pd(_mm256_mul_pd(u1, c3), _mm256_mul_pd(s3, u2));
    v[p8] = _mm256_add_pd(_mm256_mul_pd(u2, c3), _mm256_mul_pd(u1, s3));
}

// A block of L holds one of L/2 and two of L/4 behind it.
static inline void forward4(__m256d* v)
{
    pair(v);
    forward_quarter(v, 4);
}

static inline void forward8(__m256d* v)
{
    forward4(v);
    pair(v + 4);
    pair(v + 6);
    forward_quarter(v, 8);
}

// The butterflies of stages 16 and 32 on a block of 16 or 32.
static inline void forward_stage16(__m256d* v)
{
    forward_quarter(v, 16);
    forward_twiddle(v, 16, 1, twiddle_runs);
}

static inline void forward_stage32(__m256d* v)
{
    forward_quarter(v, 32);
    for (int m = 1; m < 4; m++)
        forward_twiddle(v, 32, m, twiddle_runs + 4 * m);
}

static inline void inverse4(__m256d* v)
{
    inverse_quarter(v, 4);
    pair(v);
}

static inline void inverse8(__m256d* v)
{
    inverse_quarter(v, 8);
    inverse4(v);
    pair(v + 4);
    pair(v + 6);
}

static inline void inverse_stage16(__m256d* v)
{
    inverse_quarter(v, 16);
    inverse_twiddle(v, 16, 1, twiddle_runs);
}

static inline void inverse_stage32(__m256d* v)
{
    inverse_quarter(v, 32);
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
static double* batch[4];
static int batched;

static void run_batch(bool forward, int s)
{
    for (int k = batched; k < 4; k++)
        batch[k] = batch[0];
    if (forward)
        forward_leaves(batch, s);
    else
        inverse_leaves(batch, s);
    batched = 0;
}

// The leaves inside a block of L >= 64 at a: the blocks of stage 32 and, behind each block
// of stage 64, its two blocks of 16.
static void run_leaves(double* a, int L, bool forward)
{
    batched = 0;
    for (int b0 = 0, d = 64; b0 < L; b0 = 2 * d - 32, d = 4 * d)
        for (int base = b0; base < L; base += d) {
            batch[batched++] = a + base;
            if (batched == 4)
                run_batch(forward, 32);
        }
    if (batched != 0)
        run_batch(forward, 32);
    for (int b0 = 0, d = 128; b0 < L; b0 = 2 * d - 64, d = 4 * d)
        for (int base = b0; base < L; base += d) {
            batch[batched++] = a + base + 32;
            batch[batched++] = a + base + 48;
            if (batched == 4)
                run_batch(forward, 16);
        }
    if (batched != 0)
        run_batch(forward, 16);
}
