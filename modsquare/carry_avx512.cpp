// The carry release and normalisation on AVX-512 vectors of eight doubles, eight segments at once.
#include "lanes_avx512.h"
#include "carry_lanes.h"
#include "vector_kernels.h"

double release_normalise_avx512(double* x, const double* outputs, double most)
{
    return carry_lanes<lanes_avx512>::release_normalise(x, outputs, most);
}
