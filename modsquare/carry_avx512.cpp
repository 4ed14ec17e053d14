// The same carry release and normalisation built with AVX-512VL, whose 32 vector registers
// hold the state of the four segments and the constants with fewer spills.
// GCC 12's AVX-512 intrinsics fill their unused pass-through operand from a self-initialised
// variable, which its own -Wuninitialized then reports at every call.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop

#include "carry_lanes.h"
#include "vector_kernels.h"

double release_normalise_avx512(double* x, const double* outputs, double largest)
{
    return release_normalise_lanes(x, outputs, largest);
}
