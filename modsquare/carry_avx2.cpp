// The AVX2 carry release and normalisation, four segments at once.
#include "tarvic.h"  // first: the lane operations must build after the module state as before it
#include "lanes_avx2.h"
#include "carry_lanes.h"
#include "vector_kernels.h"

double release_normalise_avx2(double* x, const double* outputs, double most)
{
    return carry_lanes<lanes_avx2>::release_normalise(x, outputs, most);
}
