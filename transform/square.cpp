// Squaring of a packed Hermitian spectrum, and the cyclic self-convolution built on it.
#include "tarvic.h"

void square_hermitian(double* a)
{
    const int half = n / 2;
    a[0] = a[0] * a[0];
    a[half] = a[half] * a[half];
    for (int k = 1; k < half; k++) {
        const double re = a[k];
        const double im = a[n - k];
        a[n - k] = im * (2.0 * re);
        a[k] = (re + im) * (re - im);
    }
}

void squareg(double* a)
{
    fft_real_to_hermitian(a);
    square_hermitian(a);
    fftinv_hermitian_to_real(a);
}
