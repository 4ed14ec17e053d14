// Carry release and balanced normalisation on vectors of four doubles: four segments of the
// digits at once, one slot of each per step, every step checked against the serial order. For
// the files built with -mavx2 or wider; each such file gets its own static copy.
#pragma once

#include <immintrin.h>

#include <cmath>

#include "carry_rule.h"
#include "tarvic.h"
#include "transpose_avx2.h"

// Lane l walks slots l * S, l * S + 1, ... with S = n / 4, so the slot before a slot is the
// same lane one step earlier.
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

static const int window = 16;  // first steps of each lane, kept to be gone over again

static bool large_digit(int j)
{
    return digit_is_large(j, int((int64_t(j) * b) & nm));
}

// A sign bit on a magnitude, kept also on a zero: how the lanes carry a signed part.
static double with_sign(double v, bool negative)
{
    return negative ? -v : v;
}

// The output of slot j as the read-back left it.
static double output_of(int j)
{
    return scrambled[permute[j]] * two_to_minusphi[j];
}

struct slot {
    double t;  // rounded magnitude
    bool negative;
    double e;
    double digit;
};

// Rounded magnitudes and signs of the eight slots before one, oldest first; a magnitude of
// zero releases nothing.
struct history {
    double t[8];
    bool negative[8];
};

static void push(history& h, double t, bool negative)
{
    for (int k = 0; k < 7; k++) {
        h.t[k] = h.t[k + 1];
        h.negative[k] = h.negative[k + 1];
    }
    h.t[7] = t;
    h.negative[7] = negative;
}

// Slot j in the serial order: the pieces that the slots before release into it, in their
// order, then its rounding and the piece it keeps. Pieces reach at most `levels` slots on.
static slot release_slot(double w, int j, const history& h, int levels)
{
    double v = w;
    for (int k = 8 - levels; k < 8; k++) {
        double t = h.t[k];
        for (int m = j - 8 + k; t != 0.0 && m <= j; m++) {
            const bool large = large_digit(m);
            const double u = floor(t * (large ? highinv : lowinv));
            const double piece = t - u * (large ? high : low);
            if (m == j) {
                if (h.negative[k])
                    v = v - piece;
                else
                    v = v + piece;
            }
            t = u;
        }
    }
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
    alignas(32) double w[4];
    alignas(32) double t[4];
    alignas(32) double sign[4];  // -0.0 for a negative slot
    alignas(32) double e[4];
    alignas(32) double digit[4];
    alignas(32) double part[4];
    alignas(32) double carry[4];
    alignas(32) double rest[6][4];
};

// Slots i - 8 .. i - 1 of lane l from the ring, which holds zeros for slots before the segment.
static history lane_history(const double (*ring_t)[4], const double (*ring_sign)[4], int i, int l)
{
    history h;
    for (int k = 0; k < 8; k++) {
        h.t[k] = ring_t[(i + k) & 7][l];
        h.negative[k] = std::signbit(ring_sign[(i + k) & 7][l]);
    }
    return h;
}

// The lanes in bad release slot i in the serial order; what they pass on is then exact.
__attribute__((noinline, cold)) static void release_serial(step_lanes& v, int bad, int i, int levels,
                                                           const double (*ring_t)[4], const double (*ring_sign)[4])
{
    for (int l = 0; l < 4; l++) {
        if (!(bad >> l & 1))
            continue;
        serial_release_slots.fetch_add(1, std::memory_order_relaxed);
        const int j = l * (n >> 2) + i;
        history h = lane_history(ring_t, ring_sign, i, l);
        const slot s = release_slot(v.w[l], j, h, levels);
        v.t[l] = s.t;
        v.sign[l] = s.negative ? -0.0 : 0.0;
        v.e[l] = s.e;
        v.digit[l] = s.digit;
        push(h, s.t, s.negative);
        v.part[l] = with_sign(floor(s.t * (large_digit(j) ? highinv : lowinv)), s.negative);
        for (int d = 1; d < levels; d++)
            v.rest[d][l] = with_sign(remainder_after(h.t[7 - d], j - d, j), h.negative[7 - d]);
        v.carry[l] = 0.0;
    }
}

// Loop invariants of the steps.
struct step_constants {
    __m256d sign, exponent, zero, half, high, low, highinv, lowinv, bound_two, n, rho_step;
};

// The first steps of each lane: magnitude, sign, error and carry of the normalisation.
struct first_steps {
    alignas(32) double t[window][4];
    alignas(32) double sign[window][4];
    alignas(32) double e[window][4];
    alignas(32) double patch[window][4];
};

// What one step hands to the next, lane by lane, and the records of the slots.
template <int levels>
struct lanes {
    __m256d rho;            // class index of the slot
    __m256d part;           // signed h0 of the slot before: what it passed on, predicted
    __m256d rest[levels];   // [d], d >= 1: signed remainder of slot - 1 - d after slot - 1
    __m256d carry;          // signed carry of the slot before, what its part gains
    __m256d sign;           // sign bits of the slot before
    __m256d patch;          // carry of the normalisation out of the digit before
    __m256d emax;           // largest error of each lane past its first steps
    double (*ring_t)[4];    // true magnitudes and signs of the last eight slots, by slot mod 8
    double (*ring_sign)[4];
    first_steps* first;
};

// Step i: slot i of each segment, released and normalised, with extra added to the digit
// before its normalisation (the pieces that come round to lane 0); returns the digits.
template <int levels, bool first, bool last, bool in_window, bool wrap>
__attribute__((always_inline)) static inline __m256d step(const step_constants& k, lanes<levels>& st, __m256d w,
                                                          int i, __m256d extra)
{
    __m256d select = _mm256_add_pd(st.rho, k.rho_step);  // negative for a small digit
    st.rho = _mm256_blendv_pd(select, _mm256_add_pd(select, k.n), select);
    if (first)
        select = _mm256_blend_pd(select, _mm256_set1_pd(1.0), 0x1);  // digit 0 is large
    if (last)
        select = _mm256_blend_pd(select, _mm256_set1_pd(-1.0), 0x8);  // digit nm is small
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
    if (_mm256_movemask_pd(ok) != 0xf) {
        // The bound is loose: most lanes that miss it pass with what their pieces add up to.
        __m256d taken = lowest;
        for (int d = 2; d <= levels; d++) {
            const __m256d piece = d < levels ? _mm256_sub_pd(st.rest[d - 1], _mm256_mul_pd(rest[d], base)) : st.rest[d - 1];
            taken = _mm256_add_pd(taken, _mm256_andnot_pd(k.sign, piece));
        }
        const __m256d reach = _mm256_and_pd(_mm256_add_pd(_mm256_add_pd(a, taken), _mm256_set1_pd(2.0)), k.exponent);
        // A slot that no piece reaches is its output rounded, however small the output: the
        // zeros and rounding noise beyond the digits of a short residue, as in the first
        // squarings from 4.
        const __m256d alone = _mm256_cmp_pd(taken, k.zero, _CMP_EQ_OQ);
        ok = _mm256_or_pd(ok, _mm256_and_pd(close, _mm256_or_pd(alone, _mm256_cmp_pd(reach, binade, _CMP_EQ_OQ))));
        if (_mm256_movemask_pd(ok) != 0xf) {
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
            release_serial(v, ~_mm256_movemask_pd(ok) & 0xf, i, levels, st.ring_t, st.ring_sign);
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

    _mm256_store_pd(st.ring_t[i & 7], t);
    _mm256_store_pd(st.ring_sign[i & 7], sgn);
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

// Steps i0 .. i0 + 3: the outputs from rows from[l] + i0, the digits to rows x + l S + i0.
template <int levels, bool first, bool last, bool in_window, bool wrap>
__attribute__((always_inline)) static inline void group(const step_constants& k, lanes<levels>& st,
                                                        const double* const* from, double* x, int i0,
                                                        const __m256d* extra)
{
    const int S = n >> 2;
    __m256d w[4];
    transpose4(_mm256_loadu_pd(from[0] + i0), _mm256_loadu_pd(from[1] + i0), _mm256_loadu_pd(from[2] + i0),
               _mm256_loadu_pd(from[3] + i0), w);
    __m256d out[4];
    out[0] = step<levels, first, false, in_window, wrap>(k, st, w[0], i0, wrap ? extra[i0] : k.zero);
    out[1] = step<levels, false, false, in_window, wrap>(k, st, w[1], i0 + 1, wrap ? extra[i0 + 1] : k.zero);
    out[2] = step<levels, false, false, in_window, wrap>(k, st, w[2], i0 + 2, wrap ? extra[i0 + 2] : k.zero);
    out[3] = step<levels, false, last, in_window, wrap>(k, st, w[3], i0 + 3, wrap ? extra[i0 + 3] : k.zero);
    __m256d rows[4];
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
    group<levels, true, false, true, true>(k, st, from, x, 0, extra);
    group<levels, false, false, true, true>(k, st, from, x, 4, extra);
    for (int i0 = 8; i0 < window; i0 += 4)
        group<levels, false, false, true, false>(k, st, from, x, i0, extra);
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
        group<levels, true, false, true, true>(k, st, from, x, 0, extra);
    else if (i0 == 4)
        group<levels, false, false, true, true>(k, st, from, x, 4, extra);
    else
        group<levels, false, false, true, false>(k, st, from, x, i0, extra);
    state = st;
}

// Every step from the given starts, on a copy of the state as above.
template <int levels>
static void pass(const step_constants& k, lanes<levels>& state, double* x, const __m256d* extra)
{
    lanes<levels> st = state;
    const int S = n >> 2;
    const double* const from[4] = {x, x + S, x + 2 * S, x + 3 * S};
    first_groups(k, st, from, x, extra);
    for (int i0 = window; i0 < S - 4; i0 += 4)
        group<levels, false, false, false, false>(k, st, from, x, i0, extra);
    group<levels, false, true, false, false>(k, st, from, x, S - 4, extra);
    state = st;
}

// The starts of the lanes from their ends: lane l starts where lane l - 1 ended, lane 0 at
// the start of the ring with nothing coming in; the class indices from the first slots.
template <int levels>
static void start_from(lanes<levels>& st, const lanes<levels>& end, const double (*end_t)[4],
                       const double (*end_sign)[4])
{
    const int S = n >> 2;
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
    for (int r = 0; r < 8; r++) {
        _mm256_store_pd(st.ring_t[r], rotate(_mm256_load_pd(end_t[r])));
        _mm256_store_pd(st.ring_sign[r], rotate(_mm256_load_pd(end_sign[r])));
    }
}

// The pieces that the last slots pass beyond slot n - 1, as they go on at digits 0, 1, ...
// of lane 0 (added to the digits, not released again), from the state at the end of lane 3.
template <int levels>
static void pieces_round(const lanes<levels>& end, __m256d* extra)
{
    alignas(32) double lane[4];
    double into[window] = {};
    for (int d = levels; d >= 1; d--) {
        // Signed remainder that slot n - d has left after slot n - 1: its true part for d = 1.
        _mm256_store_pd(lane, d == 1 ? _mm256_add_pd(end.part, end.carry) : end.rest[d - 1]);
        double r = lane[3];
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
static double release_levels(double* x)
{
    const int S = n >> 2;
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

    alignas(32) double ring_t[8][4] = {};
    alignas(32) double ring_sign[8][4] = {};
    first_steps kept;
    __m256d extra[window];
    for (int i = 0; i < window; i++)
        extra[i] = k.zero;

    // The first pass: lanes 1 to 3 start with nothing coming in from the segment before and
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
    alignas(32) double again_t[8][4], again_sign[8][4];
    first_steps again;
    for (;;) {
        end = st;
        alignas(32) double end_t[8][4], end_sign[8][4];
        for (int r = 0; r < 8; r++)
            for (int l = 0; l < 4; l++) {
                end_t[r][l] = ring_t[r][l];
                end_sign[r][l] = ring_sign[r][l];
            }
        pieces_round(end, extra);
        double outputs[4][window];
        const double* const from[4] = {outputs[0], outputs[1], outputs[2], outputs[3]};
        lanes<levels> re = end;
        re.ring_t = again_t;
        re.ring_sign = again_sign;
        re.first = &again;
        start_from(re, end, end_t, end_sign);
        bool all = false;
        int matches[4] = {0, 0, 0, 0};
        bool agreed[4] = {false, false, false, false};
        for (int i0 = 0; i0 < window && !all; i0 += 4) {
            for (int l = 0; l < 4; l++)
                for (int i = i0; i < i0 + 4; i++)
                    outputs[l][i] = output_of(l * S + i);
            group_again(k, re, from, x, i0, extra);
            all = true;
            for (int l = 0; l < 4; l++) {
                for (int i = i0; i < i0 + 4 && !agreed[l]; i++) {
                    const bool same = again.t[i][l] == kept.t[i][l] &&
                                      (again.t[i][l] == 0.0 ||
                                       std::signbit(again.sign[i][l]) == std::signbit(kept.sign[i][l]));
                    matches[l] = same ? matches[l] + 1 : 0;
                    agreed[l] = matches[l] >= levels && again.patch[i][l] == kept.patch[i][l] &&
                                (l != 0 || i >= levels - 1);
                }
                all = all && agreed[l];
            }
            if (all)
                for (int i = 0; i < i0 + 4; i++)
                    for (int l = 0; l < 4; l++)
                        kept.e[i][l] = again.e[i][l];
        }
        if (all)
            break;
        read_back_fast(x);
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
    alignas(32) double lane[4];
    _mm256_store_pd(lane, end.patch);
    int carry = int(lane[3]);
    for (int j = 0, rho = 0; carry != 0;) {
        if (j == 0)
            rho = 0;
        carry = settle(x, j, x[j] + double(carry), digit_is_large(j, rho) ? large_limit : small_limit);
        rho = next_class(rho);
        j = j + 1 == n ? 0 : j + 1;
    }

    double maxerr = 0.0;
    _mm256_store_pd(lane, end.emax);
    for (int l = 0; l < 4; l++) {
        if (lane[l] > maxerr)
            maxerr = lane[l];
        for (int i = 0; i < window; i++)
            if (kept.e[i][l] > maxerr)
                maxerr = kept.e[i][l];
    }
    return maxerr;
}

static double release_normalise_lanes(double* x, double largest)
{
    // A bound on every rounded magnitude: the output and what reaches it from before.
    const double reach = largest + 8.0 * high + 16.0;
    int levels = 0;
    for (double p = low; p <= reach; p = p * low)
        levels++;
    switch (levels) {
    case 1:
        return release_levels<1>(x);
    case 2:
        return release_levels<2>(x);
    case 3:
        return release_levels<3>(x);
    case 4:
        return release_levels<4>(x);
    case 5:
        return release_levels<5>(x);
    default:
        return release_levels<6>(x);
    }
}
