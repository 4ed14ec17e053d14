// The depth-first transforms and squaring on AVX2 vectors of four doubles, for n >= 64.
#include <immintrin.h>

#include "tarvic.h"

// Two kinds of kernels. Blocks of 32 and 16 (stages 2 to 32) run four blocks at once, one per
// lane, on a transposed copy in registers. Stages from 64 up run on one block at a time, four
// consecutive m per vector, with the twiddle factors of four m side by side in twiddle_runs.
// Blocks up to chunk slots run stage by stage inside the chunk while it sits in cache;
// larger blocks recurse. Every lane runs the straightforward butterfly of its slot.

static const double h = 0x1.6a09e667f3bcdp-1;       // sqrt(2)/2
static const double gminus = -0x1.6a09e667f3bcdp+0;  // -sqrt(2)
static const double gplus = 0x1.6a09e667f3bcdp+0;    // sqrt(2)
static const int chunk = 1 << 12;

// ---- Four blocks at once, block k in lane k.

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
void run_leaves_avx2(double* a, int L, bool forward)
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

// ---- One block of stage L >= 64 at a time, four consecutive m per vector.

// The slots b, b + L/4, b + L/2, b + 3L/4 of the quarter butterfly; no vector holds them.
static void forward_quarter_corners(double* a, int L)
{
    const int L4 = L / 4;
    const int p1 = 0;
    const int p3 = 2 * L4;
    const int p4 = 3 * L4;
    const double T1 = a[p4] + a[p3];
    a[p4] = a[p4] - a[p3];
    a[p3] = a[p1] - T1;
    a[p1] = a[p1] + T1;
}

static void inverse_quarter_corners(double* a, int L)
{
    const int L4 = L / 4;
    const int p1 = 0;
    const int p2 = L4;
    const int p3 = 2 * L4;
    const int p4 = 3 * L4;
    const double T1 = a[p1] - a[p3];
    a[p1] = a[p1] + a[p3];
    a[p2] = a[p2] + a[p2];
    a[p3] = (T1 - a[p4]) - a[p4];
    a[p4] = a[p4] + (T1 + a[p4]);
}

// The slots p5 ... p8 run downwards as m runs upwards.
static inline __m256d load_reversed(const double* p)
{
    return _mm256_permute4x64_pd(_mm256_loadu_pd(p), 0x1b);
}

static inline void store_reversed(double* p, __m256d v)
{
    _mm256_storeu_pd(p, _mm256_permute4x64_pd(v, 0x1b));
}

// The eight slots of four consecutive m, m-th lane for the m-th butterfly.
struct group {
    __m256d x1, x2, x3, x4, x5, x6, x7, x8;
};

static inline group load_group(const double* a, int L4, int m)
{
    const double* p1 = a + m;
    const double* p5 = a + L4 - m - 3;
    group g;
    g.x1 = _mm256_loadu_pd(p1);
    g.x2 = _mm256_loadu_pd(p1 + L4);
    g.x3 = _mm256_loadu_pd(p1 + 2 * L4);
    g.x4 = _mm256_loadu_pd(p1 + 3 * L4);
    g.x5 = load_reversed(p5);
    g.x6 = load_reversed(p5 + L4);
    g.x7 = load_reversed(p5 + 2 * L4);
    g.x8 = load_reversed(p5 + 3 * L4);
    return g;
}

static inline void store_group(double* a, int L4, int m, const group& g)
{
    double* p1 = a + m;
    double* p5 = a + L4 - m - 3;
    _mm256_storeu_pd(p1, g.x1);
    _mm256_storeu_pd(p1 + L4, g.x2);
    _mm256_storeu_pd(p1 + 2 * L4, g.x3);
    _mm256_storeu_pd(p1 + 3 * L4, g.x4);
    store_reversed(p5, g.x5);
    store_reversed(p5 + L4, g.x6);
    store_reversed(p5 + 2 * L4, g.x7);
    store_reversed(p5 + 3 * L4, g.x8);
}

// Lane 3 of the last group is m = L/8: the slots q1 ... q4 of the quarter butterfly, held
// by x1 ... x4 and again by x5 ... x8. There the quarter butterfly runs in place of the
// twiddle butterfly, whose results in that lane are thrown away.
static inline group forward_quarter_lanes(const group& x)
{
    const __m256d vh = _mm256_set1_pd(h);
    const __m256d T1 = _mm256_mul_pd(_mm256_add_pd(x.x3, x.x4), vh);
    const __m256d T2 = _mm256_mul_pd(_mm256_sub_pd(x.x3, x.x4), vh);
    group y;
    y.x4 = _mm256_sub_pd(x.x2, T1);
    y.x3 = _mm256_sub_pd(_mm256_sub_pd(_mm256_setzero_pd(), x.x2), T1);
    y.x2 = _mm256_sub_pd(x.x1, T2);
    y.x1 = _mm256_add_pd(x.x1, T2);
    y.x5 = y.x1;
    y.x6 = y.x2;
    y.x7 = y.x3;
    y.x8 = y.x4;
    return y;
}

static inline group inverse_quarter_lanes(const group& x)
{
    const __m256d T1 = _mm256_sub_pd(x.x2, x.x1);
    const __m256d T2 = _mm256_add_pd(x.x4, x.x3);
    group y;
    y.x1 = _mm256_add_pd(x.x1, x.x2);
    y.x2 = _mm256_sub_pd(x.x4, x.x3);
    y.x3 = _mm256_mul_pd(_mm256_add_pd(T2, T1), _mm256_set1_pd(gminus));
    y.x4 = _mm256_mul_pd(_mm256_sub_pd(T1, T2), _mm256_set1_pd(gplus));
    y.x5 = y.x1;
    y.x6 = y.x2;
    y.x7 = y.x3;
    y.x8 = y.x4;
    return y;
}

static inline group with_last_lane(const group& g, const group& q)
{
    group k;
    k.x1 = _mm256_blend_pd(g.x1, q.x1, 8);
    k.x2 = _mm256_blend_pd(g.x2, q.x2, 8);
    k.x3 = _mm256_blend_pd(g.x3, q.x3, 8);
    k.x4 = _mm256_blend_pd(g.x4, q.x4, 8);
    k.x5 = _mm256_blend_pd(g.x5, q.x5, 8);
    k.x6 = _mm256_blend_pd(g.x6, q.x6, 8);
    k.x7 = _mm256_blend_pd(g.x7, q.x7, 8);
    k.x8 = _mm256_blend_pd(g.x8, q.x8, 8);
    return k;
}

// The twiddle factors of the four m from m on, in the runs of stage L.
static inline const double* twiddles(int L, int m)
{
    return twiddle_runs + (L / 2 - 16) + 32 * ((m - 1) / 8) + (m - 1) % 8;
}

// t holds four c1, and four s1, c3, s3 each 8 slots further.
static inline group forward_group(const group& x, const double* t)
{
    const __m256d c1 = _mm256_loadu_pd(t);
    const __m256d s1 = _mm256_loadu_pd(t + 8);
    const __m256d c3 = _mm256_loadu_pd(t + 16);
    const __m256d s3 = _mm256_loadu_pd(t + 24);
    const __m256d T1 = _mm256_add_pd(_mm256_mul_pd(x.x3, c1), _mm256_mul_pd(s1, x.x7));
    const __m256d T2 = _mm256_sub_pd(_mm256_mul_pd(x.x7, c1), _mm256_mul_pd(x.x3, s1));
    const __m256d T3 = _mm256_add_pd(_mm256_mul_pd(x.x4, c3), _mm256_mul_pd(s3, x.x8));
    const __m256d T4 = _mm256_sub_pd(_mm256_mul_pd(x.x8, c3), _mm256_mul_pd(x.x4, s3));
    const __m256d T5 = _mm256_add_pd(T1, T3);
    const __m256d T6 = _mm256_add_pd(T2, T4);
    const __m256d u3 = _mm256_sub_pd(T1, T3);
    const __m256d u4 = _mm256_sub_pd(T2, T4);
    group y;
    y.x3 = _mm256_sub_pd(T6, x.x6);
    y.x8 = _mm256_add_pd(x.x6, T6);
    y.x7 = _mm256_sub_pd(_mm256_sub_pd(_mm256_setzero_pd(), x.x2), u3);
    y.x4 = _mm256_sub_pd(x.x2, u3);
    y.x6 = _mm256_sub_pd(x.x1, T5);
    y.x1 = _mm256_add_pd(x.x1, T5);
    y.x5 = _mm256_sub_pd(x.x5, u4);
    y.x2 = _mm256_add_pd(x.x5, u4);
    return y;
}

static inline group inverse_group(const group& x, const double* t)
{
    const __m256d c1 = _mm256_loadu_pd(t);
    const __m256d s1 = _mm256_loadu_pd(t + 8);
    const __m256d c3 = _mm256_loadu_pd(t + 16);
    const __m256d s3 = _mm256_loadu_pd(t + 24);
    group y;
    const __m256d T1 = _mm256_sub_pd(x.x1, x.x6);
    y.x1 = _mm256_add_pd(x.x1, x.x6);
    const __m256d T2 = _mm256_sub_pd(x.x5, x.x2);
    y.x5 = _mm256_add_pd(x.x5, x.x2);
    const __m256d T3 = _mm256_add_pd(x.x8, x.x3);
    y.x6 = _mm256_sub_pd(x.x8, x.x3);
    const __m256d T4 = _mm256_add_pd(x.x4, x.x7);
    y.x2 = _mm256_sub_pd(x.x4, x.x7);
    const __m256d T5 = _mm256_sub_pd(T1, T4);
    const __m256d u1 = _mm256_add_pd(T1, T4);
    const __m256d u4 = _mm256_sub_pd(T2, T3);
    const __m256d u2 = _mm256_add_pd(T2, T3);
    y.x3 = _mm256_add_pd(_mm256_mul_pd(c1, T5), _mm256_mul_pd(u4, s1));
    y.x7 = _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_setzero_pd(), u4), c1), _mm256_mul_pd(T5, s1));
    y.x4 = _mm256_sub_pd(_mm256_mul_pd(u1, c3), _mm256_mul_pd(s3, u2));
    y.x8 = _mm256_add_pd(_mm256_mul_pd(u2, c3), _mm256_mul_pd(u1, s3));
    return y;
}

static void forward_stage(double* a, int L)
{
    const int L4 = L / 4;
    const int last = L / 8 - 3;
    forward_quarter_corners(a, L);
    for (int m = 1; m < last; m += 4)
        store_group(a, L4, m, forward_group(load_group(a, L4, m), twiddles(L, m)));
    const group x = load_group(a, L4, last);
    store_group(a, L4, last, with_last_lane(forward_group(x, twiddles(L, last)), forward_quarter_lanes(x)));
}

static void inverse_stage(double* a, int L)
{
    const int L4 = L / 4;
    const int last = L / 8 - 3;
    inverse_quarter_corners(a, L);
    for (int m = 1; m < last; m += 4)
        store_group(a, L4, m, inverse_group(load_group(a, L4, m), twiddles(L, m)));
    const group x = load_group(a, L4, last);
    store_group(a, L4, last, with_last_lane(inverse_group(x, twiddles(L, last)), inverse_quarter_lanes(x)));
}

// ---- Chunks and the recursion above them.

// The stages from 64 to top of the block of L at a, after its leaves.
static void forward_chunk(double* a, int L, int top)
{
    run_leaves_avx2(a, L, true);
    for (int s = 64; s <= top; s = 2 * s)
        for (int b0 = 0, d = 2 * s; b0 < L; b0 = 2 * d - s, d = 4 * d)
            for (int base = b0; base < L; base += d)
                forward_stage(a + base, s);
}

static void inverse_chunk(double* a, int L, int top)
{
    for (int s = top; s >= 64; s = s / 2)
        for (int b0 = 0, d = 2 * s; b0 < L; b0 = 2 * d - s, d = 4 * d)
            for (int base = b0; base < L; base += d)
                inverse_stage(a + base, s);
    run_leaves_avx2(a, L, false);
}

static void forward_block(double* a, int L)
{
    if (L <= chunk) {
        forward_chunk(a, L, L);
        return;
    }
    forward_block(a, L / 2);
    forward_block(a + L / 2, L / 4);
    forward_block(a + 3 * (L / 4), L / 4);
    forward_stage(a, L);
}

static void inverse_block(double* a, int L)
{
    if (L <= chunk) {
        inverse_chunk(a, L, L);
        return;
    }
    inverse_stage(a, L);
    inverse_block(a, L / 2);
    inverse_block(a + L / 2, L / 4);
    inverse_block(a + 3 * (L / 4), L / 4);
}

void fft_real_to_hermitian_avx2(double* a)
{
    forward_block(a, n);
}

void fftinv_hermitian_to_real_avx2(double* a)
{
    inverse_block(a, n);
}

// Frequency k < n/2: real part in slot k, imaginary part in slot n - k.
static void square_frequency(double* a, int k)
{
    const double re = a[k];
    const double im = a[n - k];
    a[n - k] = im * (2.0 * re);
    a[k] = (re + im) * (re - im);
}

// re in lane m of one vector, im in lane m of the other.
static inline void square_frequencies(__m256d& re, __m256d& im)
{
    const __m256d r = re;
    const __m256d i = im;
    im = _mm256_mul_pd(i, _mm256_mul_pd(_mm256_set1_pd(2.0), r));
    re = _mm256_mul_pd(_mm256_add_pd(r, i), _mm256_sub_pd(r, i));
}

// Each butterfly of the last stage holds whole frequencies (k with n - k): slot p1 with p8,
// p2 with p7, p6 with p3, p5 with p4, and for the quarter butterfly q1 with q4, q2 with q3.
// So the last forward stage, the squaring and the first inverse stage run group by group
// while the group is in registers.
static group square_group(group y)
{
    square_frequencies(y.x1, y.x8);
    square_frequencies(y.x2, y.x7);
    square_frequencies(y.x6, y.x3);
    square_frequencies(y.x5, y.x4);
    return y;
}

static void square_top(double* a)
{
    forward_quarter_corners(a, n);
    a[0] = a[0] * a[0];
    a[n / 2] = a[n / 2] * a[n / 2];
    square_frequency(a, n / 4);
    inverse_quarter_corners(a, n);

    const int n4 = n / 4;
    const int last = n / 8 - 3;
    for (int m = 1; m < last; m += 4) {
        const double* t = twiddles(n, m);
        store_group(a, n4, m, inverse_group(square_group(forward_group(load_group(a, n4, m), t)), t));
    }
    const double* t = twiddles(n, last);
    const group x = load_group(a, n4, last);
    const group y = inverse_group(square_group(forward_group(x, t)), t);
    // q1 with q4 and q2 with q3 are the pairs x1 with x4 and x2 with x3.
    group q = forward_quarter_lanes(x);
    square_frequencies(q.x1, q.x4);
    square_frequencies(q.x2, q.x3);
    q = inverse_quarter_lanes(q);
    store_group(a, n4, last, with_last_lane(y, q));
}

void squareg_avx2(double* a)
{
    if (n <= chunk) {
        forward_chunk(a, n, n / 2);
        square_top(a);
        inverse_chunk(a, n, n / 2);
        return;
    }
    forward_block(a, n / 2);
    forward_block(a + n / 2, n / 4);
    forward_block(a + 3 * (n / 4), n / 4);
    square_top(a);
    inverse_block(a, n / 2);
    inverse_block(a + n / 2, n / 4);
    inverse_block(a + 3 * (n / 4), n / 4);
}
