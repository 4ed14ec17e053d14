// The transforms and the squaring in depth-first order: every block finished while it is in cache.
#include "butterflies.h"

// A block of length L at base b holds a block of L/2 at b and two of L/4 at b + L/2 and
// b + 3L/4; the butterflies of stage L on b need exactly those three finished first (forward)
// and feed them afterwards (inverse). Blocks of one stage touch disjoint slots, so this order
// runs every butterfly of the straightforward transform on the same values.

// w = m n / L stays below n/8, so 3w needs no mask.
static inline void forward_twiddles(double* a, int L, int base)
{
    const int w0 = n / L;
    for (int m = 1; m < L / 8; m++) {
        const int w = m * w0;
        forward_twiddle(a, L, base, m, cn[w], sn[w], cn[3 * w], sn[3 * w]);
    }
}

static inline void inverse_twiddles(double* a, int L, int base)
{
    const int w0 = n / L;
    for (int m = 1; m < L / 8; m++) {
        const int w = m * w0;
        inverse_twiddle(a, L, base, m, cn[w], sn[w], cn[3 * w], sn[3 * w]);
    }
}
// Blocks of up to chunk slots sit in cache: inside one, the stages run one after another over
// its blocks, as in the straightforward transform, whose block sequences they restrict.
static const int chunk = 1 << 11;

// The length-two pass over the pairs of the chunk of L at base; the same in both directions.
static void chunk_pairs(double* a, int L, int base)
{
    for (int b0 = 0, d = 4; b0 < L - 1; b0 = 2 * d - 2, d = 4 * d)
        for (int p = base + b0; p < base + L; p += d) {
            const double u = a[p];
            const double v = a[p + 1];
            a[p] = u + v;
            a[p + 1] = u - v;
        }
}

static void forward_chunk(double* a, int L, int base)
{
    chunk_pairs(a, L, base);
    for (int s = 4; s <= L; s = 2 * s)
        for (int b0 = 0, d = 2 * s; b0 < L; b0 = 2 * d - s, d = 4 * d)
            for (int at = base + b0; at < base + L; at += d) {
                forward_quarter(a, s, at);
                forward_twiddles(a, s, at);
            }
}

// The scaling by r = 1/n follows the last butterfly of each slot, inside its chunk.
static void inverse_chunk(double* a, int L, int base, double r)
{
    for (int s = L; s >= 4; s = s / 2)
        for (int b0 = 0, d = 2 * s; b0 < L - 1; b0 = 2 * d - s, d = 4 * d)
            for (int at = base + b0; at < base + L; at += d) {
                inverse_quarter(a, s, at);
                inverse_twiddles(a, s, at);
            }
    chunk_pairs(a, L, base);
    for (int i = base; i < base + L; i++)
        a[i] = a[i] * r;
}

static void forward_block(double* a, int L, int base)
{
    if (L <= chunk) {
        forward_chunk(a, L, base);
        return;
    }
    forward_block(a, L / 2, base);
    forward_block(a, L / 4, base + L / 2);
    forward_block(a, L / 4, base + 3 * (L / 4));
    forward_quarter(a, L, base);
    forward_twiddles(a, L, base);
}

static void inverse_block(double* a, int L, int base, double r)
{
    if (L <= chunk) {
        inverse_chunk(a, L, base, r);
        return;
    }
    inverse_quarter(a, L, base);
    inverse_twiddles(a, L, base);
    inverse_block(a, L / 2, base, r);
    inverse_block(a, L / 4, base + L / 2, r);
    inverse_block(a, L / 4, base + 3 * (L / 4), r);
}

void fft_real_to_hermitian_depth_first(double* a)
{
    forward_block(a, n, 0);
}

void fftinv_hermitian_to_real_depth_first(double* a)
{
    inverse_block(a, n, 0, 1.0 / double(n));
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
void squareg_depth_first(double* a)
{
    const double r = 1.0 / double(n);
    const int n4 = n / 4;
    const int n8 = n / 8;
    forward_block(a, n / 2, 0);
    forward_block(a, n4, n / 2);
    forward_block(a, n4, 3 * n4);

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

    inverse_block(a, n / 2, 0, r);
    inverse_block(a, n4, n / 2, r);
    inverse_block(a, n4, 3 * n4, r);
}
