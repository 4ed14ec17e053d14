// The vector halves of the fast modular squaring, called only by its dispatchers.
#pragma once

// The AVX2 load and read-back of the tiles begin .. end - 1 of side 64 (wide) or 8, for
// n >= tiled_least_n.
void weighted_load_avx2(const double* x, bool wide, int begin, int end);
double read_back_avx2(double* x, bool wide, int begin, int end);
// Does addsignal and patch, leaving every digit within its limit; needs
// n >= vector_release_least_n, low >= fast_release_least_low, x as the read-back left it from
// outputs (the convolution outputs in bit-reversed order, as in scrambled) and largest (the
// largest magnitude of x) below fast_release_bound.
double release_normalise_avx2(double* x, const double* outputs, double largest);
// The same on AVX-512 vectors of eight doubles, eight segments at once.
double release_normalise_avx512(double* x, const double* outputs, double largest);
