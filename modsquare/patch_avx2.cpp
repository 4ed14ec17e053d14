// Balanced normalisation on AVX2: the carries of four digits predicted from the digits alone, then checked.
#include <immintrin.h>

#include "tarvic.h"

// Half the base of one size class, its reciprocal and the base.
struct digit_limit {
    double limit;
    double inverse;
    double base;
};

static bool large_digit(int j)
{
    return digit_is_large(j, int((int64_t(j) * b) & nm));
}

// The rule of patch for one digit; clears balanced when the digit does not end within its limit.
static int settle(double* x, int j, double v, const digit_limit& d, bool& balanced)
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
    if (!(x[j] <= d.limit && x[j] >= -d.limit))
        balanced = false;
    return carry;
}

static inline __m256d shift_in(__m256d previous, __m256d current)
{
    // [previous3, current0, current1, current2]
    const __m256d middle = _mm256_permute2f128_pd(previous, current, 0x21);
    return _mm256_shuffle_pd(middle, current, 0x5);
}

// For -3 limit < v < 3 limit the rule's carry is [v >= limit] - [v < -limit], and v minus
// that carry times the base lies within the limit. Each block takes the carry of every digit
// from the digit alone; when the digit plus the carry before it gives the same two
// comparisons, in that range, the carries are the serial ones. Otherwise the block goes
// digit by digit. Requires n >= 8.
bool patch_avx2(double* x)
{
    const double highlimit = high * 0.5;
    const double lowlimit = low * 0.5;
    const digit_limit large = {highlimit, 1.0 / highlimit, high};
    const digit_limit small = {lowlimit, 1.0 / lowlimit, low};
    bool balanced = true;

    int carry = settle(x, 0, x[0], large, balanced);
    for (int j = 1; j < 4; j++)
        carry = settle(x, j, double(carry) + x[j], large_digit(j) ? large : small, balanced);

    const __m256d sign = _mm256_set1_pd(-0.0);
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d vhighlimit = _mm256_set1_pd(highlimit);
    const __m256d vlowlimit = _mm256_set1_pd(lowlimit);
    const __m256d vhighneg = _mm256_set1_pd(-highlimit);
    const __m256d vlowneg = _mm256_set1_pd(-lowlimit);
    const __m256d vhighthree = _mm256_set1_pd(highlimit * 3.0);
    const __m256d vlowthree = _mm256_set1_pd(lowlimit * 3.0);
    const __m256d vhigh = _mm256_set1_pd(high);
    const __m256d vlow = _mm256_set1_pd(low);
    const __m256d vc = _mm256_set1_pd(double(c));
    const __m256d vn = _mm256_set1_pd(double(n));
    __m256d rho = _mm256_set_pd(double((7 * int64_t(b)) & nm), double((6 * int64_t(b)) & nm),
                                double((5 * int64_t(b)) & nm), double((4 * int64_t(b)) & nm));
    const __m256d rho_step = _mm256_set1_pd(double((4 * int64_t(b)) & nm) - double(n));
    __m256d carries = _mm256_set_pd(double(carry), 0.0, 0.0, 0.0);  // lane 3: the carry into the block

    for (int j0 = 4; j0 < n; j0 += 4) {
        // Negative for a small digit.
        __m256d select = _mm256_sub_pd(rho, vc);
        if (j0 == n - 4)
            select = _mm256_blend_pd(select, _mm256_set1_pd(-1.0), 0x8);
        const __m256d rho_next = _mm256_add_pd(rho, rho_step);
        rho = _mm256_blendv_pd(rho_next, _mm256_add_pd(rho_next, vn), rho_next);
        const __m256d limit = _mm256_blendv_pd(vhighlimit, vlowlimit, select);
        const __m256d neglimit = _mm256_blendv_pd(vhighneg, vlowneg, select);
        const __m256d three = _mm256_blendv_pd(vhighthree, vlowthree, select);
        const __m256d base = _mm256_blendv_pd(vhigh, vlow, select);

        const __m256d xv = _mm256_loadu_pd(x + j0);
        const __m256d gx = _mm256_cmp_pd(xv, limit, _CMP_GE_OQ);
        const __m256d lx = _mm256_cmp_pd(xv, neglimit, _CMP_LT_OQ);
        const __m256d cq = _mm256_sub_pd(_mm256_and_pd(gx, one), _mm256_and_pd(lx, one));
        const __m256d v = _mm256_add_pd(shift_in(carries, cq), xv);
        const __m256d gv = _mm256_cmp_pd(v, limit, _CMP_GE_OQ);
        const __m256d lv = _mm256_cmp_pd(v, neglimit, _CMP_LT_OQ);
        __m256d bad = _mm256_or_pd(_mm256_xor_pd(gx, gv), _mm256_xor_pd(lx, lv));
        bad = _mm256_or_pd(bad, _mm256_cmp_pd(_mm256_andnot_pd(sign, v), three, _CMP_NLT_UQ));
        if (_mm256_movemask_pd(bad) == 0) {
            _mm256_storeu_pd(x + j0, _mm256_sub_pd(v, _mm256_mul_pd(cq, base)));
            carries = cq;
            continue;
        }
        double lanes[4];
        _mm256_storeu_pd(lanes, carries);
        carry = int(lanes[3]);
        for (int j = j0; j < j0 + 4; j++)
            carry = settle(x, j, double(carry) + x[j], large_digit(j) ? large : small, balanced);
        carries = _mm256_set_pd(double(carry), 0.0, 0.0, 0.0);
    }
    double lanes[4];
    _mm256_storeu_pd(lanes, carries);
    carry = int(lanes[3]);

    // The carry out of digit nm stands for 2^q = 1: it goes around the ring from digit 0.
    for (int j = 0, k = 0; carry != 0;) {
        if (j == 0)
            k = 0;
        carry = settle(x, j, x[j] + double(carry), digit_is_large(j, k) ? large : small, balanced);
        k = next_class(k);
        j = j + 1 == n ? 0 : j + 1;
    }
    return balanced;
}
