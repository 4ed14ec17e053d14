// The butterflies of a group of eight slots a lane, for vectors of four or eight doubles.
#pragma once

#include <cstring>

#include "butterfly_constants.h"

// GCC's __m256d and __m512d are vectors of doubles on which + - * act lane by lane, each one
// rounded double operation: so one text serves both widths, and every lane runs the
// straightforward butterfly of its slot. 0 - v is the subtraction from a zero vector. A plain
// double is a vector of one lane.

template <class V>
struct slots_of {
    V x1, x2, x3, x4, x5, x6, x7, x8;
};

// The factors at t: c1 of the lanes, then s1, c3 and s3 each 8 slots further.
template <class V>
struct factors_of {
    V c1, s1, c3, s3;
};

// A vector of V from the doubles at p, and back, at any alignment.
template <class V>
static inline V load_lanes(const double* p)
{
    V v;
    memcpy(&v, p, sizeof(V));
    return v;
}

template <class V>
static inline void store_lanes(double* p, V v)
{
    memcpy(p, &v, sizeof(V));
}

template <class V>
static inline factors_of<V> factors_at(const double* t)
{
    return {load_lanes<V>(t), load_lanes<V>(t + 8), load_lanes<V>(t + 16), load_lanes<V>(t + 24)};
}

// Lane m = L/8 of the last group: the slots q1 ... q4 of the quarter butterfly, held by x1 ...
// x4 and again by x5 ... x8. There the quarter butterfly runs in place of the twiddle
// butterfly, whose results in that lane are thrown away.
template <class V>
static inline slots_of<V> forward_quarter_lanes(const slots_of<V>& x)
{
    const V T1 = (x.x3 + x.x4) * h;
    const V T2 = (x.x3 - x.x4) * h;
    slots_of<V> y;
    y.x4 = x.x2 - T1;
    y.x3 = (V{} - x.x2) - T1;
    y.x2 = x.x1 - T2;
    y.x1 = x.x1 + T2;
    y.x5 = y.x1;
    y.x6 = y.x2;
    y.x7 = y.x3;
    y.x8 = y.x4;
    return y;
}

template <class V>
static inline slots_of<V> inverse_quarter_lanes(const slots_of<V>& x)
{
    const V T1 = x.x2 - x.x1;
    const V T2 = x.x4 + x.x3;
    slots_of<V> y;
    y.x1 = x.x1 + x.x2;
    y.x2 = x.x4 - x.x3;
    y.x3 = (T2 + T1) * gminus;
    y.x4 = (T1 - T2) * gplus;
    y.x5 = y.x1;
    y.x6 = y.x2;
    y.x7 = y.x3;
    y.x8 = y.x4;
    return y;
}

template <class V>
static inline slots_of<V> forward_butterflies(const slots_of<V>& x, const factors_of<V>& f)
{
    const V T1 = x.x3 * f.c1 + f.s1 * x.x7;
    const V T2 = x.x7 * f.c1 - x.x3 * f.s1;
    const V T3 = x.x4 * f.c3 + f.s3 * x.x8;
    const V T4 = x.x8 * f.c3 - x.x4 * f.s3;
    const V T5 = T1 + T3;
    const V T6 = T2 + T4;
    const V u3 = T1 - T3;
    const V u4 = T2 - T4;
    slots_of<V> y;
    y.x3 = T6 - x.x6;
    y.x8 = x.x6 + T6;
    y.x7 = (V{} - x.x2) - u3;
    y.x4 = x.x2 - u3;
    y.x6 = x.x1 - T5;
    y.x1 = x.x1 + T5;
    y.x5 = x.x5 - u4;
    y.x2 = x.x5 + u4;
    return y;
}

template <class V>
static inline slots_of<V> inverse_butterflies(const slots_of<V>& x, const factors_of<V>& f)
{
    slots_of<V> y;
    const V T1 = x.x1 - x.x6;
    y.x1 = x.x1 + x.x6;
    const V T2 = x.x5 - x.x2;
    y.x5 = x.x5 + x.x2;
    const V T3 = x.x8 + x.x3;
    y.x6 = x.x8 - x.x3;
    const V T4 = x.x4 + x.x7;
    y.x2 = x.x4 - x.x7;
    const V T5 = T1 - T4;
    const V u1 = T1 + T4;
    const V u4 = T2 - T3;
    const V u2 = T2 + T3;
    y.x3 = f.c1 * T5 + u4 * f.s1;
    y.x7 = (V{} - u4) * f.c1 + T5 * f.s1;
    y.x4 = u1 * f.c3 - f.s3 * u2;
    y.x8 = u2 * f.c3 + u1 * f.s3;
    return y;
}

// The square of frequencies: re in lane m of one vector, im in lane m of the other.
template <class V>
static inline void square_frequencies(V& re, V& im)
{
    const V r = re;
    const V i = im;
    im = i * (2.0 * r);
    re = (r + i) * (r - i);
}

// Each butterfly of the last stage holds whole frequencies (k with n - k): slot p1 with p8,
// p2 with p7, p6 with p3, p5 with p4, and for the quarter butterfly q1 with q4, q2 with q3.
// So the last forward stage, the squaring and the first inverse stage run group by group
// while the group is in registers.
template <class V>
static inline slots_of<V> square_group(slots_of<V> y)
{
    square_frequencies(y.x1, y.x8);
    square_frequencies(y.x2, y.x7);
    square_frequencies(y.x6, y.x3);
    square_frequencies(y.x5, y.x4);
    return y;
}
