// The butterflies of the split-radix transforms, shared by the straightforward and the depth-first order.
#pragma once

#include "butterfly_constants.h"
#include "group_butterflies.h"
#include "tarvic.h"

// The butterflies of length two, the first pass of the forward transform and the last of the
// inverse (fft_forward.cpp).
void length_two_pass(double* a);

// The quarter butterflies on slots of V: doubles, or vectors of doubles lane by lane (the
// leaves of leaves_avx2.h, the corners of the AVX-512 stages). V{} is zero.

// The first half of the quarter butterfly of the block of length L at base: the slots base,
// base + L/4, base + L/2 and base + 3L/4, which the vector kernels of the stages meet in no vector.
template <class V>
static inline void forward_quarter_corners(V* a, int L, int base)
{
    const int L4 = L / 4;
    const int p1 = base;
    const int p3 = base + 2 * L4;
    const int p4 = base + 3 * L4;
    const V T1 = a[p4] + a[p3];
    a[p4] = a[p4] - a[p3];
    a[p3] = a[p1] - T1;
    a[p1] = a[p1] + T1;
}

// The slots q1 ... q4 of the quarter butterfly's second half at a, L/4 apart, as slots of S held
// twice (x1 ... x4 and x5 ... x8, as the lanes' text takes them), and back.
template <class S, class E>
static inline slots_of<S> quarter_slots(const E* a, int L4)
{
    const S x1 = a[0], x2 = a[L4], x3 = a[2 * L4], x4 = a[3 * L4];
    return {x1, x2, x3, x4, x1, x2, x3, x4};
}

template <class S, class E>
static inline void put_quarter_slots(E* a, int L4, const slots_of<S>& y)
{
    a[0] = y.x1;
    a[L4] = y.x2;
    a[2 * L4] = y.x3;
    a[3 * L4] = y.x4;
}

// Quarter butterfly of the block of length L at base; its second half only from L = 8 on, the
// lanes' text of group_butterflies.h on slots of S (for the leaves' vectors, their type without
// the aliasing attribute of __m256d, which a template argument would drop).
template <class S = double, class V>
static inline void forward_quarter(V* a, int L, int base)
{
    forward_quarter_corners(a, L, base);
    const int L4 = L / 4;
    const int L8 = L / 8;
    if (L4 != 1) {
        V* q = a + base + L8;
        put_quarter_slots(q, L4, forward_quarter_lanes(quarter_slots<S>(q, L4)));
    }
}

// The slots of twiddle butterfly m of the block of length L at a, as slots of S, and back: on
// doubles, or on the leaves' vectors (S their type without the aliasing attribute of __m256d,
// which a template argument would drop).
template <class S, class E>
static inline slots_of<S> twiddle_slots(const E* a, int L, int m)
{
    const int L4 = L / 4;
    return {a[m], a[m + L4], a[m + 2 * L4], a[m + 3 * L4], a[L4 - m], a[2 * L4 - m], a[3 * L4 - m], a[4 * L4 - m]};
}

template <class S, class E>
static inline void put_twiddle_slots(E* a, int L, int m, const slots_of<S>& y)
{
    const int L4 = L / 4;
    a[m] = y.x1;
    a[m + L4] = y.x2;
    a[m + 2 * L4] = y.x3;
    a[m + 3 * L4] = y.x4;
    a[L4 - m] = y.x5;
    a[2 * L4 - m] = y.x6;
    a[3 * L4 - m] = y.x7;
    a[4 * L4 - m] = y.x8;
}

// Twiddle butterfly m of the block of length L at base, with the factors of 2 pi m / L and three times that.
static inline void forward_twiddle(double* a, int L, int base, int m, double c1, double s1, double c3, double s3)
{
    const factors_of<double> f = {c1, s1, c3, s3};
    put_twiddle_slots(a + base, L, m, forward_butterflies(twiddle_slots<double>(a + base, L, m), f));
}

template <class V>
static inline void inverse_quarter_corners(V* a, int L, int base)
{
    const int L4 = L / 4;
    const int p1 = base;
    const int p2 = base + L4;
    const int p3 = base + 2 * L4;
    const int p4 = base + 3 * L4;
    const V T1 = a[p1] - a[p3];
    a[p1] = a[p1] + a[p3];
    a[p2] = a[p2] + a[p2];
    // a[p4] enters twice, each time with its own rounding.
    a[p3] = (T1 - a[p4]) - a[p4];
    a[p4] = a[p4] + (T1 + a[p4]);
}

template <class S = double, class V>
static inline void inverse_quarter(V* a, int L, int base)
{
    inverse_quarter_corners(a, L, base);
    const int L4 = L / 4;
    const int L8 = L / 8;
    if (L4 != 1) {
        V* q = a + base + L8;
        put_quarter_slots(q, L4, inverse_quarter_lanes(quarter_slots<S>(q, L4)));
    }
}

static inline void inverse_twiddle(double* a, int L, int base, int m, double c1, double s1, double c3, double s3)
{
    const factors_of<double> f = {c1, s1, c3, s3};
    put_twiddle_slots(a + base, L, m, inverse_butterflies(twiddle_slots<double>(a + base, L, m), f));
}

// Frequency k < N/2 of a spectrum of N slots: real part in slot k, imaginary part in slot N - k.
static inline void square_frequency(double* a, int N, int k)
{
    square_frequencies(a[k], a[N - k]);
}

// Each butterfly of the last stage holds whole frequencies (k with N - k), so the last forward
// stage, the squaring and the first inverse stage run butterfly by butterfly. N is n, or the
// slots of the spectrum at multiples of n / N, in their order (the corner columns of column_order.h).
static inline void square_quarter(double* a, int N)
{
    const int N4 = N / 4;
    const int N8 = N / 8;
    forward_quarter(a, N, 0);
    a[0] = a[0] * a[0];
    a[N / 2] = a[N / 2] * a[N / 2];
    square_frequency(a, N, N4);
    if (N8 != 0) {
        square_frequency(a, N, N8);
        square_frequency(a, N, 3 * N8);
    }
    inverse_quarter(a, N, 0);
}

// The butterflies m0 .. m1 - 1 of the last stage, each with its four frequencies.
static inline void square_twiddles(double* a, int N, int m0, int m1)
{
    const int N4 = N / 4;
    const int w0 = n / N;
    for (int m = m0; m < m1; m++) {
        const int w = m * w0;
        forward_twiddle(a, N, 0, m, cn[w], sn[w], cn[3 * w], sn[3 * w]);
        square_frequency(a, N, m);
        square_frequency(a, N, N4 + m);
        square_frequency(a, N, N4 - m);
        square_frequency(a, N, 2 * N4 - m);
        inverse_twiddle(a, N, 0, m, cn[w], sn[w], cn[3 * w], sn[3 * w]);
    }
}
