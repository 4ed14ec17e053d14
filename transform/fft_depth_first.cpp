// The transforms and the squaring in depth-first order: every block finished while it is in cache.
#include "butterflies.h"

// w = m n / L stays below n/8, so 3w needs no mask.
static inline void forward_twiddles(double* a, int L)
{
    const int w0 = n / L;
    for (int m = 1; m < L / 8; m++) {
        const int w = m * w0;
        forward_twiddle(a, L, 0, m, cn[w], sn[w], cn[3 * w], sn[3 * w]);
    }
}

static inline void inverse_twiddles(double* a, int L)
{
    const int w0 = n / L;
    for (int m = 1; m < L / 8; m++) {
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
};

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
    forward_twiddles(a, L);
}

void scalar_kernels::inverse_stage(double* a, int L)
{
    inverse_quarter(a, L, 0);
    inverse_twiddles(a, L);
}

// Frequency k < n/2: real part in slot k, imaginary part in slot n - k.
static void square_frequency(double* a, int k)
{
    const double re = a[k];
    const double im = a[n - k];
    a[n - k] = im * (2.0 * re);
    a[k] = (re + im) * (re - im);
}

// Each butterfly of the last stage holds whole frequencies (k with n - k), so the last forward
// stage, the squaring and the first inverse stage run butterfly by butterfly.
void scalar_kernels::square_top(double* a)
{
    const int n4 = n / 4;
    const int n8 = n / 8;
    forward_quarter(a, n, 0);
    a[0] = a[0] * a[0];
    a[n / 2] = a[n / 2] * a[n / 2];
    square_frequency(a, n4);
    if (n8 != 0) {
        square_frequency(a, n8);
        square_frequency(a, 3 * n8);
    }
    inverse_quarter(a, n, 0);
    for (int m = 1; m < n8; m++) {
        forward_twiddle(a, n, 0, m, cn[m], sn[m], cn[3 * m], sn[3 * m]);
        square_frequency(a, m);
        square_frequency(a, n4 + m);
        square_frequency(a, n4 - m);
        square_frequency(a, 2 * n4 - m);
        inverse_twiddle(a, n, 0, m, cn[m], sn[m], cn[3 * m], sn[3 * m]);
    }
}

#include "depth_first_order.h"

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
    square_in_order<scalar_kernels>(a);
}
