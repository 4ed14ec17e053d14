// The depth-first transforms and squaring on AVX-512 vectors of eight doubles, for n >= 64.
// GCC 12's AVX-512 intrinsics fill their unused pass-through operand from a self-initialised
// variable, which its own -Wuninitialized then reports at every call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__  // a GCC name: clang knows no such warning, and warns of the pragma
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "butterflies.h"
#include "leaves_avx2.h"
#include "tarvic.h"
#include "transform.h"
#include "vector_kernels.h"

// The stage kernels of the AVX2 file, eight lanes wide: stages from 64 up run on one block at
// a time, eight consecutive m per vector, with the twiddle factors of eight m side by side in
// twiddle_runs. The leaves (stages 2 to 32) are those of leaves_avx2.h on eight lanes: on a
// Zen 5 guest, whose 512-bit units are full width, the squaring took 0.96 to 0.99 of its time
// with four lanes at 2^10 to 2^22 on one worker (0.99 on eight). Where 512-bit operations run
// as two halves, four lanes may win: measure again there. Every lane runs the straightforward
// butterfly of its slot.

namespace {

// The kernels of depth_first_order.h on vectors of eight doubles.
struct avx512_kernels {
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

void avx512_kernels::leaves(double* a, int L, bool forward)
{
    run_leaves<eight_doubles>(a, L, forward);
}

// ---- One block of stage L >= 64 at a time, eight consecutive m per vector.

// The slots p5 ... p8 run downwards as m runs upwards.
static inline __m512i reversal()
{
    return _mm512_set_epi64(0, 1, 2, 3, 4, 5, 6, 7);
}

static inline __m512d load_reversed(const double* p)
{
    return _mm512_permutexvar_pd(reversal(), _mm512_loadu_pd(p));
}

static inline void store_reversed(double* p, __m512d v)
{
    _mm512_storeu_pd(p, _mm512_permutexvar_pd(reversal(), v));
}

// The eight slots of eight consecutive m, m-th lane for the m-th butterfly.
// The vector type without the aliasing attribute of __m512d, which a template argument would drop.
using group = slots_of<eight_doubles>;

// The slots p1 ... p4 of m = 8g + 1 ... 8g + 8 straddle two cache lines (when a is on a
// 64-byte boundary), the slots p5 ... p8 fill one. So p1 ... p4 are read and written as
// whole lines, each line read once and written once, and shifted by one lane in registers.
// quad holds one vector of each of the four quarters of the block.
struct quad {
    __m512d q1, q2, q3, q4;
};

// Lanes 1 to 7 of below, then lane 0 of above.
static inline __m512d shifted_down(__m512d above, __m512d below)
{
    return _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(above), _mm512_castpd_si512(below), 1));
}

// Lane 7 of below, then lanes 0 to 6 of above.
static inline __m512d shifted_up(__m512d above, __m512d below)
{
    return _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(above), _mm512_castpd_si512(below), 7));
}

// The lines at slot 0 of each quarter: lanes 1 to 7 come before the first group, lane 0 holds
// the slots b, b + L/4, b + L/2, b + 3L/4 of the quarter butterfly.
static inline quad first_lines(const double* a, int L4)
{
    quad v;
    v.q1 = _mm512_loadu_pd(a);
    v.q2 = _mm512_loadu_pd(a + L4);
    v.q3 = _mm512_loadu_pd(a + 2 * L4);
    v.q4 = _mm512_loadu_pd(a + 3 * L4);
    return v;
}

// The quarter butterfly's corner slots, run in lane 0 of the first lines (the other lanes are
// thrown away), go out as lane 7 of the results held before the first group. In registers,
// since reading a line just after a store of one of its slots waits for the store to land.
static inline quad held_corners(const quad& v)
{
    quad k;
    k.q1 = shifted_down(v.q1, v.q1);
    k.q2 = shifted_down(v.q2, v.q2);
    k.q3 = shifted_down(v.q3, v.q3);
    k.q4 = shifted_down(v.q4, v.q4);
    return k;
}

// The corners of the quarter butterfly, lane by lane, with the quarters of the block in q1 ... q4.
static inline quad forward_corners(const quad& x)
{
    __m512d v[4] = {x.q1, x.q2, x.q3, x.q4};
    forward_quarter_corners(v, 4, 0);
    return {v[0], v[1], v[2], v[3]};
}

static inline quad inverse_corners(const quad& x)
{
    __m512d v[4] = {x.q1, x.q2, x.q3, x.q4};
    inverse_quarter_corners(v, 4, 0);
    return {v[0], v[1], v[2], v[3]};
}

// The group m = 8g + 1 ... 8g + 8; lines holds the lines at 8g and leaves those at 8g + 8.
static inline group load_group(const double* a, int L4, int m, quad& lines)
{
    const double* p1 = a + m + 7;
    const double* p5 = a + L4 - m - 7;
    quad next;
    next.q1 = _mm512_loadu_pd(p1);
    next.q2 = _mm512_loadu_pd(p1 + L4);
    next.q3 = _mm512_loadu_pd(p1 + 2 * L4);
    next.q4 = _mm512_loadu_pd(p1 + 3 * L4);
    group g;
    g.x1 = shifted_down(next.q1, lines.q1);
    g.x2 = shifted_down(next.q2, lines.q2);
    g.x3 = shifted_down(next.q3, lines.q3);
    g.x4 = shifted_down(next.q4, lines.q4);
    g.x5 = load_reversed(p5);
    g.x6 = load_reversed(p5 + L4);
    g.x7 = load_reversed(p5 + 2 * L4);
    g.x8 = load_reversed(p5 + 3 * L4);
    lines = next;
    return g;
}

// Writes the lines at 8g: lane 7 of the results before (held), lanes 0 to 6 of these, and
// holds these. Lane 7 of the last group, m = L/8, is written by x5 ... x8 with the same values.
static inline void store_group(double* a, int L4, int m, const group& g, quad& held)
{
    double* p1 = a + m - 1;
    double* p5 = a + L4 - m - 7;
    _mm512_storeu_pd(p1, shifted_up(g.x1, held.q1));
    _mm512_storeu_pd(p1 + L4, shifted_up(g.x2, held.q2));
    _mm512_storeu_pd(p1 + 2 * L4, shifted_up(g.x3, held.q3));
    _mm512_storeu_pd(p1 + 3 * L4, shifted_up(g.x4, held.q4));
    store_reversed(p5, g.x5);
    store_reversed(p5 + L4, g.x6);
    store_reversed(p5 + 2 * L4, g.x7);
    store_reversed(p5 + 3 * L4, g.x8);
    held.q1 = g.x1;
    held.q2 = g.x2;
    held.q3 = g.x3;
    held.q4 = g.x4;
}

// Units u0 .. u1 - 1 of a stage: the lines at 8 u0 hold in lane 0 the last slot of the unit
// before, which its own worker writes; those at 8 u1 + 8 the first slots of the unit after. So a
// part that starts after unit 0 reads its first lines without lane 0 and writes them without
// lane 0, one that ends before the last unit reads its last lines with lane 0 only and writes
// lane 7 of its last group itself.
static inline quad lines_without_first(const double* a, int L4)
{
    const __mmask8 rest = 0xfe;
    quad v;
    v.q1 = _mm512_maskz_loadu_pd(rest, a);
    v.q2 = _mm512_maskz_loadu_pd(rest, a + L4);
    v.q3 = _mm512_maskz_loadu_pd(rest, a + 2 * L4);
    v.q4 = _mm512_maskz_loadu_pd(rest, a + 3 * L4);
    return v;
}

// load_group and store_group at the ends of a part: the lines after with lane 0 only where
// last, the lines written without lane 0 where first.
static inline group load_group_at_end(const double* a, int L4, int m, quad& lines, bool last)
{
    const __mmask8 taken = last ? 0x01 : 0xff;
    const double* p1 = a + m + 7;
    const double* p5 = a + L4 - m - 7;
    quad next;
    next.q1 = _mm512_maskz_loadu_pd(taken, p1);
    next.q2 = _mm512_maskz_loadu_pd(taken, p1 + L4);
    next.q3 = _mm512_maskz_loadu_pd(taken, p1 + 2 * L4);
    next.q4 = _mm512_maskz_loadu_pd(taken, p1 + 3 * L4);
    group g;
    g.x1 = shifted_down(next.q1, lines.q1);
    g.x2 = shifted_down(next.q2, lines.q2);
    g.x3 = shifted_down(next.q3, lines.q3);
    g.x4 = shifted_down(next.q4, lines.q4);
    g.x5 = load_reversed(p5);
    g.x6 = load_reversed(p5 + L4);
    g.x7 = load_reversed(p5 + 2 * L4);
    g.x8 = load_reversed(p5 + 3 * L4);
    lines = next;
    return g;
}

static inline void store_group_at_end(double* a, int L4, int m, const group& g, quad& held, bool first, bool last)
{
    const __mmask8 written = first ? 0xfe : 0xff;
    double* p1 = a + m - 1;
    double* p5 = a + L4 - m - 7;
    _mm512_mask_storeu_pd(p1, written, shifted_up(g.x1, held.q1));
    _mm512_mask_storeu_pd(p1 + L4, written, shifted_up(g.x2, held.q2));
    _mm512_mask_storeu_pd(p1 + 2 * L4, written, shifted_up(g.x3, held.q3));
    _mm512_mask_storeu_pd(p1 + 3 * L4, written, shifted_up(g.x4, held.q4));
    store_reversed(p5, g.x5);
    store_reversed(p5 + L4, g.x6);
    store_reversed(p5 + 2 * L4, g.x7);
    store_reversed(p5 + 3 * L4, g.x8);
    if (last) {
        const __mmask8 lane7 = 0x80;
        _mm512_mask_storeu_pd(p1 + 1, lane7, g.x1);
        _mm512_mask_storeu_pd(p1 + 1 + L4, lane7, g.x2);
        _mm512_mask_storeu_pd(p1 + 1 + 2 * L4, lane7, g.x3);
        _mm512_mask_storeu_pd(p1 + 1 + 3 * L4, lane7, g.x4);
    }
    held.q1 = g.x1;
    held.q2 = g.x2;
    held.q3 = g.x3;
    held.q4 = g.x4;
}

static inline group with_last_lane(const group& g, const group& q)
{
    const __mmask8 last = 0x80;
    group k;
    k.x1 = _mm512_mask_blend_pd(last, g.x1, q.x1);
    k.x2 = _mm512_mask_blend_pd(last, g.x2, q.x2);
    k.x3 = _mm512_mask_blend_pd(last, g.x3, q.x3);
    k.x4 = _mm512_mask_blend_pd(last, g.x4, q.x4);
    k.x5 = _mm512_mask_blend_pd(last, g.x5, q.x5);
    k.x6 = _mm512_mask_blend_pd(last, g.x6, q.x6);
    k.x7 = _mm512_mask_blend_pd(last, g.x7, q.x7);
    k.x8 = _mm512_mask_blend_pd(last, g.x8, q.x8);
    return k;
}

// The twiddle factors of the eight m from m on, in the runs of stage L: eight c1, eight s1,
// eight c3, eight s3.
static inline const double* twiddles(int L, int m)
{
    return twiddle_runs + (L / 2 - 16) + 4 * (m - 1);
}

static inline group forward_group(const group& x, const double* t)
{
    return forward_butterflies(x, factors_at<eight_doubles>(t));
}

static inline group inverse_group(const group& x, const double* t)
{
    return inverse_butterflies(x, factors_at<eight_doubles>(t));
}

// The stage on units u0 .. u1 - 1 (m from 8 u0 + 1 to 8 u1), of forward or inverse butterflies;
// square for the last stage with the spectrum square between them.
template <bool forward, bool square>
static inline void stage_part(double* a, int L, int u0, int u1)
{
    const auto butterflies = [L](const group& x, int m) {
        const double* t = twiddles(L, m);
        if (square)
            return inverse_group(square_group(forward_group(x, t)), t);
        return forward ? forward_group(x, t) : inverse_group(x, t);
    };
    const int L4 = L / 4;
    const int units = L / 64;
    const int last = L / 8 - 7;
    quad lines, held;
    if (u0 == 0) {
        lines = first_lines(a, L4);
        quad k = lines;
        if (square) {
            // Slot 0 squared, n/2 squared and the frequency n/4.
            k = forward_corners(lines);
            k.q1 = _mm512_mul_pd(k.q1, k.q1);
            k.q3 = _mm512_mul_pd(k.q3, k.q3);
            square_frequencies(k.q2, k.q4);
        }
        held = held_corners(square ? inverse_corners(k) : forward ? forward_corners(k) : inverse_corners(k));
    } else {
        lines = lines_without_first(a + 8 * u0, L4);
        held = lines;
    }
    const int end = u1 < units ? u1 : units - 1;
    int u = u0;
    if (u0 != 0 && u < end) {
        const int m = 8 * u + 1;
        const bool ends = u == u1 - 1;
        store_group_at_end(a, L4, m, butterflies(load_group_at_end(a, L4, m, lines, ends), m), held, true, ends);
        u++;
    }
    for (; u < end - 1 || (u < end && u1 == units); u++) {
        const int m = 8 * u + 1;
        store_group(a, L4, m, butterflies(load_group(a, L4, m, lines), m), held);
    }
    if (u < end) {
        const int m = 8 * u + 1;
        store_group_at_end(a, L4, m, butterflies(load_group_at_end(a, L4, m, lines, true), m), held, false, true);
        u++;
    }
    if (u1 != units)
        return;
    const group x = load_group(a, L4, last, lines);
    const group y = butterflies(x, last);
    group q = forward || square ? forward_quarter_lanes(x) : inverse_quarter_lanes(x);
    if (square) {
        // q1 with q4 and q2 with q3 are the pairs x1 with x4 and x2 with x3.
        square_frequencies(q.x1, q.x4);
        square_frequencies(q.x2, q.x3);
        q = inverse_quarter_lanes(q);
    }
    store_group_at_end(a, L4, last, with_last_lane(y, q), held, u0 == units - 1 && u0 != 0, false);
}

void avx512_kernels::forward_part(double* a, int L, int u0, int u1)
{
    stage_part<true, false>(a, L, u0, u1);
}

void avx512_kernels::inverse_part(double* a, int L, int u0, int u1)
{
    stage_part<false, false>(a, L, u0, u1);
}

void avx512_kernels::square_part(double* a, int u0, int u1)
{
    stage_part<false, true>(a, n, u0, u1);
}

void avx512_kernels::forward_stage(double* a, int L)
{
    stage_part<true, false>(a, L, 0, L / 64);
}

void avx512_kernels::inverse_stage(double* a, int L)
{
    stage_part<false, false>(a, L, 0, L / 64);
}

void avx512_kernels::square_top(double* a)
{
    stage_part<false, true>(a, n, 0, n / 64);
}

static inline eight_doubles reversed(eight_doubles v)
{
    return __builtin_shufflevector(v, v, 7, 6, 5, 4, 3, 2, 1, 0);
}

#include "column_order.h"

void fft_real_to_hermitian_avx512(double* a)
{
    forward_block<avx512_kernels>(a, n);
}

void fftinv_hermitian_to_real_avx512(double* a)
{
    inverse_block<avx512_kernels>(a, n);
}

void squareg_avx512(double* a)
{
    square_on_workers<avx512_kernels>(a);
}

void forward_ranges_avx512(double* a, int begin, int end)
{
    forward_ranges<avx512_kernels>(a, column_period(), begin, end);
}

void inverse_ranges_avx512(double* a, int begin, int end)
{
    inverse_ranges<avx512_kernels>(a, column_period(), begin, end);
}

void column_pass_avx512(double* a, column_kind kind, int begin, int end, double* buffer)
{
    run_column_tiles<eight_doubles>(a, kind, column_period(), begin, end, buffer);
}
