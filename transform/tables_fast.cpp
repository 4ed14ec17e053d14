// Contiguous copies of the twiddle factors for the AVX2 transforms.
#include <cstdlib>

#include "tarvic.h"

double* twiddle_runs;

// Slots 0 to 3 hold c1, s1, c3, s3 of stage 16 (m = 1), slots 4 to 15 those of stage 32
// (m = 1, 2, 3). Stage L >= 64 starts at L/2 - 16 and holds L/32 groups of 16: for
// m = 4g + 1 ... 4g + 4, four c1, four s1, four c3, four s3. Its last m is L/8, a lane the
// kernel computes and throws away. In all n - 16 doubles.
void init_fft_fast()
{
    twiddle_runs = nullptr;
    if (n < 64)
        return;
    twiddle_runs = static_cast<double*>(allocate(size_t(n - 16), sizeof(double), "the twiddle runs"));
    for (int k = 0; k < 4; k++) {
        const int L = k == 0 ? 16 : 32;
        const int m = k == 0 ? 1 : k;
        const int w = m * (n / L);
        twiddle_runs[4 * k] = cn[w];
        twiddle_runs[4 * k + 1] = sn[w];
        twiddle_runs[4 * k + 2] = cn[3 * w];
        twiddle_runs[4 * k + 3] = sn[3 * w];
    }
    for (int L = 64; L <= n; L = 2 * L) {
        double* t = twiddle_runs + (L / 2 - 16);
        for (int m = 1; m <= L / 8; m++) {
            const int w = m * (n / L);
            double* g = t + 16 * ((m - 1) / 4) + (m - 1) % 4;
            g[0] = cn[w];
            g[4] = sn[w];
            g[8] = cn[3 * w];
            g[12] = sn[3 * w];
        }
    }
}
