// Carry release and balanced normalisation on vectors of `width` doubles: as many segments of
// the digits at once, one slot of each per step, every step checked against the serial order.
// For the files built with -mavx2 or wider, after the lane operations of their vectors
// (lanes_avx2.h, lanes_avx512.h); each such file gets its own static copy.
#pragma once

#include <cmath>

#include "carry_rule.h"
#include "tarvic.h"

// Lane l walks slots l * S, l * S + 1, ... with S = n / width, so the slot before a slot is the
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
// of its slots before, kept in a ring. Lanes 1 on start with nothing coming in from the
// segment before and no carry into their normalisation, and lane 0 without the pieces that
// come round from the last slots. Then the first steps go again, each lane from where the lane
// before it ended (lane 0 from nothing, taking the pieces that come round), until in every
// lane the magnitudes of `levels` slots in a row and then the carry of the normalisation
// agree with the pass: from there on the pass is the serial order.

static const int window = 16;  // first steps of each lane, kept to be gone over again
static const int wrapped = 8;  // first steps of lane 0 that pieces coming round can reach
static const int full = (1 << width) - 1;  // every lane
static_assert(vector_release_least_n / width >= window + width, "a lane holds its first steps and one group more");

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
    alignas(64) double w[width];
    alignas(64) double t[width];
    alignas(64) double sign[width];  // -0.0 for a negative slot
    alignas(64) double e[width];
    alignas(64) double digit[width];
    alignas(64) double part[width];
    alignas(64) double carry[width];
    alignas(64) double rest[6][width];
};

// Slots i - 8 .. i - 1 of lane l from the ring, which holds zeros for slots before the segment.
static history lane_history(const double (*ring_t)[width], const double (*ring_sign)[width], int i, int l)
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
                                                           const double (*ring_t)[width], const double (*ring_sign)[width])
{
    for (int l = 0; l < width; l++) {
        if (!(bad >> l & 1))
            continue;
        serial_release_slots.fetch_add(1, std::memory_order_relaxed);
        const int j = l * (n / width) + i;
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
    vec sign, exponent, zero, half, high, low, highinv, lowinv, bound_two, n, rho_step;
};

// The first steps of each lane: magnitude, sign, error and carry of the normalisation.
struct first_steps {
    alignas(64) double t[window][width];
    alignas(64) double sign[window][width];
    alignas(64) double e[window][width];
    alignas(64) double patch[window][width];
};

// What one step hands to the next, lane by lane, and the records of the slots.
template <int levels>
struct lanes {
    vec rho;            // class index of the slot
    vec part;           // signed h0 of the slot before: what it passed on, predicted
    vec rest[levels];   // [d], d >= 1: signed remainder of slot - 1 - d after slot - 1
    vec carry;          // signed carry of the slot before, what its part gains
    vec sign;           // sign bits of the slot before
    vec patch;          // carry of the normalisation out of the digit before
    vec emax;           // largest error of each lane past its first steps
    double (*ring_t)[width];    // true magnitudes and signs of the last eight slots, by slot mod 8
    double (*ring_sign)[width];
    first_steps* first;
};

// Step i: slot i of each segment, released and normalised, with extra added to the digit
// before its normalisation (the pieces that come round to lane 0); returns the digits.
template <int levels, bool first, bool last, bool in_window, bool wrap>
__attribute__((always_inline)) static inline vec step(const step_constants& k, lanes<levels>& st, vec w,
                                                          int i, vec extra)
{
    vec select = vadd(st.rho, k.rho_step);  // negative for a small digit
    st.rho = vselect(sign_set(select), select, vadd(select, k.n));
    if (first)
        select = with_first(select, 1.0);  // digit 0 is large
    if (last)
        select = with_last(select, -1.0);  // digit nm is small
    const lane_mask small = sign_set(select);
    const vec base = vselect(small, k.high, k.low);
    const vec inv = vselect(small, k.highinv, k.lowinv);

    const vec a = vandnot(k.sign, w);
    vec sgn = vand(k.sign, w);
    const vec t0 = vfloor(vadd(a, k.half));
    vec e = vsub(t0, a);
    const vec h0 = vfloor(vmul(t0, inv));
    const vec hb = vmul(h0, base);
    const vec l0 = vsub(t0, hb);
    vec part = vxor(h0, sgn);

    // The pieces: the lowest digit of the part of the slot before, then the rest of the slots
    // further back, one level each.
    vec rest[levels];
    vec p1 = st.part;
    vec s = st.part;
    if (levels > 1) {
        rest[1] = vtrunc(vmul(st.part, inv));
        p1 = vsub(st.part, vmul(rest[1], base));
        s = p1;
    }
#pragma GCC unroll 8
    for (int d = 2; d <= levels; d++) {
        if (d < levels) {
            rest[d] = vtrunc(vmul(st.rest[d - 1], inv));
            s = vadd(s, vsub(st.rest[d - 1], vmul(rest[d], base)));
        } else {
            s = vadd(s, st.rest[d - 1]);
        }
    }

    const vec y = vadd(l0, vxor(vadd(s, st.carry), sgn));
    const vec cq = vfloor(vmul(y, inv));
    vec carry = vxor(cq, sgn);
    vec t = vadd(hb, y);
    // The digit; -0.0 where the piece of a negative slot is 0, which adds as 0.0 does.
    vec digit = vxor(vsub(y, vmul(cq, base)), sgn);

    const vec lowest = vxor(vadd(p1, st.carry), st.sign);
    const lane_mask close = mand(vge(lowest, k.zero), vlt(lowest, base));
    // a + bound + 2 in the binade of a; below bound, a would more than double.
    const vec binade = vand(a, k.exponent);
    const vec above = vand(vadd(a, k.bound_two), k.exponent);
    lane_mask ok = mand(close, veq(above, binade));
    if (bits(ok) != full) {
        // The bound is loose: most lanes that miss it pass with what their pieces add up to.
        vec taken = lowest;
        for (int d = 2; d <= levels; d++) {
            const vec piece = d < levels ? vsub(st.rest[d - 1], vmul(rest[d], base)) : st.rest[d - 1];
            taken = vadd(taken, vandnot(k.sign, piece));
        }
        const vec reach = vand(vadd(vadd(a, taken), splat(2.0)), k.exponent);
        // A slot that no piece reaches is its output rounded, however small the output: the
        // zeros and rounding noise beyond the digits of a short residue, as in the first
        // squarings from 4.
        const lane_mask alone = veq(taken, k.zero);
        ok = mor(ok, mand(close, mor(alone, veq(reach, binade))));
        if (bits(ok) != full) {
            step_lanes v;
            vstore(v.w, w);
            vstore(v.t, t);
            vstore(v.sign, sgn);
            vstore(v.e, e);
            vstore(v.digit, digit);
            vstore(v.part, part);
            vstore(v.carry, carry);
            for (int d = 1; d < levels; d++)
                vstore(v.rest[d], rest[d]);
            release_serial(v, ~bits(ok) & full, i, levels, st.ring_t, st.ring_sign);
            t = vload(v.t);
            sgn = vload(v.sign);
            e = vload(v.e);
            digit = vload(v.digit);
            part = vload(v.part);
            carry = vload(v.carry);
            for (int d = 1; d < levels; d++)
                rest[d] = vload(v.rest[d]);
        }
    }

    // The normalisation of the digit.
    if (wrap)
        digit = vadd(vadd(digit, k.zero), extra);
    const vec v = vadd(st.patch, digit);
    vec pc = vfloor(vadd(vmul(v, inv), k.half));
    if (wrap) {
        // The digits that take pieces coming round can lie below -3 limit: there the rule
        // rounds |v| / base + 1/2 down, not v / base + 1/2.
        const vec below = vsub(k.zero, vmul(base, k.half));
        const vec down = vfloor(vadd(vmul(vsub(k.zero, v), inv), k.half));
        pc = vselect(vlt(v, below), pc, vsub(k.zero, down));
    }
    const vec patched = vsub(v, vmul(pc, base));

    vstore(st.ring_t[i & 7], t);
    vstore(st.ring_sign[i & 7], sgn);
    if (in_window) {
        vstore(st.first->t[i], t);
        vstore(st.first->sign[i], sgn);
        vstore(st.first->e[i], e);
        vstore(st.first->patch[i], pc);
    } else {
        st.emax = vmax(e, st.emax);
    }
    st.part = part;
    for (int d = 1; d < levels; d++)
        st.rest[d] = rest[d];
    st.carry = carry;
    st.sign = sgn;
    st.patch = pc;
    return patched;
}

// Steps i0 .. i0 + width - 1: the outputs from rows from[l] + i0, the digits to rows x + l S + i0.
template <int levels, bool first, bool last, bool in_window, bool wrap>
__attribute__((always_inline)) static inline void group(const step_constants& k, lanes<levels>& st,
                                                        const double* const* from, double* x, int i0,
                                                        const vec* extra)
{
    const int S = n / width;
    vec rows[width];
    for (int l = 0; l < width; l++)
        rows[l] = vloadu(from[l] + i0);
    vec w[width];
    transpose(rows, w);
    vec out[width];
    out[0] = step<levels, first, false, in_window, wrap>(k, st, w[0], i0, wrap ? extra[i0] : k.zero);
#pragma GCC unroll 8
    for (int m = 1; m < width - 1; m++)
        out[m] = step<levels, false, false, in_window, wrap>(k, st, w[m], i0 + m, wrap ? extra[i0 + m] : k.zero);
    out[width - 1] = step<levels, false, last, in_window, wrap>(k, st, w[width - 1], i0 + width - 1,
                                                                 wrap ? extra[i0 + width - 1] : k.zero);
    transpose(out, rows);
    for (int l = 0; l < width; l++)
        vstoreu(x + l * S + i0, rows[l]);
}

// The first steps of the lanes, which pieces coming round can reach, and which are kept.
template <int levels>
__attribute__((always_inline)) static inline void first_groups(const step_constants& k, lanes<levels>& st,
                                                               const double* const* from, double* x,
                                                               const vec* extra)
{
    group<levels, true, false, true, true>(k, st, from, x, 0, extra);
    for (int i0 = width; i0 < wrapped; i0 += width)
        group<levels, false, false, true, true>(k, st, from, x, i0, extra);
    for (int i0 = wrapped; i0 < window; i0 += width)
        group<levels, false, false, true, false>(k, st, from, x, i0, extra);
}

// Steps i0 .. i0 + width - 1 of the first steps again, from rows of their outputs. The state is
// worked on in a copy of its own, which no store to the digits can reach, so that it stays
// in registers.
template <int levels>
static void group_again(const step_constants& k, lanes<levels>& state, const double* const* from, double* x,
                        int i0, const vec* extra)
{
    lanes<levels> st = state;
    if (i0 == 0)
        group<levels, true, false, true, true>(k, st, from, x, 0, extra);
    else if (i0 < wrapped)
        group<levels, false, false, true, true>(k, st, from, x, i0, extra);
    else
        group<levels, false, false, true, false>(k, st, from, x, i0, extra);
    state = st;
}

// Every step from the given starts, on a copy of the state as above.
template <int levels>
static void pass(const step_constants& k, lanes<levels>& state, double* x, const vec* extra)
{
    lanes<levels> st = state;
    const int S = n / width;
    const double* from[width];
    for (int l = 0; l < width; l++)
        from[l] = x + l * S;
    first_groups(k, st, from, x, extra);
    for (int i0 = window; i0 < S - width; i0 += width)
        group<levels, false, false, false, false>(k, st, from, x, i0, extra);
    group<levels, false, true, false, false>(k, st, from, x, S - width, extra);
    state = st;
}

// The starts of the lanes from their ends: lane l starts where lane l - 1 ended, lane 0 at
// the start of the ring with nothing coming in; the class indices from the first slots.
template <int levels>
static void start_from(lanes<levels>& st, const lanes<levels>& end, const double (*end_t)[width],
                       const double (*end_sign)[width])
{
    const int S = n / width;
    alignas(64) double rho[width];
    for (int l = 0; l < width; l++)
        rho[l] = double((l * int64_t(S) * b) & nm);
    st.rho = vload(rho);
    st.part = lanes_up(end.part);
    for (int d = 1; d < levels; d++)
        st.rest[d] = lanes_up(end.rest[d]);
    st.carry = lanes_up(end.carry);
    st.sign = lanes_up(end.sign);
    st.patch = lanes_up(end.patch);
    st.emax = splat(0.0);
    for (int r = 0; r < 8; r++) {
        vstore(st.ring_t[r], lanes_up(vload(end_t[r])));
        vstore(st.ring_sign[r], lanes_up(vload(end_sign[r])));
    }
}

// The pieces that the last slots pass beyond slot n - 1, as they go on at digits 0, 1, ...
// of lane 0 (added to the digits, not released again), from the state at the end of the last lane.
template <int levels>
static void pieces_round(const lanes<levels>& end, vec* extra)
{
    alignas(64) double lane[width];
    double into[window] = {};
    for (int d = levels; d >= 1; d--) {
        // Signed remainder that slot n - d has left after slot n - 1: its true part for d = 1.
        vstore(lane, d == 1 ? vadd(end.part, end.carry) : end.rest[d - 1]);
        double r = lane[width - 1];
        for (int j = 0; r != 0.0; j++) {
            const bool large = large_digit(j);
            const double q = trunc(r * (large ? highinv : lowinv));
            into[j] = into[j] + (r - q * (large ? high : low));
            r = q;
        }
    }
    for (int i = 0; i < window; i++)
        extra[i] = with_first(splat(0.0), into[i]);
}

template <int levels>
static double release_levels(double* x)
{
    const int S = n / width;
    step_constants k;
    k.sign = splat(-0.0);
    k.exponent = splat(INFINITY);  // the exponent field alone
    k.zero = splat(0.0);
    k.half = splat(0.5);
    k.high = splat(high);
    k.low = splat(low);
    k.highinv = splat(highinv);
    k.lowinv = splat(lowinv);
    // Each piece that reaches a slot is below its base: together they are below bound.
    const double bound = double(levels) * high;
    k.bound_two = splat(bound + 2.0);
    k.n = splat(double(n));
    k.rho_step = splat(double(b) - double(n));

    alignas(64) double ring_t[8][width] = {};
    alignas(64) double ring_sign[8][width] = {};
    first_steps kept;
    vec extra[window];
    for (int i = 0; i < window; i++)
        extra[i] = k.zero;

    // The first pass: lanes 1 on start with nothing coming in from the segment before and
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
    alignas(64) double again_t[8][width], again_sign[8][width];
    first_steps again;
    for (;;) {
        end = st;
        alignas(64) double end_t[8][width], end_sign[8][width];
        for (int r = 0; r < 8; r++)
            for (int l = 0; l < width; l++) {
                end_t[r][l] = ring_t[r][l];
                end_sign[r][l] = ring_sign[r][l];
            }
        pieces_round(end, extra);
        double outputs[width][window];
        const double* from[width];
        for (int l = 0; l < width; l++)
            from[l] = outputs[l];
        lanes<levels> re = end;
        re.ring_t = again_t;
        re.ring_sign = again_sign;
        re.first = &again;
        start_from(re, end, end_t, end_sign);
        bool all = false;
        int matches[width] = {};
        bool agreed[width] = {};
        for (int i0 = 0; i0 < window && !all; i0 += width) {
            for (int l = 0; l < width; l++)
                for (int i = i0; i < i0 + width; i++)
                    outputs[l][i] = output_of(l * S + i);
            group_again(k, re, from, x, i0, extra);
            all = true;
            for (int l = 0; l < width; l++) {
                for (int i = i0; i < i0 + width && !agreed[l]; i++) {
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
                for (int i = 0; i < i0 + width; i++)
                    for (int l = 0; l < width; l++)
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
    alignas(64) double lane[width];
    vstore(lane, end.patch);
    int carry = int(lane[width - 1]);
    for (int j = 0, rho = 0; carry != 0;) {
        if (j == 0)
            rho = 0;
        carry = settle(x, j, x[j] + double(carry), digit_is_large(j, rho) ? large_limit : small_limit);
        rho = next_class(rho);
        j = j + 1 == n ? 0 : j + 1;
    }

    double maxerr = 0.0;
    vstore(lane, end.emax);
    for (int l = 0; l < width; l++) {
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
