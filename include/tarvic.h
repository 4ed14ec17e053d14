// Module-level state of a test of 2^q - 1 and the declarations of every procedure.
#pragma once

#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>

static_assert(sizeof(int) == 4, "signal lengths, indices and carries are signed 32-bit integers");

// Signal length, a power of two from 4 to 2^26, and its index mask n - 1.
extern int n, nm;

// Transform tables, built once by init_fft.
extern double* cn;         // cn[k] = cos(2 pi k / n)
extern double* sn;         // sn[k] = sin(2 pi k / n)
extern int* permute;       // bit reversal over log2(n) bits
extern double* scrambled;  // scratch array of every squaring

// Digit layout, built once by init_tarvic.
extern int b, c;  // b = q mod n, c = n - b
extern double low, high, lowinv, highinv;
extern double* two_to_phi;
extern double* two_to_minusphi;

// Whole seconds and microseconds within that second.
struct clock_reading {
    uint32_t seconds;
    uint32_t microseconds;
};

// The digit-size rule, the one text of it: digit 0 is large, the last digit is small, any other
// digit j is large exactly when its class index k = (j * b) mod n is at least c = n - b. With
// the layout's numbers as arguments (last = nm, least_large = c) for the driver, which sizes
// digits before init_tarvic has set b and c; the vector carry release takes k >= c as the sign
// of k - c. All static: the files built with -mavx2 or -mavx512f use them too, and a copy of
// theirs must not be what the linker hands the rest.
static inline bool digit_is_large_in(int j, int k, int last, int least_large)
{
    return j == 0 || (j != last && k >= least_large);
}
static inline bool digit_is_large(int j, int k) { return digit_is_large_in(j, k, nm, c); }

// The class index (j * b) mod n of digit j, 0 <= j < n, with j * b in 64 bits: at n = 2^26 it
// passes 2^32.
static inline int class_index(int j) { return int((int64_t(j) * b) & nm); }

// Class index of the next digit: (k + b) mod n, for 0 <= k < n.
static inline int next_class(int k) { return k + b >= n ? k + b - n : k + b; }

// The procedures of the program that every layer may name: the clock of the squaring loop (0, or
// -1 with the reading left as it was where the clock cannot be read) and the usage on the error
// stream. The rest of the program's declarations are in driver/include/driver.h.
int timer(clock_reading* reading);
void showusage();

// Common to every layer: the signal length, blocks, the failed check, the vector path.
void choose_signal_length(int q);
// Every report that common writes on the error stream (out of memory, threads not started, a
// failed check) calls error_report_starts first, which calls error_stream_prelude where it is
// set: the driver sets it while it has a line drawn over itself there, which the report then
// erases. Null, the default, for nothing.
extern void (*error_stream_prelude)();
void error_report_starts();
// A failed check ends the program with a report that names it by its condition and by a line
// number. The numbers are output text, the same in every version, not lines of this source.
const int error_check_report_line = 626;    // err<0.5, after a squaring
const int balance_check_report_line = 552;  // (*ptrx<=limit)&&(*ptrx>=-limit), the balance check
[[noreturn]] void fail_assertion(const char* condition, int report_line);
void* allocate(size_t count, size_t size, const char* what);
// The bytes asked for in the blocks from allocate that are not yet released.
extern size_t allocated_bytes;
// Frees a block from allocate; nothing for a null pointer.
void release_block(void* block);
// Asks for 2 MiB pages over the block from allocate, before its first use.
void ask_for_large_pages(void* block, size_t bytes);

// The vector path of the fast squaring, the best the processor has unless a slower one is asked
// for. The dispatchers test avx2 and avx512 (avx512 only along with avx2); use_vector_path sets
// both from a path, clamped to what the processor has, and returns the path it set.
enum vector_path { path_scalar, path_avx2, path_avx512 };
extern const vector_path best_path;
extern const char* const vector_path_names[3];
extern bool avx2;
extern bool avx512;
vector_path use_vector_path(vector_path wanted);
vector_path current_vector_path();

// Where each stage leaves the scalar code (any path runs the reference where none applies):
//   stage                     scalar          AVX2                AVX-512 (F and VL)
//   transforms, square        depth-first     n >= 64             n >= 64
//   weighted load, read-back  n >= 64 tiles   n >= 64 tiles       (AVX2 kernels)
//   carry release             n >= 8          n >= 256, 4 lanes   n >= 256, 8 lanes
// Every carry release but the reference also needs low >= 256 and read-back magnitudes below
// 2^51; the load's tiles widen from 8 to 64 at n = 2^17, the read-back's at 2^20, and from
// n = 2^20 the vector load stores past the caches. The depth-first transforms run blocks of up
// to a chunk stage by stage, in the first-level cache, and recurse above; from column_least_n on
// every path runs the stages above n/32 in the column pass, tiles of column_tile_units units of
// eight columns.
const int vector_transform_least_n = 64;
const int tiled_least_n = 64;
const int wide_load_least_n = 1 << 17;
const int wide_read_back_least_n = 1 << 20;
const int streamed_load_least_n = 1 << 20;
const int fast_release_least_n = 8;
const int vector_release_least_n = 256;
const double fast_release_least_low = 256.0;
const double fast_release_bound = 0x1p51;
const int scalar_chunk = 1 << 11;
const int column_least_n = 1 << 21;
const int column_tile_units = 16;
const int vector_chunk = 1 << 12;

// The worker threads of the squarings: the calling thread and worker_count - 1 others, asleep
// between the parts of a squaring. use_threads(count) stops the pool and starts one of count
// workers (clamped to 1 .. most_threads; fewer where the system starts fewer, with a line on the
// error stream) and returns worker_count; use_threads(1) stops every thread. Every count gives
// the same bits: each pass is split by a fixed partition of its indices.
extern int worker_count;
const int most_threads = 1024;
int use_threads(int count);
// The processors this process may run on.
int cores_available();
// Each stage keeps one worker per so many slots (from n = 2 * least on, the pass runs on two or
// more), the same for every stage: a worker left out of one stage of a squaring would fall
// asleep before the next, and its wake-up cost more than the stage saved. Below 2^14 slots a
// worker's part of a stage is a few microseconds, which the hand-over to it would eat up.
const int parallel_load_least = 1 << 14;
const int parallel_transform_least = 1 << 14;
const int parallel_release_least = 1 << 14;

// Transform engine.
void init_fft();
void init_scramble_real();
void length_two_pass(double* a);
void fft_real_to_hermitian(double* a);
void fftinv_hermitian_to_real(double* a);
void square_hermitian(double* a);
void squareg(double* a);

// Fast path, bit-identical to the procedures above, on the vector path that avx2 and avx512 select.
// Per-stage copies of cn and sn for the vector paths, built once by init_fft_fast after init_fft.
extern double* twiddle_runs;
void init_fft_fast();
void fft_real_to_hermitian_fast(double* a);
void fftinv_hermitian_to_real_fast(double* a);
void squareg_fast(double* a);
// The same butterflies block by block, each block finished while it is in cache.
void fft_real_to_hermitian_depth_first(double* a);
void fftinv_hermitian_to_real_depth_first(double* a);
void squareg_depth_first(double* a);
// From column_least_n on, the fast transforms run in the column order of transform/column_order.h
// on the period P = column_period(): the blocks of up to 2P slots one range of 2P at a time, and
// every stage above them in one sweep over the array, tile by tile in a buffer of
// column_buffer_slots() doubles. squareg_columns runs the squaring so on up to `buffers` workers,
// worker w in the buffer at buffer + w column_buffer_slots(); squareg_fast runs it on one, in
// column_buffer; tarvic_square_fast in x, which holds nothing between the load and the read-back.
extern double* column_buffer;
int column_period();
int column_buffer_slots();
void squareg_columns(double* a, double* buffer, int buffers);

// Modular squaring.
void init_tarvic(int q);
double tarvic_square(double* x);
double addsignal(double* x);
void patch(double* x);
// Whether every digit lies within its limit, half its base; check_balanced ends the program with
// the report of a failed check where one does not.
bool is_balanced(const double* x);
void check_balanced(const double* x);
int iszero(const double* x);
// glibc's <math.h> declares template <class T> bool iszero(T) for C++, which a call on a
// double* would pick over the declaration above, and then test the pointer.
inline int iszero(double* x) { return iszero(static_cast<const double*>(x)); }

// Fast path of the modular squaring: the same bits as the procedures above, on the vector path
// that avx2 and avx512 select.
double tarvic_square_fast(double* x);
void weighted_load_fast(const double* x);
// The read-back; returns the largest magnitude read, or infinity when one is 2^51 or more or NaN.
double read_back_fast(double* x);
// What tarvic_square does after the transforms: read-back, carry release, normalisation, check.
double finish_square_fast(double* x);
// The carry release and the normalisation one slot after another. release_fast needs
// n >= fast_release_least_n, low >= fast_release_least_low and largest, the largest magnitude of
// x, below fast_release_bound; patch_fast tells whether every digit ends within its limit.
double release_fast(double* x, double largest);
bool patch_fast(double* x);
// Slots whose pieces a fast carry release has added one by one in the serial order, since
// start-up: what the tests read to see that a kind of residue keeps to the quick steps.
extern std::atomic<int64_t> serial_release_slots;

// Set-up and release of every table of a test of 2^q - 1: n and nm, the transform tables (the
// fast path's too) and the digit layout.
void setup_tables(int q);
void release_tables();
// The bytes that the residue and every table of setup_tables take at signal length n.
size_t setup_bytes();
