// Digit layout of a residue modulo 2^q - 1 and the weights of the discrete weighted transform.
#include <cmath>

#include "common.h"
#include "modsquare.h"
#include "tarvic.h"

int b, c;
double low, high, lowinv, highinv;
double* two_to_phi;
double* two_to_minusphi;

void init_tarvic(int q)
{
    const double ln2 = log(2.0);
    two_to_phi = static_cast<double*>(allocate(size_t(n), sizeof(double), "the digit weights"));
    two_to_minusphi = static_cast<double*>(allocate(size_t(n), sizeof(double), "the inverse digit weights"));
    ask_for_large_pages(two_to_phi, size_t(n) * sizeof(double));
    ask_for_large_pages(two_to_minusphi, size_t(n) * sizeof(double));
    const double bits = floor(double(q) / double(n));
    low = double(int(exp(bits * ln2) + 0.5));
    high = low + low;
    lowinv = 1.0 / low;
    highinv = 1.0 / high;
    b = q & nm;
    c = n - b;
    // When n divides q every digit holds q/n bits with weight 1: the large base of
    // digit 0 would make the sizes add up to q + 1, and the wrap-around would then
    // stand for 2^(q+1) instead of 1.
    if (b == 0) {
        high = low;
        highinv = lowinv;
    }

    two_to_phi[0] = 1.0;
    two_to_minusphi[0] = 1.0;
    int rho = 0;
    for (int j = 1; j < n; j++) {
        rho = next_class(rho);
        two_to_phi[j] = b == 0 ? 1.0 : exp((double(n - rho) * ln2) / double(n));
        two_to_minusphi[j] = 1.0 / two_to_phi[j];
    }
}
