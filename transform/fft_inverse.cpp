// Inverse of the forward transform: packed Hermitian spectrum to a bit-reversed real signal, scaled by 1/n.
#include "tarvic.h"

static const double gminus = -0x1.6a09e667f3bcdp+0;  // -sqrt(2)
static const double gplus = 0x1.6a09e667f3bcdp+0;    // sqrt(2)

void fftinv_hermitian_to_real(double* a)
{
    for (int L = n; L >= 4; L = L / 2) {
        const int L4 = L / 4;
        const int L8 = L / 8;

        for (int b0 = 0, d = 2 * L; b0 < n - 1; b0 = 2 * d - L, d = 4 * d)
            for (int base = b0; base < n; base += d) {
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
            for (int b0 = 0, d = 2 * L; b0 < n - 1; b0 = 2 * d - L, d = 4 * d)
                for (int base = b0; base < n; base += d) {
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
        }
    }

    length_two_pass(a);

    const double r = 1.0 / double(n);
    for (int i = 0; i < n; i++)
        a[i] = a[i] * r;
}
