// The cyclic self-convolution on the fast path: the same bits as squareg.
#include "tarvic.h"

bool avx2 = __builtin_cpu_supports("avx2");

void squareg_fast(double* a)
{
    squareg(a);
}
