// The vector transforms, called only by the dispatchers of square_fast.cpp.
#pragma once

// The depth-first order on vectors of four doubles; needs n >= vector_transform_least_n.
void fft_real_to_hermitian_avx2(double* a);
void fftinv_hermitian_to_real_avx2(double* a);
void squareg_avx2(double* a);
// The same on vectors of eight doubles.
void fft_real_to_hermitian_avx512(double* a);
void fftinv_hermitian_to_real_avx512(double* a);
void squareg_avx512(double* a);
