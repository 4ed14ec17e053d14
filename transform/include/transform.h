// What the transforms add to the procedures of tarvic.h: the fast path, bit-identical to them, on
// the vector path that avx2 and avx512 select.
#pragma once

// The fast transforms and square leave the scalar code from n = vector_transform_least_n, on
// AVX2 or AVX-512 (F and VL); the scalar path runs them depth-first. From column_least_n on,
// every path runs them in the column order of transform/column_order.h: the blocks of up to 2P
// slots one range of 2P at a time, and every stage above them in one sweep over the array, tile
// by tile in a buffer of column_buffer_slots() doubles.
const int vector_transform_least_n = 64;
const int column_least_n = 1 << 21;

// Per-stage copies of cn and sn for the vector paths, and the buffer of the column sweep, built
// once by init_fft_fast after init_fft; null where n does not need them.
extern double* twiddle_runs;
extern double* column_buffer;
void init_fft_fast();
void fft_real_to_hermitian_fast(double* a);
void fftinv_hermitian_to_real_fast(double* a);
void squareg_fast(double* a);
// squareg_columns runs the squaring in the column order on up to `buffers` workers, worker w in
// the buffer at buffer + w column_buffer_slots(); squareg_fast runs it on one, in column_buffer;
// tarvic_square_fast in x, which holds nothing between the load and the read-back.
int column_buffer_slots();
void squareg_columns(double* a, double* buffer, int buffers);
