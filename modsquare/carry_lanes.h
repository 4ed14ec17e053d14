// Carry release and balanced normalisation on vectors of four doubles: four segments of the
// digits at once, one slot of each per step, every step checked against the serial order. For
// the files built with -mavx2 or wider; each such file gets its own static copy.
#pragma once

#include <immintrin.h>

#include <cmath>

#include "carry_rule.h"
#include "piece_release.h"
#include "tarvic.h"
#include "transpose_avx2.h"

// Lane l walks slots l * S, l * S + 1, ... with S = n / width, so the slot before a slot is
// the same lane one step earlier.
//
// Why a slot can be rounded on its own output w. Let a = |w| and let the pieces that the
// earlier slots release into it add up to s, their magnitudes to less than bound. When
// a + bound + 2 stays below the power of two above a (so that a > bound), every partial sum of w
// and the pieces, and that sum plus 0.5, is a multiple of the spacing of a below that power of
// two: each addition is exact, the slot keeps the sign of w, its rounded magnitude is
// t0 + sign * s with t0 = floor(a + 0.5), and its error t0 - a, as the serial order has them.
// The rest is integer work. t0 splits into l0 (below the base) and h0; the parts h0 of the
// slots before give the pieces (their lowest digit from the slot just before, the higher ones
// from further back), and y = l0 + sign * s, with the true carry of the slot before, splits
// into the digit and the carry c = floor(y / base) of this slot: its true part passed on is
// h0 + c. The pieces taken from the h0 of the slot before are the true ones when its carry
// changes only their lowest digit: that digit plus the carry stays within the base.
//
// The normalisation of each digit follows in the same step. A digit is below its base and the
// carry into it is -1, 0 or 1, so the value v it settles has v >= -2 limit, and for
// v > -3 limit the rule's carry is floor(v / base + 1/2): the carry out is again -1, 0 or 1.
// The first digits of lane 0, which take at most `levels` pieces more from the last slots,
// follow the rule on both sides. Every digit ends within its limit.
//
// A lane where a check fails takes that slot in the serial order, from the true magnitudes
// of its slots before, kept in a ring. Lanes 1 to 3 start with nothing coming in from the
// segment before and no carry into their normalisation, and lane 0 without the pieces that
// come round from the last slots. Then the first steps go again, each lane from where the lane
// before it ended (lane 0 from nothing, taking the pieces that come round), until in every
// lane the magnitudes of `levels` slots in a row and then the carry of the normalisation
// agree with the pass: from there on the pass is the serial order.

// Doubles in a vector: one slot of each of the segments, the lanes. A segment has
// S = n >> width_log2 slots, n being a power of two.
static const int width_log2 = 2;
static const int width = 1 << width_log2;
static_assert(width * sizeof(double) == sizeof(__m256d), "a lane for each double of a vector");
static const int all_lanes = (1 << width) - 1;  // a movemask with every lane set

// The first steps of each lane, kept to be gone over again, and the first of them, which the
// pieces coming round from the last slots can reach. The steps go in groups of width.
static const int window = 16;
static const int wrap_steps = 2 * width;
static_assert(window % width == 0 && wrap_steps % width == 0, "the steps go in whole groups");
static_assert(max_levels <= wrap_steps && wrap_steps <= window, "the pieces coming round reach only kept steps");

// The shortest signal the lanes take (finish_square_fast sends only these here): the segments
// are long enough for the first steps and a last group beyond them, and a multiple of the ring,
// so that slot j of any lane sits in the ring where step j mod S does.
static_assert(vector_release_least_n / width >= window + width, "a segment holds the first steps and the last group");
static_assert(vector_release_least_n / width % piece_ring == 0, "a segment is a multiple of the ring");

// A sign bit on a magnitude, kept also on a zero: how the lanes carry a signed part.
static double with_sign(double v, bool negative)
{
    return negative ? -v : v;
}

static bool sign_bit(double v)
{
    return __builtin_signbit(v) != 0;
}

// The output of slot j as the read-back leaves it, from the outputs of the convolution.
static double output_of(const double* outputs, int j)
{
    return outputs[permute[j]] * two_to_minusphi[j];
}

struct slot {
    double t;  // rounded magnitude
    bool negative;
    double e;
    double digit;
};

// Rounded magnitudes and signs of the slots before one, by slot mod piece_ring; a magnitude
// of zero releases nothing.
struct history {
    double t[piece_ring];
    bool negative[piece_ring];
};

// Slot j in the serial order: the pieces that the slots before release into it, in their
// order, then its rounding and the piece it keeps. Pieces reach at most `levels` slots on.
static slot release_slot(double w, int j, const history& h, int levels)
{
    const double v = with_pieces(w, j, levels, h.t, h.negative);
    slot s;
    s.negative = v < 0.0;
    if (s.negative) {
        s.t = floor(0.5 - v);
        s.e = s.t + v;
    } else {
        s.t = floor(v + 0.5);
        s.e = s.t - v;
    }
    const bool large = large_digit(j);
    const double u = floor(s.t * (large ? highinv : lowinv));
    const double piece = s.t - u * (large ? high : low);
    s.digit = s.negative ? 0.0 - piece : 0.0 + piece;
    return s;
}

// floor(t / (base_k * ... * base_last)): what the release from slot k has left after slot last.
static double remainder_after(double t, int k, int last)
{
    for (int m = k; t != 0.0 && m <= last; m++)
        t = floor(t * (large_digit(m) ? highinv : lowinv));
    return t;
}


// A step's values lane by lane, for the lanes that take their slot in the serial order.
struct step_lanes {
    alignas(32) double w[width];
    alignas(32) double t[width];
    alignas(32) double sign[width];  // -0.0 for a negative slot
    alignas(32) double e[width];
    alignas(32) double digit[width];
    alignas(32) double part[width];
    alignas(32) double carry[width];
    alignas(32) double rest[max_levels][width];
};

// The last slots of lane l from the ring, zeros for those that are not known to release into
// the lane: before the segment in the first pass, before slot 0 always.
static history lane_history(const double (*ring_t)[width], const double (*ring_sign)[width], int l)
{
    history h;
    for (int r = 0; r < piece_ring; r++) {
        h.t[r] = ring_t[r][l];
        h.negative[r] = sign_bit(ring_sign[r][l]);
    }
    return h;
}

// The lanes in bad release slot i in the serial order; what they pass on is then exact.
__attribute__((noinline, cold)) static void release_serial(step_lanes& v, int bad, int i, int levels,
                                                           const double (*ring_t)[width],
                                                           const double (*ring_sign)[width])
{
    for (int l = 0; l < width; l++) {
        if (!(bad >> l & 1))
            continue;
        const int j = l * (n >> width_log2) + i;
        history h = lane_history(ring_t, ring_sign, l);
        const slot s = release_slot(v.w[l], j, h, levels);
        v.t[l] = s.t;
        v.sign[l] = s.negative ? -0.0 : 0.0;
        v.e[l] = s.e;
        v.digit[l] = s.digit;
        h.t[j & ring_mask] = s.t;
        h.negative[j & ring_mask] = s.negative;
        v.part[l] = with_sign(floor(s.t * (large_digit(j) ? highinv : lowinv)), s.negative);
        for (int d = 1; d < levels; d++) {
            const int r = (j - d) & ring_mask;
            v.rest[d][l] = with_sign(remainder_after(h.t[r], j - d, j), h.negative[r]);
        }
        v.carry[l] = 0.0;
    }
}

// Loop invariants of the steps.
struct step_constants {
    __m256d sign, exponent, zero, half, high, low, highinv, lowinv, bound_two, n, rho_step;
};

// The first steps of each lane: magnitude, sign, error and carry of the normalisation.
struct first_steps {
    alignas(32) double t[window][width];
    alignas(32) double sign[window][width];
    alignas(32) double e[window][width];
    alignas(32) double patch[window][width];
};

// What one step hands to the next, lane by lane, and the records of the slots.
template <int levels>
struct lanes {
    __m256d rho;              // class index of the slot
    __m256d part;             // signed h0 of the slot before: what it passed on, predicted
    __m256d rest[levels];     // [d], d >= 1: signed remainder of slot - 1 - d after slot - 1
    __m256d carry;            // signed carry of the slot before, what its part gains
    __m256d sign;             // sign bits of the slot before
    __m256d patch;            // carry of the normalisation out of the digit before
    __m256d emax;             // largest error of each lane past its first steps
    double (*ring_t)[width];  // true magnitudes and signs of the last slots, by slot mod piece_ring
    double (*ring_sign)[width];
    first_steps* first;
};

// What a step, or a group of steps, is: the bits of its template argument `kind`.
enum step_kind {
    plain_step = 0,
    first_step = 1,   // step 0, where lane 0 holds digit 0, which is large
    last_step = 2,    // step S - 1, where the last lane holds digit nm, which is small
    window_step = 4,  // one of the first `window` steps, whose records are kept
    wrap_step = 8,    // one of the first `wrap_steps`, which take the pieces coming round
};

// Step i: slot i of each segment, released and normalised, with extra added to the digit
// before its normalisation (the pieces that come round to lane 0); returns the digits.
template <int levels, int kind>
__attribute__((always_inline)) static inline __m256d step(const step_constants& k, lanes<levels>& st, __m256d w,
                                                          int i, __m256d extra)
{
    constexpr bool first = (kind & first_step) != 0;
    constexpr bool last = (kind & last_step) != 0;
    constexpr bool in_window = (kind & window_step) != 0;
    constexpr bool wrap = (kind & wrap_step) != 0;
    __m256d select = _mm256_add_pd(st.rho, k.rho_step);  // negative for a small digit
    st.rho = _mm256_blendv_pd(select, _mm256_add_pd(select, k.n), select);
    if (first)
        select = _mm256_blend_pd(select, _mm256_set1_pd(1.0), 1);  // digit 0 is large
    if (last)
        select = _mm256_blend_pd(select, _mm256_set1_pd(-1.0), 1 << (width - 1));  // digit nm is small
    const __m256d base = _mm256_blendv_pd(k.high, k.low, select);
    const __m256d inv = _mm256_blendv_pd(k.highinv, k.lowinv, select);

    const __m256d a = _mm256_andnot_pd(k.sign, w);
    __m256d sgn = _mm256_and_pd(k.sign, w);
    const __m256d t0 = _mm256_floor_pd(_mm256_add_pd(a, k.half));
    __m256d e = _mm256_sub_pd(t0, a);
    const __m256d h0 = _mm256_floor_pd(_mm256_mul_pd(t0, inv));
    const __m256d hb = _mm256_mul_pd(h0, base);
    const __m256d l0 = _mm256_sub_pd(t0, hb);
    __m256d part = _mm256_xor_pd(h0, sgn);

    // The pieces: the lowest digit of the part of the slot before, then the rest of the slots
    // further back, one level each.
    __m256d rest[levels];
    __m256d p1 = st.part;
    __m256d s = st.part;
    if (levels > 1) {
        rest[1] = _mm256_round_pd(_mm256_mul_pd(st.part, inv), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        p1 = _mm256_sub_pd(st.part, _mm256_mul_pd(rest[1], base));
        s = p1;
    }
#pragma GCC unroll 8
    for (int d = 2; d <= levels; d++) {
        if (d < levels) {
            rest[d] = _mm256_round_pd(_mm256_mul_pd(st.rest[d - 1], inv), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            s = _mm256_add_pd(s, _mm256_sub_pd(st.rest[d - 1], _mm256_mul_pd(rest[d], base)));
        } else {
            s = _mm256_add_pd(s, st.rest[d - 1]);
        }
    }

    const __m256d y = _mm256_add_pd(l0, _mm256_xor_pd(_mm256_add_pd(s, st.carry), sgn));
    const __m256d cq = _mm256_floor_pd(_mm256_mul_pd(y, inv));
    __m256d carry = _mm256_xor_pd(cq, sgn);
    __m256d t = _mm256_add_pd(hb, y);
    // The digit; -0.0 where the piece of a negative slot is 0, which adds as 0.0 does.
    __m256d digit = _mm256_xor_pd(_mm256_sub_pd(y, _mm256_mul_pd(cq, base)), sgn);

    const __m256d lowest = _mm256_xor_pd(_mm256_add_pd(p1, st.carry), st.sign);
    const __m256d close = _mm256_and_pd(_mm256_cmp_pd(lowest, k.zero, _CMP_GE_OQ), _mm256_cmp_pd(lowest, base, _CMP_LT_OQ));
    // a + bound + 2 in the binade of a; below bound, a would more than double.
    const __m256d binade = _mm256_and_pd(a, k.exponent);
    const __m256d above = _mm256_and_pd(_mm256_add_pd(a, k.bound_two), k.exponent);
    __m256d ok = _mm256_and_pd(close, _mm256_cmp_pd(above, binade, _CMP_EQ_OQ));
    if (_mm256_movemask_pd(ok) != all_lanes) {
        // The bound is loose: most lanes that miss it pass with what their pieces add up to.
        __m256d taken = lowest;
        for (int d = 2; d <= levels; d++) {
            const __m256d piece = d < levels ? _mm256_sub_pd(st.rest[d - 1], _mm256_mul_pd(rest[d], base)) : st.rest[d - 1];
            taken = _mm256_add_pd(taken, _mm256_andnot_pd(k.sign, piece));
        }
        const __m256d reach = _mm256_and_pd(_mm256_add_pd(_mm256_add_pd(a, taken), _mm256_set1_pd(2.0)), k.exponent);
        ok = _mm256_or_pd(ok, _mm256_and_pd(close, _mm256_cmp_pd(reach, binade, _CMP_EQ_OQ)));
        if (_mm256_movemask_pd(ok) != all_lanes) {
            step_lanes v;
            _mm256_store_pd(v.w, w);
            _mm256_store_pd(v.t, t);
            _mm256_store_pd(v.sign, sgn);
            _mm256_store_pd(v.e, e);
            _mm256_store_pd(v.digit, digit);
            _mm256_store_pd(v.part, part);
            _mm256_store_pd(v.carry, carry);
            for (int d = 1; d < levels; d++)
                _mm256_store_pd(v.rest[d], rest[d]);
            release_serial(v, ~_mm256_movemask_pd(ok) & all_lanes, i, levels, st.ring_t, st.ring_sign);
            t = _mm256_load_pd(v.t);
            sgn = _mm256_load_pd(v.sign);
            e = _mm256_load_pd(v.e);
            digit = _mm256_load_pd(v.digit);
            part = _mm256_load_pd(v.part);
            carry = _mm256_load_pd(v.carry);
            for (int d = 1; d < levels; d++)
                rest[d] = _mm256_load_pd(v.rest[d]);
        }
    }

    // The normalisation of the digit.
    if (wrap)
        digit = _mm256_add_pd(_mm256_add_pd(digit, k.zero), extra);
    const __m256d v = _mm256_add_pd(st.patch, digit);
    __m256d pc = _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(v, inv), k.half));
    if (wrap) {
        // The digits that take pieces coming round can lie below -3 limit: there the rule
        // rounds |v| / base + 1/2 down, not v / base + 1/2.
        const __m256d below = _mm256_sub_pd(k.zero, _mm256_mul_pd(base, k.half));
        const __m256d down = _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(k.zero, v), inv), k.half));
        pc = _mm256_blendv_pd(pc, _mm256_sub_pd(k.zero, down), _mm256_cmp_pd(v, below, _CMP_LT_OQ));
    }
    const __m256d patched = _mm256_sub_pd(v, _mm256_mul_pd(pc, base));

    _mm256_store_pd(st.ring_t[i & ring_mask], t);
    _mm256_store_pd(st.ring_sign[i & ring_mask], sgn);
    if (in_window) {
        _mm256_store_pd(st.first->t[i], t);
        _mm256_store_pd(st.first->sign[i], sgn);
        _mm256_store_pd(st.first->e[i], e);
        _mm256_store_pd(st.first->patch[i], pc);
    } else {
        st.emax = _mm256_max_pd(e, st.emax);
    }
    st.part = part;
    for (int d = 1; d < levels; d++)
        st.rest[d] = rest[d];
    st.carry = carry;
    st.sign = sgn;
    st.patch = pc;
    return patched;
}

// Steps i0 .. i0 + 3: the outputs from rows from[l] + i0, the digits to rows x + l S + i0. A
// group of kind first_step has it on its first step, of kind last_step on its last.
template <int levels, int kind>
__attribute__((always_inline)) static inline void group(const step_constants& k, lanes<levels>& st,
                                                        const double* const* from, double* x, int i0,
                                                        const __m256d* extra)
{
    constexpr bool wrap = (kind & wrap_step) != 0;
    constexpr int inner = kind & ~(first_step | last_step);
    const int S = n >> width_log2;
    __m256d w[width];
    transpose4(_mm256_loadu_pd(from[0] + i0), _mm256_loadu_pd(from[1] + i0), _mm256_loadu_pd(from[2] + i0),
               _mm256_loadu_pd(from[3] + i0), w);
    __m256d out[width];
    out[0] = step<levels, inner | (kind & first_step)>(k, st, w[0], i0, wrap ? extra[i0] : k.zero);
    out[1] = step<levels, inner>(k, st, w[1], i0 + 1, wrap ? extra[i0 + 1] : k.zero);
    out[2] = step<levels, inner>(k, st, w[2], i0 + 2, wrap ? extra[i0 + 2] : k.zero);
    out[3] = step<levels, inner | (kind & last_step)>(k, st, w[3], i0 + 3, wrap ? extra[i0 + 3] : k.zero);
    __m256d rows[width];
    transpose4(out[0], out[1], out[2], out[3], rows);
    _mm256_storeu_pd(x + i0, rows[0]);
    _mm256_storeu_pd(x + S + i0, rows[1]);
    _mm256_storeu_pd(x + 2 * S + i0, rows[2]);
    _mm256_storeu_pd(x + 3 * S + i0, rows[3]);
}

// The first steps of the lanes, which pieces coming round can reach, and which are kept.
template <int levels>
__attribute__((always_inline)) static inline void first_groups(const step_constants& k, lanes<levels>& st,
                                                               const double* const* from, double* x,
                                                               const __m256d* extra)
{
    static_assert(wrap_steps == 2 * width, "two groups take the pieces coming round");
    group<levels, first_step | window_step | wrap_step>(k, st, from, x, 0, extra);
    group<levels, window_step | wrap_step>(k, st, from, x, width, extra);
    for (int i0 = wrap_steps; i0 < window; i0 += width)
        group<levels, window_step>(k, st, from, x, i0, extra);
}

// Steps i0 .. i0 + 3 of the first steps again, from rows of their outputs. The state is
// worked on in a copy of its own, which no store to the digits can reach, so that it stays
// in registers.
template <int levels>
static void group_again(const step_constants& k, lanes<levels>& state, const double* const* from, double* x,
                        int i0, const __m256d* extra)
{
    lanes<levels> st = state;
    if (i0 == 0)
        group<levels, first_step | window_step | wrap_step>(k, st, from, x, 0, extra);
    else if (i0 < wrap_steps)
        group<levels, window_step | wrap_step>(k, st, from, x, i0, extra);
    else
        group<levels, window_step>(k, st, from, x, i0, extra);
    state = st;
}

// Every step from the given starts, on a copy of the state as above.
template <int levels>
static void pass(const step_constants& k, lanes<levels>& state, double* x, const __m256d* extra)
{
    lanes<levels> st = state;
    const int S = n >> width_log2;
    const double* const from[width] = {x, x + S, x + 2 * S, x + 3 * S};
    first_groups(k, st, from, x, extra);
    for (int i0 = window; i0 < S - width; i0 += width)
        group<levels, plain_step>(k, st, from, x, i0, extra);
    group<levels, last_step>(k, st, from, x, S - width, extra);
    state = st;
}

// The starts of the lanes from their ends: lane l starts where lane l - 1 ended, lane 0 at
// the start of the ring with nothing coming in; the class indices from the first slots.
template <int levels>
static void start_from(lanes<levels>& st, const lanes<levels>& end, const double (*end_t)[width],
                       const double (*end_sign)[width])
{
    const int S = n >> width_log2;
    const auto rotate = [](__m256d v) {
        // [0, v0, v1, v2]
        const __m256d middle = _mm256_permute2f128_pd(v, v, 0x08);
        return _mm256_shuffle_pd(middle, v, 0x5);
    };
    st.rho = _mm256_set_pd(double((3 * int64_t(S) * b) & nm), double((2 * int64_t(S) * b) & nm),
                           double((int64_t(S) * b) & nm), 0.0);
    st.part = rotate(end.part);
    for (int d = 1; d < levels; d++)
        st.rest[d] = rotate(end.rest[d]);
    st.carry = rotate(end.carry);
    st.sign = rotate(end.sign);
    st.patch = rotate(end.patch);
    st.emax = _mm256_setzero_pd();
    for (int r = 0; r < piece_ring; r++) {
        _mm256_store_pd(st.ring_t[r], rotate(_mm256_load_pd(end_t[r])));
        _mm256_store_pd(st.ring_sign[r], rotate(_mm256_load_pd(end_sign[r])));
    }
}

// The pieces that the last slots pass beyond slot n - 1, as they go on at digits 0, 1, ...
// of lane 0 (added to the digits, not released again), from the state at the end of the last
// lane.
template <int levels>
static void pieces_round(const lanes<levels>& end, __m256d* extra)
{
    alignas(32) double lane[width];
    double into[window] = {};
    for (int d = levels; d >= 1; d--) {
        // Signed remainder that slot n - d has left after slot n - 1: its true part for d = 1.
        _mm256_store_pd(lane, d == 1 ? _mm256_add_pd(end.part, end.carry) : end.rest[d - 1]);
        double r = lane[width - 1];
        for (int j = 0; r != 0.0; j++) {
            const bool large = large_digit(j);
            const double q = trunc(r * (large ? highinv : lowinv));
            into[j] = into[j] + (r - q * (large ? high : low));
            r = q;
        }
    }
    for (int i = 0; i < window; i++)
        extra[i] = _mm256_set_pd(0.0, 0.0, 0.0, into[i]);
}

template <int levels>
static double release_levels(double* x, const double* outputs)
{
    const int S = n >> width_log2;
    step_constants k;
    k.sign = _mm256_set1_pd(-0.0);
    k.exponent = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7ff0000000000000));
    k.zero = _mm256_setzero_pd();
    k.half = _mm256_set1_pd(0.5);
    k.high = _mm256_set1_pd(high);
    k.low = _mm256_set1_pd(low);
    k.highinv = _mm256_set1_pd(highinv);
    k.lowinv = _mm256_set1_pd(lowinv);
    // Each piece that reaches a slot is below its base: together they are below bound.
    const double bound = double(levels) * high;
    k.bound_two = _mm256_set1_pd(bound + 2.0);
    k.n = _mm256_set1_pd(double(n));
    k.rho_step = _mm256_set1_pd(double(b) - double(n));

    alignas(32) double ring_t[piece_ring][width] = {};
    alignas(32) double ring_sign[piece_ring][width] = {};
    first_steps kept;
    __m256d extra[window];
    for (int i = 0; i < window; i++)
        extra[i] = k.zero;

    // The first pass: lanes 1 and on start with nothing coming in from the segment before and
    // no carry into their normalisation, lane 0 without the pieces that come round.
    lanes<levels> end;
    end.part = k.zero;
    for (int d = 0; d < levels; d++)
        end.rest[d] = k.zero;
    end.carry = k.zero;
    end.sign = k.zero;
    end.patch = k.zero;
    lanes<levels> st = end;
    st.ring_t = ring_t;
    st.ring_sign = ring_sign;
    st.first = &kept;
    start_from(st, end, ring_t, ring_sign);
    pass(k, st, x, extra);

    // Each lane's first steps again from the true end of the lane before, until the
    // magnitudes of `levels` slots in a row and then the carry of the normalisation agree
    // with the pass, from where on the pass is the serial order. Where a lane does not agree
    // within its first steps, every lane goes again from the ends of this pass: each pass
    // puts at least one more link of the chain of lanes right, so this ends.
    alignas(32) double again_t[piece_ring][width], again_sign[piece_ring][width];
    first_steps again;
    for (;;) {
        end = st;
        alignas(32) double end_t[piece_ring][width], end_sign[piece_ring][width];
        for (int r = 0; r < piece_ring; r++)
            for (int l = 0; l < width; l++) {
                end_t[r][l] = ring_t[r][l];
                end_sign[r][l] = ring_sign[r][l];
            }
        pieces_round(end, extra);
        double first_w[width][window];
        const double* const from[width] = {first_w[0], first_w[1], first_w[2], first_w[3]};
        lanes<levels> re = end;
        re.ring_t = again_t;
        re.ring_sign = again_sign;
        re.first = &again;
        start_from(re, end, end_t, end_sign);
        bool all = false;
        int matches[width] = {0, 0, 0, 0};
        bool agreed[width] = {false, false, false, false};
        for (int i0 = 0; i0 < window && !all; i0 += width) {
            for (int l = 0; l < width; l++)
                for (int i = i0; i < i0 + width; i++)
                    first_w[l][i] = output_of(outputs, l * S + i);
            group_again(k, re, from, x, i0, extra);
            all = true;
            for (int l = 0; l < width; l++) {
                for (int i = i0; i < i0 + width && !agreed[l]; i++) {
                    const bool same = again.t[i][l] == kept.t[i][l] &&
                                      (again.t[i][l] == 0.0 ||
                                       sign_bit(again.sign[i][l]) == sign_bit(kept.sign[i][l]));
                    matches[l] = same ? matches[l] + 1 : 0;
                    agreed[l] = matches[l] >= levels && again.patch[i][l] == kept.patch[i][l] &&
                                (l != 0 || i >= levels - 1);
                }
                all = all && agreed[l];
            }
            if (all)
                for (int i = 0; i < i0 + width; i++)
                    for (int l = 0; l < width; l++)
                        kept.e[i][l] = again.e[i][l];
        }
        if (all)
            break;
        // The read-back again, in its plain order: only a carry that runs through the first
        // steps of a lane brings the pass here.
        for (int j = 0; j < n; j++)
            x[j] = output_of(outputs, j);
        st = end;
        st.ring_t = ring_t;
        st.ring_sign = ring_sign;
        st.first = &kept;
        start_from(st, end, end_t, end_sign);
        pass(k, st, x, extra);
    }

    // The carry out of digit nm stands for 2^q = 1: it goes around the ring from digit 0.
    const digit_limit large_limit = {high * 0.5, 1.0 / (high * 0.5), high};
    const digit_limit small_limit = {low * 0.5, 1.0 / (low * 0.5), low};
    alignas(32) double lane[width];
    _mm256_store_pd(lane, end.patch);
    int carry = int(lane[width - 1]);
    for (int j = 0, rho = 0; carry != 0;) {
        if (j == 0)
            rho = 0;
        carry = settle(x, j, x[j] + double(carry), digit_is_large(j, rho) ? large_limit : small_limit);
        rho = next_class(rho);
        j = j + 1 == n ? 0 : j + 1;
    }

    double maxerr = 0.0;
    _mm256_store_pd(lane, end.emax);
    for (int l = 0; l < width; l++) {
        if (lane[l] > maxerr)
            maxerr = lane[l];
        for (int i = 0; i < window; i++)
            if (kept.e[i][l] > maxerr)
                maxerr = kept.e[i][l];
    }
    return maxerr;
}

static double release_normalise_lanes(double* x, const double* outputs, double largest)
{
    static_assert(max_levels == 6, "a case for each number of levels");
    switch (levels_for(largest)) {
    case 1:
        return release_levels<1>(x, outputs);
    case 2:
        return release_levels<2>(x, outputs);
    case 3:
        return release_levels<3>(x, outputs);
    case 4:
        return release_levels<4>(x, outputs);
    case 5:
        return release_levels<5>(x, outputs);
    default:
        return release_levels<max_levels>(x, outputs);
    }
}
