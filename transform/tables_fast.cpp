// Contiguous copies of the twiddle factors for the AVX2 transforms.
#include <cstdlib>

#include "tarvic.h"

double* twiddle_runs;

// Slots 0 to 3 hold c1, s1, c3, s3 of stage 16 (m = 1), slots 4 to 15 those of stage 32
// (m = 1, 2, 3). Stage L >= 64 starts at L/2 - 16 and holds L/64 groups of 32: for
// m = 8g + 1 ... 8g + 8, eight c1, eight s1, eight c3, eight s3; vectors of four take each
// half of a group in turn. Its last m is L/8, a lane the kernels compute and throw away.
// In all n - 16 doubles.
void init_fft_fast()
{
    twiddle_runs = nullptr;
    if (n < vector_transform_least_n)
        return;
    twiddle_runs = static_cast<double*>(allocate(size_t(n - 16), sizeof(double), "the twiddle runs"));
    ask_for_large_pages(twiddle_runs, size_t(n - 16) * sizeof(double));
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
            double* g = t + 32 * ((m - 1) / 8) + (m - 1) % 8;
            g[0] = cn[w];
            g[8] = sn[w];
            g[16] = cn[3 * w];
            g[24] = sn[3 * w];
        }
    }
}
