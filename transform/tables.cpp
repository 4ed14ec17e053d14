// Cosine and sine tables, the bit-reversal permutation and the scratch array.
#include <cmath>

#include "common.h"
#include "tarvic.h"

double* cn;
double* sn;
int* permute;
double* scrambled;

void init_fft()
{
    // Every entry is its own library call on its own angle: no symmetry, no exact values.
    const double step = 6.283185307179586 / double(n);
    cn = static_cast<double*>(allocate(size_t(n), sizeof(double), "the cosine table"));
    sn = static_cast<double*>(allocate(size_t(n), sizeof(double), "the sine table"));
    for (int k = 0; k < n; k++) {
        const double theta = step * double(k);
        cn[k] = cos(theta);
        sn[k] = sin(theta);
    }
    permute = static_cast<int*>(allocate(size_t(n), sizeof(int), "the bit-reversal permutation"));
    scrambled = static_cast<double*>(allocate(size_t(n), sizeof(double), "the scratch array"));
    ask_for_large_pages(scrambled, size_t(n) * sizeof(double));
    init_scramble_real();
}

void init_scramble_real()
{
    const int half = n / 2;
    for (int i = 0; i < n; i++)
        permute[i] = i;
    // j runs as the bit reversal of i; index nm is its own reversal and gets no pass,
    // which also keeps the reversed increment from running past zero.
    int j = 0;
    for (int i = 0; i < nm; i++) {
        if (i < j) {
            const int t = permute[i];
            permute[i] = permute[j];
            permute[j] = t;
        }
        int k = half;
        while (k <= j) {
            j = j - k;
            k = k >> 1;
        }
        j = j + k;
    }
}
