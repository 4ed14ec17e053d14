// The lane operations of the carry release on AVX2 vectors of four doubles, for carry_lanes.h.
#pragma once

#include <immintrin.h>

#include "transpose_avx2.h"

// In an unnamed namespace: nothing of it is a symbol for the linker.
namespace {
struct lanes_avx2 {
    typedef __m256d vec;
    typedef __m256d lane_mask;  // all ones in a lane that holds
    static constexpr int width_log2 = 2;  // four doubles a vector

    static vec splat(double v) { return _mm256_set1_pd(v); }
    static vec vload(const double* p) { return _mm256_load_pd(p); }
    static vec vloadu(const double* p) { return _mm256_loadu_pd(p); }
    static void vstore(double* p, vec v) { _mm256_store_pd(p, v); }
    static void vstoreu(double* p, vec v) { _mm256_storeu_pd(p, v); }
    static vec vadd(vec u, vec v) { return _mm256_add_pd(u, v); }
    static vec vsub(vec u, vec v) { return _mm256_sub_pd(u, v); }
    static vec vmul(vec u, vec v) { return _mm256_mul_pd(u, v); }
    static vec vmax(vec u, vec v) { return _mm256_max_pd(u, v); }
    static vec vfloor(vec u) { return _mm256_floor_pd(u); }
    static vec vtrunc(vec u) { return _mm256_round_pd(u, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC); }
    static vec vand(vec u, vec v) { return _mm256_and_pd(u, v); }
    static vec vandnot(vec u, vec v) { return _mm256_andnot_pd(u, v); }
    static vec vxor(vec u, vec v) { return _mm256_xor_pd(u, v); }
    static lane_mask vge(vec u, vec v) { return _mm256_cmp_pd(u, v, _CMP_GE_OQ); }
    static lane_mask vlt(vec u, vec v) { return _mm256_cmp_pd(u, v, _CMP_LT_OQ); }
    static lane_mask veq(vec u, vec v) { return _mm256_cmp_pd(u, v, _CMP_EQ_OQ); }
    static lane_mask mand(lane_mask u, lane_mask v) { return _mm256_and_pd(u, v); }
    static lane_mask mor(lane_mask u, lane_mask v) { return _mm256_or_pd(u, v); }
    // Bit l set where lane l holds.
    static int bits(lane_mask m) { return _mm256_movemask_pd(m); }
    // v in the lanes where m holds, u elsewhere.
    static vec vselect(lane_mask m, vec u, vec v) { return _mm256_blendv_pd(u, v, m); }
    // The lanes whose sign bit is set.
    static lane_mask sign_set(vec v) { return v; }
    // v with its first or its last lane replaced by x.
    static vec with_first(vec v, double x) { return _mm256_blend_pd(v, _mm256_set1_pd(x), 0x1); }
    static vec with_last(vec v, double x) { return _mm256_blend_pd(v, _mm256_set1_pd(x), 0x8); }
    // [0, v0, v1, v2]: each lane takes the lane before.
    static vec lanes_up(vec v)
    {
        const __m256d middle = _mm256_permute2f128_pd(v, v, 0x08);
        return _mm256_shuffle_pd(middle, v, 0x5);
    }
    // Rows become columns: row r, lane k goes to out[k], lane r.
    static void transpose(const vec* rows, vec* out) { transpose4(rows[0], rows[1], rows[2], rows[3], out); }
};
}  // namespace
