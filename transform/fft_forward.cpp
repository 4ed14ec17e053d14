// Split-radix transform of a bit-reversed real signal into its packed Hermitian spectrum.
#include "butterflies.h"
#include "tarvic.h"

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
        // The blocks of stage L start at the multiples of 2L, then at 3L + 8Li, 15L + 32Li, ...
        for (int b0 = 0, d = 2 * L; b0 < n; b0 = 2 * d - L, d = 4 * d)
            for (int base = b0; base < n; base += d)
                forward_quarter(a, L, base);

        const int w0 = n / L;
        int w = 0;
        for (int m = 1; m < L / 8; m++) {
            w = (w + w0) & nm;
            const double c1 = cn[w];
            const double s1 = sn[w];
            const double c3 = cn[(3 * w) & nm];
            const double s3 = sn[(3 * w) & nm];
            for (int b0 = 0, d = 2 * L; b0 < n; b0 = 2 * d - L, d = 4 * d)
                for (int base = b0; base < n; base += d)
                    forward_twiddle(a, L, base, m, c1, s1, c3, s3);
        }
    }
}
