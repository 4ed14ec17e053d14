// The butterflies of the split-radix transforms, shared by the straightforward and the depth-first order.
#pragma once

#include "butterfly_constants.h"
#include "tarvic.h"

// The butterflies of length two, the first pass of the forward transform and the last of the
// inverse (fft_forward.cpp).
void length_two_pass(double* a);

// Quarter butterfly of the block of length L at base; its second half only from L = 8 on.
static inline void forward_quarter(double* a, int L, int base)
{
    const int L4 = L / 4;
    const int L8 = L / 8;
    const int p1 = base;
    const int p2 = base + L4;
    const int p3 = base + 2 * L4;
    const int p4 = base + 3 * L4;
    double T1 = a[p4] + a[p3];
    a[p4] = a[p4] - a[p3];
    a[p3] = a[p1] - T1;
    a[p1] = a[p1] + T1;
    if (L4 != 1) {
        const int q1 = p1 + L8;
        const int q2 = p2 + L8;
        const int q3 = p3 + L8;
        const int q4 = p4 + L8;
        T1 = (a[q3] + a[q4]) * h;
        const double T2 = (a[q3] - a[q4]) * h;
        a[q4] = a[q2] - T1;
        a[q3] = (0.0 - a[q2]) - T1;
        a[q2] = a[q1] - T2;
        a[q1] = a[q1] + T2;
    }
}

// Twiddle butterfly m of the block of length L at base, with the factors of 2 pi m / L and three times that.
static inline void forward_twiddle(double* a, int L, int base, int m, double c1, double s1, double c3, double s3)
{
    const int L4 = L / 4;
    const int p1 = base + m;
    const int p2 = p1 + L4;
    const int p3 = p2 + L4;
    const int p4 = p3 + L4;
    const int p5 = base + L4 - m;
    const int p6 = p5 + L4;
    const int p7 = p6 + L4;
    const int p8 = p7 + L4;
    const double T1 = a[p3] * c1 + s1 * a[p7];
    const double T2 = a[p7] * c1 - a[p3] * s1;
    const double T3 = a[p4] * c3 + s3 * a[p8];
    const double T4 = a[p8] * c3 - a[p4] * s3;
    const double T5 = T1 + T3;
    const double T6 = T2 + T4;
    const double u3 = T1 - T3;
    const double u4 = T2 - T4;
    double v = a[p6];
    a[p3] = T6 - v;
    a[p8] = v + T6;
    v = a[p2];
    a[p7] = (0.0 - v) - u3;
    a[p4] = v - u3;
    v = a[p1];
    a[p6] = v - T5;
    a[p1] = v + T5;
    v = a[p5];
    a[p5] = v - u4;
    a[p2] = v + u4;
}

static inline void inverse_quarter(double* a, int L, int base)
{
    const int L4 = L / 4;
    const int L8 = L / 8;
    const int p1 = base;
    const int p2 = base + L4;
    const int p3 = base + 2 * L4;
    const int p4 = base + 3 * L4;
    double T1 = a[p1] - a[p3];
    a[p1] = a[p1] + a[p3];
    a[p2] = a[p2] + a[p2];
    // a[p4] enters twice, each time with its own rounding.
    a[p3] = (T1 - a[p4]) - a[p4];
    a[p4] = a[p4] + (T1 + a[p4]);
    if (L4 != 1) {
        const int q1 = p1 + L8;
        const int q2 = p2 + L8;
        const int q3 = p3 + L8;
        const int q4 = p4 + L8;
        T1 = a[q2] - a[q1];
        const double T2 = a[q4] + a[q3];
        a[q1] = a[q1] + a[q2];
        a[q2] = a[q4] - a[q3];
        a[q3] = (T2 + T1) * gminus;
        a[q4] = (T1 - T2) * gplus;
    }
}

static inline void inverse_twiddle(double* a, int L, int base, int m, double c1, double s1, double c3, double s3)
{
    const int L4 = L / 4;
    const int p1 = base + m;
    const int p2 = p1 + L4;
    const int p3 = p2 + L4;
    const int p4 = p3 + L4;
    const int p5 = base + L4 - m;
    const int p6 = p5 + L4;
    const int p7 = p6 + L4;
    const int p8 = p7 + L4;
    const double T1 = a[p1] - a[p6];
    a[p1] = a[p1] + a[p6];
    const double T2 = a[p5] - a[p2];
    a[p5] = a[p5] + a[p2];
    const double T3 = a[p8] + a[p3];
    a[p6] = a[p8] - a[p3];
    const double T4 = a[p4] + a[p7];
    a[p2] = a[p4] - a[p7];
    const double T5 = T1 - T4;
    const double u1 = T1 + T4;
    const double u4 = T2 - T3;
    const double u2 = T2 + T3;
    a[p3] = c1 * T5 + u4 * s1;
    a[p7] = (0.0 - u4) * c1 + T5 * s1;
    a[p4] = u1 * c3 - s3 * u2;
    a[p8] = u2 * c3 + u1 * s3;
}

// Frequency k < N/2 of a spectrum of N slots: real part in slot k, imaginary part in slot N - k.
static inline void square_frequency(double* a, int N, int k)
{
    const double re = a[k];
    const double im = a[N - k];
    a[N - k] = im * (2.0 * re);
    a[k] = (re + im) * (re - im);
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
