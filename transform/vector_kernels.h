// The kernels of the fast transforms, called only by the dispatchers of square_fast.cpp (and the
// column order by its own header), and the sizes of the blocks they run.
#pragma once


// The depth-first transforms run blocks of up to a chunk stage by stage, in the first-level
// cache, and recurse above; the column pass runs the stages above n/32 on tiles of
// column_tile_units units of eight columns.
const int scalar_chunk = 1 << 11;
const int vector_chunk = 1 << 12;
const int column_tile_units = 16;
// From n = 2^20 (2^19 on several workers) the load leaves scrambled in memory, where the leaves,
// walking a chunk's blocks out of order, would meet its lines one miss at a time: the chunk is
// asked for in order first. The squaring took 0.93 to 0.95 of its time at 2^20 to 2^24 on one
// worker (AVX-512 and AVX2), 0.94 to 0.98 on two and eight; the scalar path, one worker at 2^19
// and the sizes below were even.
const int prefetched_chunk_least_n = 1 << 19;

// The same butterflies as the reference, block by block, each block finished while it is in cache.
void fft_real_to_hermitian_depth_first(double* a);
void fftinv_hermitian_to_real_depth_first(double* a);
void squareg_depth_first(double* a);
// The depth-first order on vectors of four doubles; needs n >= vector_transform_least_n.
void fft_real_to_hermitian_avx2(double* a);
void fftinv_hermitian_to_real_avx2(double* a);
void squareg_avx2(double* a);
// The same on vectors of eight doubles.
void fft_real_to_hermitian_avx512(double* a);
void fftinv_hermitian_to_real_avx512(double* a);
void squareg_avx512(double* a);
// The period P of the column order (column_order.h), and its sweeps: the ranges of 2P
// begin .. end - 1 of the range_count(), forward and inverse, and the tiles begin .. end - 1 of
// the column_tiles() of the column pass, on vectors of four and of eight doubles and on single
// doubles.
enum column_kind { column_forward_sweep, column_inverse_sweep, column_square_sweep };
int column_period();
int range_count();
int column_tiles();
void forward_ranges_avx2(double* a, int begin, int end);
void inverse_ranges_avx2(double* a, int begin, int end);
void column_pass_avx2(double* a, column_kind kind, int begin, int end, double* buffer);
void forward_ranges_avx512(double* a, int begin, int end);
void inverse_ranges_avx512(double* a, int begin, int end);
void column_pass_avx512(double* a, column_kind kind, int begin, int end, double* buffer);
void forward_ranges_depth_first(double* a, int begin, int end);
void inverse_ranges_depth_first(double* a, int begin, int end);
void column_pass_depth_first(double* a, column_kind kind, int begin, int end, double* buffer);
