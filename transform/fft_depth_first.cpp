// The transforms and the squaring in depth-first order: every block finished while it is in cache.
#include "butterflies.h"
#include "tarvic.h"
#include "vector_kernels.h"

// The twiddle butterflies m0 .. m1 - 1; w = m n / L stays below n/8, so 3w needs no mask.
static inline void forward_twiddles(double* a, int L, int m0, int m1)
{
    const int w0 = n / L;
    for (int m = m0; m < m1; m++) {
        const int w = m * w0;
        forward_twiddle(a, L, 0, m, cn[w], sn[w], cn[3 * w], sn[3 * w]);
    }
}

static inline void inverse_twiddles(double* a, int L, int m0, int m1)
{
    const int w0 = n / L;
    for (int m = m0; m < m1; m++) {
        const int w = m * w0;
        inverse_twiddle(a, L, 0, m, cn[w], sn[w], cn[3 * w], sn[3 * w]);
    }
}

namespace {

// The kernels of depth_first_order.h on single doubles: the leaves are the length-two pass.
struct scalar_kernels {
    // Blocks of up to chunk slots sit in cache.
    static const int chunk = scalar_chunk;
    static const int leaf = 2;
    static void leaves(double* a, int L, bool forward);
    static void forward_stage(double* a, int L);
    static void inverse_stage(double* a, int L);
    static void square_top(double* a);
    static void forward_part(double* a, int L, int u0, int u1);
    static void inverse_part(double* a, int L, int u0, int u1);
    static void square_part(double* a, int u0, int u1);
};

// The twiddle butterflies of units u0 .. u1 - 1: m from 8 u0 + 1 to 8 u1, below L / 8, which the
// quarter butterfly of unit 0 runs.
inline int first_m(int u0) { return 8 * u0 + 1; }
inline int end_m(int L, int u1) { return 8 * u1 + 1 < L / 8 ? 8 * u1 + 1 : L / 8; }

}  // namespace

// The length-two pass over the pairs of the block of L at a; the same in both directions.
// The scaling by r = 1/n follows it, the last butterfly of each slot.
void scalar_kernels::leaves(double* a, int L, bool forward)
{
    for (int b0 = 0, d = 4; b0 < L - 1; b0 = 2 * d - 2, d = 4 * d)
        for (int p = b0; p < L; p += d) {
            const double u = a[p];
            const double v = a[p + 1];
            a[p] = u + v;
            a[p + 1] = u - v;
        }
    if (forward)
        return;
    const double r = 1.0 / double(n);
    for (int i = 0; i < L; i++)
        a[i] = a[i] * r;
}

void scalar_kernels::forward_stage(double* a, int L)
{
    forward_quarter(a, L, 0);
    forward_twiddles(a, L, 1, L / 8);
}

void scalar_kernels::forward_part(double* a, int L, int u0, int u1)
{
    if (u0 == 0)
        forward_quarter(a, L, 0);
    forward_twiddles(a, L, first_m(u0), end_m(L, u1));
}

void scalar_kernels::inverse_stage(double* a, int L)
{
    inverse_quarter(a, L, 0);
    inverse_twiddles(a, L, 1, L / 8);
}

void scalar_kernels::inverse_part(double* a, int L, int u0, int u1)
{
    if (u0 == 0)
        inverse_quarter(a, L, 0);
    inverse_twiddles(a, L, first_m(u0), end_m(L, u1));
}

void scalar_kernels::square_top(double* a)
{
    square_quarter(a, n);
    square_twiddles(a, n, 1, n / 8);
}

void scalar_kernels::square_part(double* a, int u0, int u1)
{
    if (u0 == 0)
        square_quarter(a, n);
    square_twiddles(a, n, first_m(u0), end_m(n, u1));
}

#include "column_order.h"

void fft_real_to_hermitian_depth_first(double* a)
{
    forward_block<scalar_kernels>(a, n);
}

void fftinv_hermitian_to_real_depth_first(double* a)
{
    inverse_block<scalar_kernels>(a, n);
}

void squareg_depth_first(double* a)
{
    square_on_workers<scalar_kernels>(a);
}

void forward_ranges_depth_first(double* a, int begin, int end)
{
    forward_ranges<scalar_kernels>(a, column_period(), begin, end);
}

void inverse_ranges_depth_first(double* a, int begin, int end)
{
    inverse_ranges<scalar_kernels>(a, column_period(), begin, end);
}

void column_pass_depth_first(double* a, column_kind kind, int begin, int end, double* buffer)
{
    run_column_tiles<double>(a, kind, column_period(), begin, end, buffer);
}
