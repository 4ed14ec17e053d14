// Inverse of the forward transform: packed Hermitian spectrum to a bit-reversed real signal, scaled by 1/n.
#include "butterflies.h"
#include "tarvic.h"

// Undoes the forward stages in reverse, from L = n down to 4, then the length-two pass, all in
// place; cn and sn must be filled first.
void fftinv_hermitian_to_real(double* a)
{
    for (int L = n; L >= 4; L = L / 2) {
        // With n = 32 and L = 4, the bases are 0, 8, 16, 24, then 12.
        for (int b0 = 0, d = 2 * L; b0 < n - 1; b0 = 2 * d - L, d = 4 * d)
            for (int base = b0; base < n; base += d)
                inverse_quarter(a, L, base);

        const int w0 = n / L;
        int w = 0;
        // Empty for L = 4 and 8, where the quarter butterfly does everything.
        for (int m = 1; m < L / 8; m++) {
            w = (w + w0) & nm;
            const double c1 = cn[w];
            const double s1 = sn[w];
            const double c3 = cn[(3 * w) & nm];
            const double s3 = sn[(3 * w) & nm];
            for (int b0 = 0, d = 2 * L; b0 < n - 1; b0 = 2 * d - L, d = 4 * d)
                for (int base = b0; base < n; base += d)
                    inverse_twiddle(a, L, base, m, c1, s1, c3, s3);
        }
    }

    length_two_pass(a);

    const double r = 1.0 / double(n);
    for (int i = 0; i < n; i++)
        a[i] = a[i] * r;
}
