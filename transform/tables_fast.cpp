// Contiguous copies of the twiddle factors for the vector transforms and the column pass, and its buffer.
#include <cstdlib>

#include "common.h"
#include "tarvic.h"
#include "transform.h"
#include "vector_kernels.h"

double* twiddle_runs;
double* column_buffer;

// From column_least_n on, the stages from 4P up are read by the column pass: there their runs
// hold, for each unit of eight columns, the factors in the order it takes them (column_factors
// of column_order.h). Stage L holds P/16 - 1 units of 2L/8P kinds (1 at L = 4P) of 32, at most
// L/2 doubles.
static void lay_out_column_factors()
{
    const int P = column_period();
    for (int L = 4 * P; L <= n; L = 2 * L) {
        const int rounds = L / (8 * P);
        double* t = twiddle_runs + (L / 2 - 16);
        for (int u = 0; u < P / 16 - 1; u++) {
            const auto lanes = [&](int first_m) {
                for (int lane = 0; lane < 8; lane++) {
                    const int w = (first_m + lane) * (n / L);
                    t[lane] = cn[w];
                    t[8 + lane] = sn[w];
                    t[16 + lane] = cn[3 * w];
                    t[24 + lane] = sn[3 * w];
                }
                t += 32;
            };
            for (int k = 0; k < (rounds > 0 ? rounds : 1); k++)
                lanes(k * P + 8 * u + 1);
            for (int k = 1; k <= rounds; k++)
                lanes(k * P - 8 * u - 8);
        }
    }
}

// Slots 0 to 3 hold c1, s1, c3, s3 of stage 16 (m = 1), slots 4 to 15 those of stage 32
// (m = 1, 2, 3). Stage L >= 64 starts at L/2 - 16 and holds L/64 groups of 32: for
// m = 8g + 1 ... 8g + 8, eight c1, eight s1, eight c3, eight s3; vectors of four take each
// half of a group in turn. Its last m is L/8, a lane the kernels compute and throw away.
// In all n - 16 doubles; from column_least_n on, the stages from 4P up as above.
void init_fft_fast()
{
    twiddle_runs = nullptr;
    column_buffer = nullptr;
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
    if (n < column_least_n)
        return;
    lay_out_column_factors();
    const size_t slots = size_t(column_buffer_slots());
    column_buffer = static_cast<double*>(allocate(slots, sizeof(double), "the buffer of the column pass"));
}
