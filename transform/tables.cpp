// Cosine and sine tables, the bit-reversal permutation and the scratch array.
#include <cmath>
#include <cstdlib>

#include <sys/mman.h>

#include "tarvic.h"

double* cn;
double* sn;
int* permute;
double* scrambled;

// On a 64-byte boundary, so that the vectors of eight slots the transforms read and write
// are whole cache lines; from 2 MiB on, on 2 MiB pages, so that the strided and scattered
// passes over the array find its pages in the few TLB entries. Where no such block is to
// be had, any block does: only slower.
void* allocate_lines(size_t count, size_t size, const char* what)
{
    const size_t page = size_t(1) << 21;
    const size_t bytes = count * size;
    const size_t boundary = bytes >= page ? page : 64;
    void* block = aligned_alloc(boundary, (bytes + boundary - 1) / boundary * boundary);
    if (block == nullptr)
        return allocate(count, size, what);
    if (boundary == page)
        madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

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
    scrambled = static_cast<double*>(allocate_lines(size_t(n), sizeof(double), "the scratch array"));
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
