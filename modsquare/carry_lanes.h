// Carry release and balanced normalisation on vectors of `width` doubles: as many segments of
// the digits at once, one slot of each per step, every step checked against the serial order.
// For the files built with -mavx2 or wider, which instantiate carry_lanes with the lane
// operations of their vectors (lanes_avx2.h, lanes_avx512.h); each gets its own static copy.
#pragma once

#include <cmath>

#include "carry_rule.h"
#include "modsquare.h"
#include "piece_release.h"
#include "rounding.h"
#include "tarvic.h"
#include "vector_kernels.h"
#include "workers.h"

// On W workers each takes a part of the slots, whose lanes walk segments of S = n / (width W)
// slots; the lane before lane 0 of a part is the last lane of the part before, and what is said
// below of the lanes but lane 0 holds for lane 0 of every part but the first.
//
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
// of its slots before, kept in a ring. Lanes 1 on start with nothing coming in from the
// segment before and no carry into their normalisation, and lane 0 without the pieces that
// come round from the last slots. Then the first steps go again, each lane from where the lane
// before it ended (lane 0 from nothing, taking the pieces that come round), until in every
// lane the magnitudes of `levels` slots in a row and then the carry of the normalisation
// agree with the pass: from there on the pass is the serial order.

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
    const rounded r = round_half_away(with_pieces(w, j, levels, h.t, h.negative), [](double v) { return floor(v); });
    slot s;
    s.negative = r.negative;
    s.t = r.t;
    s.e = r.e;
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

// The steps on the vectors of Lanes, a struct of the lane operations (lanes_avx2.h,
// lanes_avx512.h): its type of vector and of mask, width_log2 (the vector holds 2^width_log2
// doubles) and the operations named below, each of which it must have.
template <class Lanes>
struct carry_lanes : Lanes {
    typedef typename Lanes::vec vec;
    typedef typename Lanes::lane_mask lane_mask;
    static constexpr int width_log2 = Lanes::width_log2;
    using Lanes::splat;
    using Lanes::vload;
    using Lanes::vloadu;
    using Lanes::vstore;
    using Lanes::vstoreu;
    using Lanes::vadd;
    using Lanes::vsub;
    using Lanes::vmul;
    using Lanes::vmax;
    using Lanes::vfloor;
    using Lanes::vtrunc;
    using Lanes::vand;
    using Lanes::vandnot;
    using Lanes::vxor;
    using Lanes::vge;
    using Lanes::vlt;
    using Lanes::veq;
    using Lanes::mand;
    using Lanes::mor;
    using Lanes::bits;
    using Lanes::vselect;
    using Lanes::sign_set;
    using Lanes::with_first;
    using Lanes::with_last;
    using Lanes::lanes_up;
    using Lanes::transpose;

    // Doubles in a vector: one slot of each of the segments, the lanes. A segment has
    // S = n >> width_log2 slots, n being a power of two.
    static constexpr int width = 1 << width_log2;
    static_assert(width * sizeof(double) == sizeof(vec), "a lane for each double of a vector");
    static constexpr int all_lanes = (1 << width) - 1;  // a movemask with every lane set

    // The first steps of each lane, kept to be gone over again, and the first of them, which the
    // pieces coming round from the last slots can reach. The steps go in groups of width.
    static constexpr int window = 16;
    static constexpr int wrap_steps = 8;
    static_assert(window % width == 0 && wrap_steps % width == 0, "the steps go in whole groups");
    static_assert(max_levels <= wrap_steps && wrap_steps <= window, "the pieces coming round reach only kept steps");

    // The shortest signal the lanes take (finish_square_fast sends only these here): the segments
    // are long enough for the first steps and a last group beyond them, and a multiple of the ring,
    // so that slot j of any lane sits in the ring where step j mod S does.
    static_assert(vector_release_least_n / width >= window + width,
                  "a segment holds the first steps and the last group");
    static_assert(vector_release_least_n / width % piece_ring == 0, "a segment is a multiple of the ring");

    // A step's values lane by lane, for the lanes that take their slot in the serial order.
    struct step_lanes {
        alignas(64) double w[width];
        alignas(64) double t[width];
        alignas(64) double sign[width];  // -0.0 for a negative slot
        alignas(64) double e[width];
        alignas(64) double digit[width];
        alignas(64) double part[width];
        alignas(64) double carry[width];
        alignas(64) double rest[max_levels][width];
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
                                                               const double (*ring_sign)[width], int at, int S)
    {
        for (int l = 0; l < width; l++) {
            if (!(bad >> l & 1))
                continue;
            serial_release_slots.fetch_add(1, std::memory_order_relaxed);
            const int j = at + l * S + i;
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

    // Loop invariants of the steps, and the part of the slots that the lanes walk: segments of S
    // slots from at, the first lane holding digit 0 where holds_first, the last digit nm where holds_last.
    struct step_constants {
        vec sign, exponent, zero, half, high, low, highinv, lowinv, bound_two, n, minus_c;
        int at, S;
        bool holds_first, holds_last;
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
        vec rho;              // class index of the slot
        vec part;             // signed h0 of the slot before: what it passed on, predicted
        vec rest[levels];     // [d], d >= 1: signed remainder of slot - 1 - d after slot - 1
        vec carry;            // signed carry of the slot before, what its part gains
        vec sign;             // sign bits of the slot before
        vec patch;            // carry of the normalisation out of the digit before
        vec emax;             // largest error of each lane past its first steps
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
    __attribute__((always_inline)) static inline vec step(const step_constants& k, lanes<levels>& st, vec w,
                                                              int i, vec extra)
    {
        constexpr bool first = (kind & first_step) != 0;
        constexpr bool last = (kind & last_step) != 0;
        constexpr bool in_window = (kind & window_step) != 0;
        constexpr bool wrap = (kind & wrap_step) != 0;
        // k - c: negative exactly where the digit-size rule's k >= c fails (digit_is_large_in), and
        // the class index of the next slot, (k + b) mod n, once n is added where it is negative.
        vec select = vadd(st.rho, k.minus_c);
        st.rho = vselect(sign_set(select), select, vadd(select, k.n));
        if (first && k.holds_first)
            select = with_first(select, 1.0);  // digit 0 is large
        if (last && k.holds_last)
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
        if (bits(ok) != all_lanes) {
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
            if (bits(ok) != all_lanes) {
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
                release_serial(v, ~bits(ok) & all_lanes, i, levels, st.ring_t, st.ring_sign, k.at, k.S);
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

        vstore(st.ring_t[i & ring_mask], t);
        vstore(st.ring_sign[i & ring_mask], sgn);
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

    // Steps i0 .. i0 + width - 1: the outputs from rows from[l] + i0, times the weights at rows
    // weight[l] + i0 where weight is not null (the pass; the first steps again take weighted
    // outputs), the digits to rows x + l S + i0.
    // A group of kind first_step has it on its first step, of kind last_step on its last.
    template <int levels, int kind>
    __attribute__((always_inline)) static inline void group(const step_constants& k, lanes<levels>& st,
                                                            const double* const* from,
                                                            const double* const* weight, double* x, int i0,
                                                            const vec* extra)
    {
        constexpr bool wrap = (kind & wrap_step) != 0;
        constexpr int inner = kind & ~(first_step | last_step);
        const int S = k.S;
        vec rows[width];
        for (int l = 0; l < width; l++) {
            rows[l] = vloadu(from[l] + i0);
            if (weight != nullptr)
                rows[l] = vmul(rows[l], vloadu(weight[l] + i0));
        }
        vec w[width];
        transpose(rows, w);
        vec out[width];
        out[0] = step<levels, inner | (kind & first_step)>(k, st, w[0], i0, wrap ? extra[i0] : k.zero);
#pragma GCC unroll 8
        for (int m = 1; m < width - 1; m++)
            out[m] = step<levels, inner>(k, st, w[m], i0 + m, wrap ? extra[i0 + m] : k.zero);
        out[width - 1] = step<levels, inner | (kind & last_step)>(k, st, w[width - 1], i0 + width - 1,
                                                                   wrap ? extra[i0 + width - 1] : k.zero);
        transpose(out, rows);
        for (int l = 0; l < width; l++)
            vstoreu(x + l * S + i0, rows[l]);
    }

    // The first steps of the lanes, which pieces coming round can reach, and which are kept.
    template <int levels>
    __attribute__((always_inline)) static inline void first_groups(const step_constants& k, lanes<levels>& st,
                                                                   const double* const* from,
                                                                   const double* const* weight, double* x,
                                                                   const vec* extra)
    {
        group<levels, first_step | window_step | wrap_step>(k, st, from, weight, x, 0, extra);
        for (int i0 = width; i0 < wrap_steps; i0 += width)
            group<levels, window_step | wrap_step>(k, st, from, weight, x, i0, extra);
        for (int i0 = wrap_steps; i0 < window; i0 += width)
            group<levels, window_step>(k, st, from, weight, x, i0, extra);
    }

    // Steps i0 .. i0 + width - 1 of the first steps again, from rows of their weighted outputs.
    // The state is worked on in a copy of its own, which no store to the digits can reach, so
    // that it stays in registers.
    template <int levels>
    static void group_again(const step_constants& k, lanes<levels>& state, const double* const* from, double* x,
                            int i0, const vec* extra)
    {
        lanes<levels> st = state;
        if (i0 == 0)
            group<levels, first_step | window_step | wrap_step>(k, st, from, nullptr, x, 0, extra);
        else if (i0 < wrap_steps)
            group<levels, window_step | wrap_step>(k, st, from, nullptr, x, i0, extra);
        else
            group<levels, window_step>(k, st, from, nullptr, x, i0, extra);
        state = st;
    }

    // Every step from the given starts, on a copy of the state as above: the outputs of each
    // lane's segment weighted as they are loaded.
    template <int levels>
    static void pass(const step_constants& k, lanes<levels>& state, double* x, const vec* extra)
    {
        lanes<levels> st = state;
        const int S = k.S;
        const double* from[width];
        const double* weight[width];
        for (int l = 0; l < width; l++) {
            from[l] = x + l * S;
            weight[l] = two_to_minusphi + k.at + l * S;
        }
        first_groups(k, st, from, weight, x, extra);
        for (int i0 = window; i0 < S - width; i0 += width)
            group<levels, plain_step>(k, st, from, weight, x, i0, extra);
        group<levels, last_step>(k, st, from, weight, x, S - width, extra);
        state = st;
    }

    // What a worker shows the others of its part: the ends of its lanes after a pass, with the
    // true magnitudes and signs of their last slots, and whether its first steps agreed.
    template <int levels>
    struct part_end {
        lanes<levels> end;
        alignas(64) double t[piece_ring][width];
        alignas(64) double sign[piece_ring][width];
        bool agreed;
    };

    // The starts of the lanes from their ends: lane l starts where lane l - 1 ended, lane 0 where
    // the last lane of the part before ended or, in the first part (before null), at the start of
    // the ring with nothing coming in; the class indices from the first slots.
    template <int levels>
    static void start_from(const step_constants& k, lanes<levels>& st, const part_end<levels>& end,
                           const part_end<levels>* before)
    {
        const int S = k.S;
        // Each lane takes the lane before, the first the last lane of u.
        const auto rotate = [](vec v, vec u) {
            alignas(64) double lane[width];
            vstore(lane, u);
            return with_first(lanes_up(v), lane[width - 1]);
        };
        const lanes<levels> nothing = {};
        const lanes<levels>& u = before == nullptr ? nothing : before->end;
        alignas(64) double rho[width];
        for (int l = 0; l < width; l++)
            rho[l] = double(class_index(k.at + l * S));
        st.rho = vload(rho);
        st.part = rotate(end.end.part, u.part);
        for (int d = 1; d < levels; d++)
            st.rest[d] = rotate(end.end.rest[d], u.rest[d]);
        st.carry = rotate(end.end.carry, u.carry);
        st.sign = rotate(end.end.sign, u.sign);
        st.patch = rotate(end.end.patch, u.patch);
        st.emax = splat(0.0);
        for (int r = 0; r < piece_ring; r++) {
            const vec zero = splat(0.0);
            vstore(st.ring_t[r], rotate(vload(end.t[r]), before == nullptr ? zero : vload(before->t[r])));
            vstore(st.ring_sign[r], rotate(vload(end.sign[r]), before == nullptr ? zero : vload(before->sign[r])));
        }
    }

    // The pieces that the last slots pass beyond slot n - 1, as they go on at digits 0, 1, ...
    // of lane 0 (added to the digits, not released again), from the state at the end of the last
    // lane.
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

    // The part of `length` slots from at, worker w's of `workers`; returns its largest error.
    template <int levels>
    static double release_part(double* digits, const double* outputs, int at, int length, int w,
                               int workers)
    {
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
        k.minus_c = splat(0.0 - double(c));
        k.at = at;
        k.S = length >> width_log2;
        k.holds_first = at == 0;
        k.holds_last = at + length == n;
        const int S = k.S;
        const bool first_part = w == 0;
        double* x = digits + at;

        alignas(64) double ring_t[piece_ring][width] = {};
        alignas(64) double ring_sign[piece_ring][width] = {};
        first_steps kept;
        vec extra[window];
        for (int i = 0; i < window; i++)
            extra[i] = k.zero;

        // The first pass: every lane but lane 0 of the first part starts with nothing coming in
        // from the segment before and no carry into its normalisation, that one without the pieces
        // that come round.
        part_end<levels> mine = {};
        lanes<levels> st = mine.end;
        st.ring_t = ring_t;
        st.ring_sign = ring_sign;
        st.first = &kept;
        start_from(k, st, mine, static_cast<const part_end<levels>*>(nullptr));
        pass(k, st, x, extra);
        worker_shared(w) = &mine;
        const auto shown = [](int v) { return static_cast<const part_end<levels>*>(worker_shared(v)); };

        // Each lane's first steps again from the true end of the lane before, until the
        // magnitudes of `levels` slots in a row and then the carry of the normalisation agree
        // with the pass, from where on the pass is the serial order. Where a lane does not agree
        // within its first steps, every lane of every part goes again from the ends of this pass:
        // each pass puts at least one more link of the chain of lanes right, so this ends.
        // The worst case, which this loop relies on to end: the chain has L = width * workers
        // lanes (4 W on AVX2, 8 W on AVX-512), and a lane's pass is right once the lane before
        // was right in the pass before. The releases are right from lane 0 of the first part on,
        // which starts from nothing, so the last lane's by pass L - 1; the pieces coming round
        // come from it, and only then is the normalisation of lane 0 right, from which the
        // normalisations go right one lane a pass again: at most 2 L - 1 passes follow the first.
        alignas(64) double again_t[piece_ring][width], again_sign[piece_ring][width];
        first_steps again;
        for (;;) {
            mine.end = st;
            for (int r = 0; r < piece_ring; r++)
                for (int l = 0; l < width; l++) {
                    mine.t[r][l] = ring_t[r][l];
                    mine.sign[r][l] = ring_sign[r][l];
                }
            // Every part's ends are shown before any is read.
            wait_for_workers(w, workers);
            const part_end<levels>* before = first_part ? nullptr : shown(w - 1);
            if (first_part)
                pieces_round(shown(workers - 1)->end, extra);
            double first_w[width][window];
            const double* from[width];
            for (int l = 0; l < width; l++)
                from[l] = first_w[l];
            lanes<levels> re = mine.end;
            re.ring_t = again_t;
            re.ring_sign = again_sign;
            re.first = &again;
            start_from(k, re, mine, before);
            bool all = false;
            int matches[width] = {};
            bool agreed[width] = {};
            for (int i0 = 0; i0 < window && !all; i0 += width) {
                for (int l = 0; l < width; l++)
                    for (int i = i0; i < i0 + width; i++)
                        first_w[l][i] = output_of(outputs, at + l * S + i);
                group_again(k, re, from, x, i0, extra);
                all = true;
                for (int l = 0; l < width; l++) {
                    for (int i = i0; i < i0 + width && !agreed[l]; i++) {
                        const bool same = again.t[i][l] == kept.t[i][l] &&
                                          (again.t[i][l] == 0.0 ||
                                           sign_bit(again.sign[i][l]) == sign_bit(kept.sign[i][l]));
                        matches[l] = same ? matches[l] + 1 : 0;
                        // Lane 0 of the first part takes the pieces coming round at its digits 0 ..
                        // levels - 1, so there the carry of the normalisation must agree at one of
                        // them or after: at step i >= levels - 1. The count of matches starts at
                        // step 0, so matches >= levels already gives it; the clause says why
                        // lane 0 may not agree sooner.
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
            mine.agreed = all;
            wait_for_workers(w, workers);
            bool every = true;
            for (int v = 0; v < workers; v++)
                every = every && shown(v)->agreed;
            if (every)
                break;
            // The outputs of the part again, unweighted in its plain order, as the pass takes them:
            // only a carry that runs through the first steps of a lane brings the pass here.
            for (int j = 0; j < length; j++)
                x[j] = outputs[permute[at + j]];
            st = mine.end;
            st.ring_t = ring_t;
            st.ring_sign = ring_sign;
            st.first = &kept;
            start_from(k, st, mine, before);
            // Every part's starts are taken before any end changes.
            wait_for_workers(w, workers);
            pass(k, st, x, extra);
        }
        // Every part's flag is read before any part's end goes.
        wait_for_workers(w, workers);

        // The carry out of digit nm stands for 2^q = 1: it goes around the ring from digit 0, into
        // parts whose workers are done with their digits.
        alignas(64) double lane[width];
        if (k.holds_last) {
            vstore(lane, mine.end.patch);
            carry_around(digits, int(lane[width - 1]), limit_of(high), limit_of(low), settle);
        }

        double maxerr = 0.0;
        vstore(lane, mine.end.emax);
        for (int l = 0; l < width; l++) {
            if (lane[l] > maxerr)
                maxerr = lane[l];
            for (int i = 0; i < window; i++)
                if (kept.e[i][l] > maxerr)
                    maxerr = kept.e[i][l];
        }
        return maxerr;
    }

    // The parts are whole multiples of part_unit slots, so that each one's segments are as
    // vector_release_least_n asks of the segments of the whole.
    static constexpr int part_unit = vector_release_least_n;

    template <int levels>
    static double release_levels(double* x, const double* outputs)
    {
        const int workers = workers_for(n, parallel_release_least);
        if (workers <= 1)
            return release_part<levels>(x, outputs, 0, n, 0, 1);
        return parallel_max(n / part_unit, workers, [=](int begin, int end, int w) {
            return release_part<levels>(x, outputs, begin * part_unit, (end - begin) * part_unit, w, workers);
        });
    }

    static double release_normalise(double* x, const double* outputs, double most)
    {
        static_assert(max_levels == 6, "a case for each number of levels");
        switch (levels_for(most)) {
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
};
