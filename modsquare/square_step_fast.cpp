// One squaring modulo 2^q - 1 on the fast path: the same digits and error as tarvic_square.
#include "tarvic.h"

double tarvic_square_fast(double* x)
{
    weighted_load_fast(x);
    squareg_fast(scrambled);
    read_back_fast(x);
    const double err = addsignal_fast(x);
    // The normalisation knows when every digit ends within its limit; otherwise the check
    // finds the first that does not.
    if (!patch_fast(x))
        check_balanced(x);
    return err;
}
