// One squaring modulo 2^q - 1 on the fast path: the same digits and error as tarvic_square.
#include "tarvic.h"

double tarvic_square_fast(double* x)
{
    for (int i = 0; i < n; i++) {
        const int p = permute[i];
        scrambled[i] = x[p] * two_to_phi[p];
    }
    squareg_fast(scrambled);
    for (int i = 0; i < n; i++)
        x[i] = scrambled[permute[i]] * two_to_minusphi[i];
    const double err = addsignal(x);
    patch(x);
    check_balanced(x);
    return err;
}
