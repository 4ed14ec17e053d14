// The depth-first transforms and squaring on AVX2 vectors of four doubles, for n >= 64.
#include "butterflies.h"
#include "leaves_avx2.h"
#include "tarvic.h"
#include "transform.h"
#include "vector_kernels.h"

// Two kinds of kernels. Blocks of 32 and 16 (stages 2 to 32) are the leaves of leaves_avx2.h.
// Stages from 64 up run on one block at a time, four consecutive m per vector, with the
// twiddle factors of four m side by side in twiddle_runs. Blocks up to chunk slots run stage
// by stage inside the chunk while it sits in cache; larger blocks recurse. Every lane runs
// the straightforward butterfly of its slot.

namespace {

// The kernels of depth_first_order.h on vectors of four doubles.
struct avx2_kernels {
    static const int chunk = vector_chunk;
    static const int leaf = 32;
    static void leaves(double* a, int L, bool forward);
    static void forward_stage(double* a, int L);
    static void inverse_stage(double* a, int L);
    static void square_top(double* a);
    static void forward_part(double* a, int L, int u0, int u1);
    static void inverse_part(double* a, int L, int u0, int u1);
    static void square_part(double* a, int u0, int u1);
};

}  // namespace

void avx2_kernels::leaves(double* a, int L, bool forward)
{
    run_leaves<four_doubles>(a, L, forward);
}

// ---- One block of stage L >= 64 at a time, four consecutive m per vector.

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
using group = slots_of<four_doubles>;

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

// t holds four c1, and four s1, c3, s3 each 8 slots further: half a group of the runs, whose
// groups of eight m the loops below take four at a time, the last one second.
static inline group forward_group(const group& x, const double* t)
{
    return forward_butterflies(x, factors_at<four_doubles>(t));
}

static inline group inverse_group(const group& x, const double* t)
{
    return inverse_butterflies(x, factors_at<four_doubles>(t));
}

// Unit u: m = 8u + 1 .. 8u + 8, the last unit with the quarter butterfly's lanes.
void avx2_kernels::forward_part(double* a, int L, int u0, int u1)
{
    const int L4 = L / 4;
    const int last = L / 8 - 3;
    const int units = L / 64;
    const double* t = twiddle_runs + (L / 2 - 16) + 32 * u0;
    if (u0 == 0)
        forward_quarter_corners(a, L, 0);
    for (int m = 8 * u0 + 1; m < 8 * u1 + 1 && m < last - 4; m += 8, t += 32) {
        store_group(a, L4, m, forward_group(load_group(a, L4, m), t));
        store_group(a, L4, m + 4, forward_group(load_group(a, L4, m + 4), t + 4));
    }
    if (u1 != units)
        return;
    store_group(a, L4, last - 4, forward_group(load_group(a, L4, last - 4), t));
    const group x = load_group(a, L4, last);
    store_group(a, L4, last, with_last_lane(forward_group(x, t + 4), forward_quarter_lanes(x)));
}

void avx2_kernels::forward_stage(double* a, int L)
{
    forward_part(a, L, 0, L / 64);
}

void avx2_kernels::inverse_part(double* a, int L, int u0, int u1)
{
    const int L4 = L / 4;
    const int last = L / 8 - 3;
    const int units = L / 64;
    const double* t = twiddle_runs + (L / 2 - 16) + 32 * u0;
    if (u0 == 0)
        inverse_quarter_corners(a, L, 0);
    for (int m = 8 * u0 + 1; m < 8 * u1 + 1 && m < last - 4; m += 8, t += 32) {
        store_group(a, L4, m, inverse_group(load_group(a, L4, m), t));
        store_group(a, L4, m + 4, inverse_group(load_group(a, L4, m + 4), t + 4));
    }
    if (u1 != units)
        return;
    store_group(a, L4, last - 4, inverse_group(load_group(a, L4, last - 4), t));
    const group x = load_group(a, L4, last);
    store_group(a, L4, last, with_last_lane(inverse_group(x, t + 4), inverse_quarter_lanes(x)));
}

void avx2_kernels::inverse_stage(double* a, int L)
{
    inverse_part(a, L, 0, L / 64);
}

void avx2_kernels::square_part(double* a, int u0, int u1)
{
    if (u0 == 0) {
        forward_quarter_corners(a, n, 0);
        a[0] = a[0] * a[0];
        a[n / 2] = a[n / 2] * a[n / 2];
        square_frequency(a, n, n / 4);
        inverse_quarter_corners(a, n, 0);
    }

    const int n4 = n / 4;
    const int last = n / 8 - 3;
    const int units = n / 64;
    const double* t = twiddle_runs + (n / 2 - 16) + 32 * u0;
    for (int m = 8 * u0 + 1; m < 8 * u1 + 1 && m < last - 4; m += 8, t += 32) {
        store_group(a, n4, m, inverse_group(square_group(forward_group(load_group(a, n4, m), t)), t));
        const double* u = t + 4;
        store_group(a, n4, m + 4, inverse_group(square_group(forward_group(load_group(a, n4, m + 4), u)), u));
    }
    if (u1 != units)
        return;
    store_group(a, n4, last - 4, inverse_group(square_group(forward_group(load_group(a, n4, last - 4), t)), t));
    t += 4;
    const group x = load_group(a, n4, last);
    const group y = inverse_group(square_group(forward_group(x, t)), t);
    // q1 with q4 and q2 with q3 are the pairs x1 with x4 and x2 with x3.
    group q = forward_quarter_lanes(x);
    square_frequencies(q.x1, q.x4);
    square_frequencies(q.x2, q.x3);
    q = inverse_quarter_lanes(q);
    store_group(a, n4, last, with_last_lane(y, q));
}

void avx2_kernels::square_top(double* a)
{
    square_part(a, 0, n / 64);
}

static inline four_doubles reversed(four_doubles v)
{
    return __builtin_shufflevector(v, v, 3, 2, 1, 0);
}

#include "column_order.h"

void fft_real_to_hermitian_avx2(double* a)
{
    forward_block<avx2_kernels>(a, n);
}

void fftinv_hermitian_to_real_avx2(double* a)
{
    inverse_block<avx2_kernels>(a, n);
}

void squareg_avx2(double* a)
{
    square_on_workers<avx2_kernels>(a);
}

void forward_ranges_avx2(double* a, int begin, int end)
{
    forward_ranges<avx2_kernels>(a, column_period(), begin, end);
}

void inverse_ranges_avx2(double* a, int begin, int end)
{
    inverse_ranges<avx2_kernels>(a, column_period(), begin, end);
}

void column_pass_avx2(double* a, column_kind kind, int begin, int end, double* buffer)
{
    run_column_tiles<four_doubles>(a, kind, column_period(), begin, end, buffer);
}
