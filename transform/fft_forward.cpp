// Split-radix transform of a bit-reversed real signal into its packed Hermitian spectrum.
#include "tarvic.h"

static const double h = 0x1.6a09e667f3bcdp-1;  // sqrt(2)/2

// Butterflies of length two on the pairs at 0, 4, 8, ..., then 6 + 16i, 30 + 64i, ...;
// the first pass of the forward transform and the last of the inverse.
void length_two_pass(double* a)
{
    for (int b0 = 0, d = 4; b0 < n - 1; b0 = 2 * d - 2, d = 4 * d)
        for (int base = b0; base < n; base += d) {
            const double u = a[base];
            const double v = a[base + 1];
            a[base] = u + v;
            a[base + 1] = u - v;
        }
}

void fft_real_to_hermitian(double* a)
{
    length_two_pass(a);

    for (int L = 4; L <= n; L = 2 * L) {
        const int L4 = L / 4;
        const int L8 = L / 8;

        // The blocks of stage L start at the multiples of 2L, then at 3L + 8Li, 15L + 32Li, ...
        for (int b0 = 0, d = 2 * L; b0 < n; b0 = 2 * d - L, d = 4 * d)
            for (int base = b0; base < n; base += d) {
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

        if (L8 < 2)
            continue;
        const int w0 = n / L;
        int w = 0;
        for (int m = 1; m < L8; m++) {
            w = (w + w0) & nm;
            const double c1 = cn[w];
            const double s1 = sn[w];
            const double c3 = cn[(3 * w) & nm];
            const double s3 = sn[(3 * w) & nm];
            for (int b0 = 0, d = 2 * L; b0 < n; b0 = 2 * d - L, d = 4 * d)
                for (int base = b0; base < n; base += d) {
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
        }
    }
}
