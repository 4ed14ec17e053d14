// The vector halves of the fast modular squaring, called only by its dispatchers, and where each
// stage leaves the scalar code (any path runs the reference where none applies):
//   stage                     scalar          AVX2                AVX-512 (F and VL)
//   weighted load, read-back  n >= 64 tiles   n >= 64 tiles       (AVX2 kernels)
//   carry release             n >= 8          n >= 256, 4 lanes   n >= 256, 8 lanes
// with the bounds of modsquare.h on every carry release but the reference. The load's tiles widen
// from 8 to 64 at n = 2^19, the read-back's at 2^21 on one worker and at 2^17 on several, and
// from n = 2^20 on one worker and 2^19 on several the vector load stores past the caches. The
// vector release weights the outputs itself, as it loads them.
#pragma once


const int tiled_least_n = 64;
const int wide_load_least_n = 1 << 19;
const int wide_read_back_least_n = 1 << 21;
const int wide_shared_read_back_least_n = 1 << 17;
const int streamed_load_least_n = 1 << 20;
const int streamed_shared_load_least_n = 1 << 19;
const int vector_release_least_n = 256;

// The AVX2 load and read-back of the tiles begin .. end - 1 of side 64 (wide) or 8, for
// n >= tiled_least_n.
void weighted_load_avx2(const double* x, bool wide, int begin, int end);
double read_back_avx2(double* x, bool wide, int begin, int end);
// The read-back's move alone, unweighted, with the largest magnitude moved.
double move_back_avx2(double* x, bool wide, int begin, int end);
// Does addsignal and patch on the outputs weighted, leaving every digit within its limit; needs
// n >= vector_release_least_n, low >= fast_release_least_low, x as move_back_avx2 left it from
// outputs (the convolution outputs in bit-reversed order, as in scrambled), and most, at least
// the largest magnitude of x weighted, below fast_release_bound.
double release_normalise_avx2(double* x, const double* outputs, double most);
// The same on AVX-512 vectors of eight doubles, eight segments at once.
double release_normalise_avx512(double* x, const double* outputs, double most);
