// Carry release and balanced normalisation on AVX2: four segments of the digits at once, one slot
// of each per step, every step checked against the serial order.
#include <immintrin.h>

#include <cmath>
#include <cstring>

#include "tarvic.h"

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
// Every digit therefore ends within its limit, also the first six, which take at most six
// pieces more from the last slots.
//
// A lane where a check fails takes that slot in the serial order, from the true magnitudes
// of its eight slots before, kept in a ring. Lanes 1 to 3 start with nothing coming in from
// the segment before, and the normalisation of each lane with no carry: afterwards the
// first slots of each segment are redone in the serial order from the true end of the
// segment before, until the magnitudes and the carries agree with the lane's.

static const int window = 16;  // first slots of each segment kept for that repair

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

// The power of two above a, for a normal a.
static double binade_top(double a)
{
    uint64_t u;
    memcpy(&u, &a, sizeof u);
    u &= 0x7ff0000000000000;
    double m;
    memcpy(&m, &u, sizeof m);
    return m + m;
}

// The release one slot after another from a true history: the pieces still to come into
// the next slots are kept as their signed sum and their magnitudes added up, by slot mod 8,
// and a slot is rounded on its output alone where that is exact (as in the lanes), in the
// serial order from the history otherwise.
struct serial_walk {
    history h;
    double sum[8];
    double size[8];
};

static void add_pieces(serial_walk& walk, int k, double t, bool negative, int from)
{
    int rho = int((int64_t(k) * b) & nm);
    for (int m = k; t != 0.0 && m < n; m++, rho = next_class(rho)) {
        const bool large = digit_is_large(m, rho);
        const double u = floor(t * (large ? highinv : lowinv));
        const double piece = t - u * (large ? high : low);
        if (m >= from) {
            walk.sum[m & 7] = negative ? walk.sum[m & 7] - piece : walk.sum[m & 7] + piece;
            walk.size[m & 7] = walk.size[m & 7] + piece;
        }
        t = u;
    }
}

// Starts at slot j with the eight slots before it in h.
static serial_walk walk_from(const history& h, int j, int levels)
{
    serial_walk walk;
    walk.h = h;
    for (int k = 0; k < 8; k++) {
        walk.sum[k] = 0.0;
        walk.size[k] = 0.0;
    }
    for (int k = 8 - levels; k < 8; k++)
        add_pieces(walk, j - 8 + k, h.t[k], h.negative[k], j);
    return walk;
}

static slot walk_step(serial_walk& walk, int j, double w, int levels)
{
    const double s = walk.sum[j & 7];
    const double total = walk.size[j & 7];
    walk.sum[j & 7] = 0.0;
    walk.size[j & 7] = 0.0;
    const double a = fabs(w);
    slot out;
    if (total != 0.0 && a > total && a + (total + 0.5) < binade_top(a)) {
        out.negative = w < 0.0;
        const double t0 = floor(a + 0.5);
        out.e = t0 - a;
        out.t = out.negative ? t0 - s : t0 + s;
        const bool large = large_digit(j);
        const double u = floor(out.t * (large ? highinv : lowinv));
        const double piece = out.t - u * (large ? high : low);
        out.digit = out.negative ? 0.0 - piece : 0.0 + piece;
    } else {
        out = release_slot(w, j, walk.h, levels);
    }
    add_pieces(walk, j, out.t, out.negative, j + 1);
    push(walk.h, out.t, out.negative);
    return out;
}

// floor(t / (base_k * ... * base_last)): what the release from slot k has left after slot last.
static double remainder_after(double t, int k, int last)
{
    for (int m = k; t != 0.0 && m <= last; m++)
        t = floor(t * (large_digit(m) ? highinv : lowinv));
    return t;
}

// Half the base of one size class, its reciprocal and the base.
struct digit_limit {
    double limit;
    double inverse;
    double base;
};

// The rule of patch for one digit.
static int settle(double* x, int j, double v, const digit_limit& d)
{
    int carry = 0;
    if (v >= d.limit) {
        const double s = v * d.inverse + 1.0;
        carry = s < 0x1p31 ? int(s) >> 1 : 0;
    } else if (v < -d.limit) {
        const double s = 1.0 - d.inverse * v;
        carry = s < 0x1p31 ? -(int(s) >> 1) : 0;
    }
    x[j] = v - double(carry) * d.base;
    return carry;
}

// Rows r0 .. r3 become columns: r0[k], r1[k], r2[k], r3[k] in out[k].
static inline void transpose4(__m256d r0, __m256d r1, __m256d r2, __m256d r3, __m256d* out)
{
    const __m256d u0 = _mm256_unpacklo_pd(r0, r1);
    const __m256d u1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d u2 = _mm256_unpacklo_pd(r2, r3);
    const __m256d u3 = _mm256_unpackhi_pd(r2, r3);
    out[0] = _mm256_permute2f128_pd(u0, u2, 0x20);
    out[1] = _mm256_permute2f128_pd(u1, u3, 0x20);
    out[2] = _mm256_permute2f128_pd(u0, u2, 0x31);
    out[3] = _mm256_permute2f128_pd(u1, u3, 0x31);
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

// What one step hands to the next, lane by lane, and the records of the slots.
template <int levels>
struct lanes {
    __m256d rho;            // class index of the slot
    __m256d part;           // signed h0 of the slot before: what it passed on, predicted
    __m256d rest[levels];   // [d], d >= 1: signed remainder of slot - 1 - d after slot - 1
    __m256d carry;          // signed carry of the slot before, what its part gains
    __m256d sign;           // sign bits of the slot before
    __m256d patch;          // carry of the normalisation out of the digit before
    __m256d emax;           // largest error of each lane past its window
    double (*ring_t)[4];    // true magnitudes and signs of the last eight slots, by slot mod 8
    double (*ring_sign)[4];
    double (*win)[window][4];  // first slots: magnitude, sign, error, digit, carry out of the normalisation
};

// Step i: slot i of each segment, released and normalised; returns the digits.
template <int levels, bool first, bool last, bool in_window>
__attribute__((always_inline)) static inline __m256d step(const step_constants& k, lanes<levels>& st, __m256d w,
                                                          int i)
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
    __m256d ok = _mm256_and_pd(_mm256_cmp_pd(lowest, k.zero, _CMP_GE_OQ), _mm256_cmp_pd(lowest, base, _CMP_LT_OQ));
    // a + bound + 2 in the binade of a; below bound, a would more than double.
    const __m256d above = _mm256_and_pd(_mm256_add_pd(a, k.bound_two), k.exponent);
    ok = _mm256_and_pd(ok, _mm256_cmp_pd(above, _mm256_and_pd(a, k.exponent), _CMP_EQ_OQ));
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

    // The normalisation of the digit.
    const __m256d v = _mm256_add_pd(st.patch, digit);
    const __m256d pc = _mm256_floor_pd(_mm256_add_pd(_mm256_mul_pd(v, inv), k.half));
    const __m256d patched = _mm256_sub_pd(v, _mm256_mul_pd(pc, base));

    _mm256_store_pd(st.ring_t[i & 7], t);
    _mm256_store_pd(st.ring_sign[i & 7], sgn);
    if (in_window) {
        _mm256_store_pd(st.win[0][i], t);
        _mm256_store_pd(st.win[1][i], sgn);
        _mm256_store_pd(st.win[2][i], e);
        _mm256_store_pd(st.win[3][i], _mm256_add_pd(digit, k.zero));
        _mm256_store_pd(st.win[4][i], pc);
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

// Steps i0 .. i0 + 3 on rows x[l * S + i0 .. i0 + 3], taken as columns.
template <int levels, bool first, bool last, bool in_window>
__attribute__((always_inline)) static inline void group(const step_constants& k, lanes<levels>& st, double* x, int i0)
{
    const int S = n >> 2;
    __m256d w[4];
    transpose4(_mm256_loadu_pd(x + i0), _mm256_loadu_pd(x + S + i0), _mm256_loadu_pd(x + 2 * S + i0),
               _mm256_loadu_pd(x + 3 * S + i0), w);
    __m256d out[4];
    out[0] = step<levels, first, false, in_window>(k, st, w[0], i0);
    out[1] = step<levels, false, false, in_window>(k, st, w[1], i0 + 1);
    out[2] = step<levels, false, false, in_window>(k, st, w[2], i0 + 2);
    out[3] = step<levels, false, last, in_window>(k, st, w[3], i0 + 3);
    __m256d rows[4];
    transpose4(out[0], out[1], out[2], out[3], rows);
    _mm256_storeu_pd(x + i0, rows[0]);
    _mm256_storeu_pd(x + S + i0, rows[1]);
    _mm256_storeu_pd(x + 2 * S + i0, rows[2]);
    _mm256_storeu_pd(x + 3 * S + i0, rows[3]);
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
    alignas(32) double win[5][window][4];
    lanes<levels> st;
    st.rho = _mm256_set_pd(double((3 * int64_t(S) * b) & nm), double((2 * int64_t(S) * b) & nm),
                           double((int64_t(S) * b) & nm), 0.0);
    st.part = k.zero;
    for (int d = 0; d < levels; d++)
        st.rest[d] = k.zero;
    st.carry = k.zero;
    st.sign = k.zero;
    st.patch = k.zero;
    st.emax = k.zero;
    st.ring_t = ring_t;
    st.ring_sign = ring_sign;
    st.win = win;

    group<levels, true, false, true>(k, st, x, 0);
    for (int i0 = 4; i0 < window; i0 += 4)
        group<levels, false, false, true>(k, st, x, i0);
    for (int i0 = window; i0 < S - 4; i0 += 4)
        group<levels, false, false, false>(k, st, x, i0);
    group<levels, false, true, false>(k, st, x, S - 4);

    double(*const win_t)[4] = win[0];
    double(*const win_sign)[4] = win[1];
    double(*const win_e)[4] = win[2];
    double(*const win_digit)[4] = win[3];
    double(*const win_patch)[4] = win[4];
    history ends[4];
    for (int l = 0; l < 4; l++)
        ends[l] = lane_history(ring_t, ring_sign, S, l);
    alignas(32) double lane_emax[4];
    alignas(32) double lane_patch[4];
    _mm256_store_pd(lane_emax, st.emax);
    _mm256_store_pd(lane_patch, st.patch);

    // Lanes 1 to 3: the first slots again from the true end of the segment before, until
    // `levels` slots in a row agree with the lane; past that the lane's slots are the serial
    // ones. A lane that never agrees within its window is redone to its end.
    bool redone[4] = {false, false, false, false};  // released again to the end of the segment
    int agrees_from[4] = {0, 0, 0, 0};  // first slot from which the lane's digits are right
    double redone_max[4] = {0.0, 0.0, 0.0, 0.0};
    for (int l = 1; l < 4; l++) {
        serial_walk walk = walk_from(ends[l - 1], l * S, levels);
        int matches = 0;
        int i = 0;
        for (; i < window && matches < levels; i++) {
            const slot s = walk_step(walk, l * S + i, output_of(l * S + i), levels);
            const bool same = s.t == win_t[i][l] && (s.t == 0.0 || s.negative == std::signbit(win_sign[i][l]));
            matches = same ? matches + 1 : 0;
            win_t[i][l] = s.t;
            win_sign[i][l] = s.negative ? -0.0 : 0.0;
            win_e[i][l] = s.e;
            win_digit[i][l] = s.digit;
        }
        agrees_from[l] = i;
        if (matches < levels) {
            redone[l] = true;
            for (; i < S; i++) {
                const slot s = walk_step(walk, l * S + i, output_of(l * S + i), levels);
                x[l * S + i] = s.digit;
                if (s.e > redone_max[l])
                    redone_max[l] = s.e;
            }
            ends[l] = walk.h;
        }
    }

    // The pieces that pass slot n - 1 go on at slot 0, into digits 0 .. 5, all in lane 0's window.
    for (int src = 0; src < 8; src++) {
        double t = ends[3].t[src];
        for (int m = n - 8 + src; t != 0.0; m++) {
            const int digit = m >= n ? m - n : m;
            const bool large = large_digit(digit);
            const double u = floor(t * (large ? highinv : lowinv));
            const double piece = t - u * (large ? high : low);
            if (m >= n) {
                if (ends[3].negative[src])
                    win_digit[digit][0] = win_digit[digit][0] - piece;
                else
                    win_digit[digit][0] = win_digit[digit][0] + piece;
            }
            t = u;
        }
    }
    agrees_from[0] = 6;

    // The normalisation of each segment's first digits, from the true carry into it, until
    // the carry out of a digit whose successors are unchanged is the lane's.
    const digit_limit large_limit = {high * 0.5, 1.0 / (high * 0.5), high};
    const digit_limit small_limit = {low * 0.5, 1.0 / (low * 0.5), low};
    int carry = 0;
    bool normalised_again[4] = {false, false, false, false};  // released again past the window
    for (int l = 0; l < 4; l++) {
        bool agreed = false;
        for (int i = 0; i < S && !agreed; i++) {
            const int j = l * S + i;
            if (i == window && !redone[l] && !normalised_again[l]) {
                // Past the window the lane's digits are normalised already: their release again,
                // from the window's true magnitudes, gives them back.
                history h;
                for (int src = 0; src < 8; src++) {
                    h.t[src] = win_t[window - 8 + src][l];
                    h.negative[src] = std::signbit(win_sign[window - 8 + src][l]);
                }
                serial_walk walk = walk_from(h, l * S + window, levels);
                for (int m = window; m < S; m++)
                    x[l * S + m] = walk_step(walk, l * S + m, output_of(l * S + m), levels).digit;
                normalised_again[l] = true;
            }
            const double before = i < window ? win_digit[i][l] : x[j];
            const double v = j == 0 ? before : double(carry) + before;
            carry = settle(x, j, v, large_digit(j) ? large_limit : small_limit);
            agreed = !redone[l] && i + 1 >= agrees_from[l] && i < window && double(carry) == win_patch[i][l];
        }
        if (agreed)
            carry = int(lane_patch[l]);
    }

    // The carry out of digit nm stands for 2^q = 1: it goes around the ring from digit 0.
    for (int j = 0, rho = 0; carry != 0;) {
        if (j == 0)
            rho = 0;
        carry = settle(x, j, x[j] + double(carry), digit_is_large(j, rho) ? large_limit : small_limit);
        rho = next_class(rho);
        j = j + 1 == n ? 0 : j + 1;
    }

    double maxerr = 0.0;
    for (int l = 0; l < 4; l++) {
        const double lane_max = redone[l] ? redone_max[l] : lane_emax[l];
        if (lane_max > maxerr)
            maxerr = lane_max;
        for (int i = 0; i < window; i++)
            if (win_e[i][l] > maxerr)
                maxerr = win_e[i][l];
    }
    return maxerr;
}

double release_normalise_avx2(double* x, double largest)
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
