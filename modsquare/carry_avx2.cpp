// Carry release on AVX2: four slots rounded and split at once, then checked against the serial order.
#include <immintrin.h>

#include <cmath>

#include "tarvic.h"

// Why a slot can be rounded on its own output w alone. Let a = |w| and s the integer sum of
// the pieces that the earlier slots release into it. When a exceeds the magnitudes of those
// pieces added up, and a + (that sum) + 0.5 stays below the power of two above a, every
// partial sum, and the sum plus 0.5, is a multiple of the spacing of a below that power of
// two: each addition is exact, the slot keeps the sign of w, its rounded magnitude is
// t0 + sign * s with t0 = floor(a + 0.5), and its error is t0 - a, exactly as the serial
// order gives it. What is left is integer work: t splits into the piece below the base of
// the slot (l) and the part passed on (h), and that part splits into the pieces of the
// next slots. Each slot's h is predicted from t0, the pieces from those h, and the one
// carry c = floor(y / base) with y = l0 + sign * s from the pieces of the predictions;
// the true values follow when the carry of every slot checks against the one before and
// no carry changes a digit of h beyond its lowest (h0 mod base + c stays within the base).
// A block of four where any check fails is done in the serial order from the true values
// of the eight slots before it, which are kept.

static inline __m256d shift_in(__m256d previous, __m256d current)
{
    // [previous3, current0, current1, current2]
    const __m256d middle = _mm256_permute2f128_pd(previous, current, 0x21);
    return _mm256_shuffle_pd(middle, current, 0x5);
}

static bool large_digit(int j)
{
    return digit_is_large(j, int((int64_t(j) * b) & nm));
}

// Adds the pieces of a rounded magnitude t that slot k releases into v[0 .. to - from),
// which holds slots from .. to - 1, in the order of the serial walk; to <= n.
static void release_into(double* v, int from, int to, int k, double t, bool negative)
{
    for (int j = k; t != 0.0 && j < to; j++) {
        const bool large = large_digit(j);
        const double u = floor(t * (large ? highinv : lowinv));
        const double piece = t - u * (large ? high : low);
        if (j >= from) {
            if (negative)
                v[j - from] = v[j - from] - piece;
            else
                v[j - from] = v[j - from] + piece;
        }
        t = u;
    }
}

// Slots j0 .. j0 + 3 in the serial order. t_hist[0 .. 7] and negative_hist[0 .. 7] hold the
// rounded magnitudes and signs of slots j0 - 8 .. j0 - 1 (zero before slot 0); the block's
// own go to [8 .. 11]. Returns the largest error of the block.
static double release_block_serial(double* x, int j0, double* t_hist, bool* negative_hist)
{
    double v[4] = {x[j0], x[j0 + 1], x[j0 + 2], x[j0 + 3]};
    for (int s = 0; s < 8; s++)
        if (j0 - 8 + s >= 0)
            release_into(v, j0, j0 + 4, j0 - 8 + s, t_hist[s], negative_hist[s]);
    double maxerr = 0.0;
    for (int i = 0; i < 4; i++) {
        const int j = j0 + i;
        const double w = v[i];
        const bool negative = w < 0.0;
        double t, e;
        if (negative) {
            t = floor(0.5 - w);
            e = t + w;
        } else {
            t = floor(w + 0.5);
            e = t - w;
        }
        if (e > maxerr)
            maxerr = e;
        const bool large = large_digit(j);
        const double u = floor(t * (large ? highinv : lowinv));
        const double piece = t - u * (large ? high : low);
        x[j] = negative ? 0.0 - piece : 0.0 + piece;
        release_into(v, j0, j0 + 4, j + 1, u, negative);
        t_hist[8 + i] = t;
        negative_hist[8 + i] = negative;
    }
    return maxerr;
}

// floor(t / (base_k * ... * base_last)), as the walk from slot k leaves it after slot last.
static double remainder_after(double t, int k, int last)
{
    for (int j = k; j <= last; j++)
        t = floor(t * (large_digit(j) ? highinv : lowinv));
    return t;
}

// A sign bit for each lane, from the flags of four slots.
static __m256d signs_of(const bool* negative)
{
    return _mm256_set_pd(negative[3] ? -0.0 : 0.0, negative[2] ? -0.0 : 0.0, negative[1] ? -0.0 : 0.0,
                         negative[0] ? -0.0 : 0.0);
}

// The release with every t below low^(levels + 1), so that a piece reaches at most `levels`
// slots beyond its own.
template <int levels>
static double release_levels(double* x)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d exponent = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7ff0000000000000));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d half = _mm256_set1_pd(0.5);
    const __m256d vhigh = _mm256_set1_pd(high);
    const __m256d vlow = _mm256_set1_pd(low);
    const __m256d vhighinv = _mm256_set1_pd(highinv);
    const __m256d vlowinv = _mm256_set1_pd(lowinv);
    // Each piece that reaches a slot is below its base: together they are below bound.
    const double bound = double(levels) * high;
    const __m256d vbound = _mm256_set1_pd(bound);
    const __m256d vbound_half = _mm256_set1_pd(bound + 0.5);
    const __m256d vc = _mm256_set1_pd(double(c));
    const __m256d vn = _mm256_set1_pd(double(n));
    // Class indices of the four slots; 4b mod n further on for the next block.
    __m256d rho = _mm256_set_pd(double((3 * int64_t(b)) & nm), double((2 * int64_t(b)) & nm), double(b), 0.0);
    const __m256d rho_step = _mm256_set1_pd(double((4 * int64_t(b)) & nm) - double(n));

    // remainder[d], lane 3: the signed part of the magnitude of slot j0 - 1 - d that is left
    // after slot j0 - 1, as predicted (the sign bit is the slot's, also on a zero).
    __m256d remainder[levels];
    for (int d = 0; d < levels; d++)
        remainder[d] = zero;
    __m256d carry = zero;  // lane 3: the signed carry of slot j0 - 1, what its part passed on gains
    __m256d t_prev1 = zero, t_prev2 = zero;        // true magnitudes of the two blocks before
    __m256d sign_prev1 = zero, sign_prev2 = zero;  // and their signs
    __m256d emax = zero;
    double serial_max = 0.0;

    for (int j0 = 0; j0 < n; j0 += 4) {
        // Negative for a small digit.
        __m256d select = _mm256_sub_pd(rho, vc);
        if (j0 == 0)
            select = _mm256_blend_pd(select, _mm256_set1_pd(1.0), 0x1);
        if (j0 == n - 4)
            select = _mm256_blend_pd(select, _mm256_set1_pd(-1.0), 0x8);
        const __m256d base = _mm256_blendv_pd(vhigh, vlow, select);
        const __m256d inv = _mm256_blendv_pd(vhighinv, vlowinv, select);
        const __m256d rho_next = _mm256_add_pd(rho, rho_step);
        rho = _mm256_blendv_pd(rho_next, _mm256_add_pd(rho_next, vn), rho_next);

        const __m256d w = _mm256_loadu_pd(x + j0);
        const __m256d a = _mm256_andnot_pd(sign, w);
        const __m256d sgn = _mm256_and_pd(sign, w);
        const __m256d t0 = _mm256_floor_pd(_mm256_add_pd(a, half));
        const __m256d e0 = _mm256_sub_pd(t0, a);
        const __m256d h0 = _mm256_floor_pd(_mm256_mul_pd(t0, inv));
        const __m256d l0 = _mm256_sub_pd(t0, _mm256_mul_pd(h0, base));

        // Level 1: the piece from the slot just before; then one slot further back per level.
        __m256d part = _mm256_xor_pd(h0, sgn);
        const __m256d r1 = shift_in(remainder[0], part);
        remainder[0] = part;
        const __m256d sign1 = _mm256_and_pd(sign, r1);
        __m256d p1 = r1;
        __m256d s = r1;
        if (levels > 1) {
            part = _mm256_round_pd(_mm256_mul_pd(r1, inv), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            p1 = _mm256_sub_pd(r1, _mm256_mul_pd(part, base));
            s = p1;
        }
#pragma GCC unroll 8
        for (int d = 1; d < levels; d++) {
            const __m256d rd = shift_in(remainder[d], part);
            remainder[d] = part;
            if (d + 1 < levels) {
                part = _mm256_round_pd(_mm256_mul_pd(rd, inv), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
                s = _mm256_add_pd(s, _mm256_sub_pd(rd, _mm256_mul_pd(part, base)));
            } else {
                s = _mm256_add_pd(s, rd);
            }
        }

        // The carry of each slot, predicted from the pieces of the predictions alone, then
        // checked with the carry of the slot before added in.
        const __m256d g = _mm256_add_pd(l0, _mm256_xor_pd(s, sgn));
        const __m256d cq = _mm256_floor_pd(_mm256_mul_pd(g, inv));
        const __m256d signed_carry = _mm256_xor_pd(cq, sgn);
        const __m256d carry_in = shift_in(carry, signed_carry);
        const __m256d y = _mm256_add_pd(g, _mm256_xor_pd(carry_in, sgn));
        const __m256d r = _mm256_sub_pd(y, _mm256_mul_pd(cq, base));
        __m256d ok = _mm256_and_pd(_mm256_cmp_pd(r, zero, _CMP_GE_OQ), _mm256_cmp_pd(r, base, _CMP_LT_OQ));
        const __m256d lowest = _mm256_xor_pd(_mm256_add_pd(p1, carry_in), sign1);
        ok = _mm256_and_pd(ok, _mm256_cmp_pd(lowest, zero, _CMP_GE_OQ));
        ok = _mm256_and_pd(ok, _mm256_cmp_pd(lowest, base, _CMP_LT_OQ));
        const __m256d above = _mm256_and_pd(a, exponent);
        ok = _mm256_and_pd(ok, _mm256_cmp_pd(a, vbound, _CMP_GT_OQ));
        ok = _mm256_and_pd(ok,
                           _mm256_cmp_pd(_mm256_add_pd(a, vbound_half), _mm256_add_pd(above, above), _CMP_LT_OQ));

        if (_mm256_movemask_pd(ok) == 0xf) {
            // 0.0 - r for a negative slot: the sign goes on, and -0.0 + 0.0 is 0.0.
            _mm256_storeu_pd(x + j0, _mm256_add_pd(_mm256_xor_pd(r, sgn), zero));
            emax = _mm256_max_pd(e0, emax);
            t_prev2 = t_prev1;
            t_prev1 = _mm256_add_pd(_mm256_mul_pd(h0, base), y);
            sign_prev2 = sign_prev1;
            sign_prev1 = sgn;
            carry = signed_carry;
            continue;
        }

        double t_hist[12];
        bool negative_hist[12];
        _mm256_storeu_pd(t_hist, t_prev2);
        _mm256_storeu_pd(t_hist + 4, t_prev1);
        const int m2 = _mm256_movemask_pd(sign_prev2);
        const int m1 = _mm256_movemask_pd(sign_prev1);
        for (int i = 0; i < 4; i++) {
            negative_hist[i] = (m2 >> i & 1) != 0;
            negative_hist[4 + i] = (m1 >> i & 1) != 0;
        }
        const double e = release_block_serial(x, j0, t_hist, negative_hist);
        if (e > serial_max)
            serial_max = e;
        // The parts passed on, now from the true magnitudes, with nothing left to correct.
        for (int d = 0; d < levels; d++) {
            const int k = j0 + 3 - d;
            const double rest = k >= 0 ? remainder_after(t_hist[11 - d], k, j0 + 3) : 0.0;
            // A sign bit on the magnitude, kept also on a zero.
            remainder[d] = _mm256_set_pd(k >= 0 && negative_hist[11 - d] ? -rest : rest, 0.0, 0.0, 0.0);
        }
        carry = zero;
        t_prev2 = _mm256_loadu_pd(t_hist + 4);
        t_prev1 = _mm256_loadu_pd(t_hist + 8);
        sign_prev2 = signs_of(negative_hist + 4);
        sign_prev1 = signs_of(negative_hist + 8);
    }

    // The pieces that pass slot n - 1 go on at slot 0, into digits already final.
    double t_hist[8];
    _mm256_storeu_pd(t_hist, t_prev2);
    _mm256_storeu_pd(t_hist + 4, t_prev1);
    const int signs = _mm256_movemask_pd(sign_prev2) | _mm256_movemask_pd(sign_prev1) << 4;
    for (int s = 0; s < 8; s++) {
        const bool negative = (signs >> s & 1) != 0;
        double t = t_hist[s];
        for (int j = n - 8 + s; t != 0.0; j++) {
            const int digit = j >= n ? j - n : j;
            const bool large = large_digit(digit);
            const double u = floor(t * (large ? highinv : lowinv));
            const double piece = t - u * (large ? high : low);
            if (j >= n) {
                if (negative)
                    x[digit] = x[digit] - piece;
                else
                    x[digit] = x[digit] + piece;
            }
            t = u;
        }
    }

    double lanes[4];
    _mm256_storeu_pd(lanes, emax);
    double maxerr = serial_max;
    for (int i = 0; i < 4; i++)
        if (lanes[i] > maxerr)
            maxerr = lanes[i];
    return maxerr;
}

double largest_magnitude_avx2(const double* x)
{
    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d limit = _mm256_set1_pd(0x1p51);
    __m256d largest = _mm256_setzero_pd();
    __m256d over = _mm256_setzero_pd();
    for (int i = 0; i < n; i += 4) {
        const __m256d a = _mm256_andnot_pd(sign, _mm256_loadu_pd(x + i));
        largest = _mm256_max_pd(a, largest);
        over = _mm256_or_pd(over, _mm256_cmp_pd(a, limit, _CMP_NLT_UQ));
    }
    if (_mm256_movemask_pd(over) != 0)
        return INFINITY;
    double lanes[4];
    _mm256_storeu_pd(lanes, largest);
    double m = 0.0;
    for (int i = 0; i < 4; i++)
        if (lanes[i] > m)
            m = lanes[i];
    return m;
}

double release_avx2(double* x, double largest)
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
