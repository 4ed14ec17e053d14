// The lane operations of the carry release on AVX-512 vectors of eight doubles, for
// carry_lanes.h; AVX-512F alone: the bitwise operations on doubles (DQ) go through integers.
#pragma once

// GCC 12's AVX-512 intrinsics fill their unused pass-through operand from a self-initialised
// variable, which its own -Wuninitialized then reports at every call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__  // a GCC name: clang knows no such warning, and warns of the pragma
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
#pragma GCC diagnostic pop

// In an unnamed namespace: nothing of it is a symbol for the linker.
namespace {
struct lanes_avx512 {
    typedef __m512d vec;
    typedef __mmask8 lane_mask;
    static constexpr int width_log2 = 3;  // eight doubles a vector

    static vec splat(double v) { return _mm512_set1_pd(v); }
    static vec vload(const double* p) { return _mm512_load_pd(p); }
    static vec vloadu(const double* p) { return _mm512_loadu_pd(p); }
    static void vstore(double* p, vec v) { _mm512_store_pd(p, v); }
    static void vstoreu(double* p, vec v) { _mm512_storeu_pd(p, v); }
    static vec vadd(vec u, vec v) { return _mm512_add_pd(u, v); }
    static vec vsub(vec u, vec v) { return _mm512_sub_pd(u, v); }
    static vec vmul(vec u, vec v) { return _mm512_mul_pd(u, v); }
    static vec vmax(vec u, vec v) { return _mm512_max_pd(u, v); }
    static vec vfloor(vec u) { return _mm512_roundscale_pd(u, _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC); }
    static vec vtrunc(vec u) { return _mm512_roundscale_pd(u, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
    static vec vand(vec u, vec v)
    {
        return _mm512_castsi512_pd(_mm512_and_si512(_mm512_castpd_si512(u), _mm512_castpd_si512(v)));
    }
    static vec vandnot(vec u, vec v)
    {
        return _mm512_castsi512_pd(_mm512_andnot_si512(_mm512_castpd_si512(u), _mm512_castpd_si512(v)));
    }
    static vec vxor(vec u, vec v)
    {
        return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(u), _mm512_castpd_si512(v)));
    }
    static lane_mask vge(vec u, vec v) { return _mm512_cmp_pd_mask(u, v, _CMP_GE_OQ); }
    static lane_mask vlt(vec u, vec v) { return _mm512_cmp_pd_mask(u, v, _CMP_LT_OQ); }
    static lane_mask veq(vec u, vec v) { return _mm512_cmp_pd_mask(u, v, _CMP_EQ_OQ); }
    static lane_mask mand(lane_mask u, lane_mask v) { return lane_mask(u & v); }
    static lane_mask mor(lane_mask u, lane_mask v) { return lane_mask(u | v); }
    // Bit l set where lane l holds.
    static int bits(lane_mask m) { return int(m); }
    // v in the lanes where m holds, u elsewhere.
    static vec vselect(lane_mask m, vec u, vec v) { return _mm512_mask_blend_pd(m, u, v); }
    // The lanes whose sign bit is set, -0.0 and NaNs with it.
    static lane_mask sign_set(vec v)
    {
        return _mm512_test_epi64_mask(_mm512_castpd_si512(v), _mm512_set1_epi64(int64_t(0x8000000000000000u)));
    }
    // v with its first or its last lane replaced by x.
    static vec with_first(vec v, double x) { return _mm512_mask_blend_pd(0x01, v, _mm512_set1_pd(x)); }
    static vec with_last(vec v, double x) { return _mm512_mask_blend_pd(0x80, v, _mm512_set1_pd(x)); }
    // [0, v0, ..., v6]: each lane takes the lane before.
    static vec lanes_up(vec v)
    {
        return _mm512_castsi512_pd(_mm512_alignr_epi64(_mm512_castpd_si512(v), _mm512_setzero_si512(), 7));
    }
    // Rows become columns: row r, lane k goes to out[k], lane r.
    static void transpose(const vec* rows, vec* out)
    {
        vec u[8];
        for (int r = 0; r < 8; r += 2) {
            u[r] = _mm512_unpacklo_pd(rows[r], rows[r + 1]);  // r_0 r+1_0 r_2 r+1_2 ...
            u[r + 1] = _mm512_unpackhi_pd(rows[r], rows[r + 1]);  // r_1 r+1_1 r_3 r+1_3 ...
        }
        const __m512i pairs_low = _mm512_set_epi64(13, 12, 5, 4, 9, 8, 1, 0);
        const __m512i pairs_high = _mm512_set_epi64(15, 14, 7, 6, 11, 10, 3, 2);
        vec w[8];
        for (int h = 0; h < 8; h += 4)
            for (int o = 0; o < 2; o++) {
                // Rows h .. h + 3 of columns o and 4 + o, then of columns 2 + o and 6 + o.
                w[h + o] = _mm512_permutex2var_pd(u[h + o], pairs_low, u[h + 2 + o]);
                w[h + 2 + o] = _mm512_permutex2var_pd(u[h + o], pairs_high, u[h + 2 + o]);
            }
        const __m512i halves_low = _mm512_set_epi64(11, 10, 9, 8, 3, 2, 1, 0);
        const __m512i halves_high = _mm512_set_epi64(15, 14, 13, 12, 7, 6, 5, 4);
        for (int k = 0; k < 4; k++) {
            out[k] = _mm512_permutex2var_pd(w[k], halves_low, w[4 + k]);
            out[k + 4] = _mm512_permutex2var_pd(w[k], halves_high, w[4 + k]);
        }
    }
};
}  // namespace
