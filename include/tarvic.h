// Module-level state of a test of 2^q - 1 and the declarations of every procedure.
#pragma once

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
extern clock_reading t1, t2;

// Digit 0 is large, digit nm is small, any other digit j is large exactly when
// its class index k = (j * b) mod n is at least c. Both static: the files built with -mavx2
// or -mavx512f use them too, and a copy of theirs must not be what the linker hands the rest.
static inline bool digit_is_large(int j, int k) { return j == 0 || (j != nm && k >= c); }

// Class index of the next digit: (k + b) mod n, for 0 <= k < n.
static inline int next_class(int k) { return k + b >= n ? k + b - n : k + b; }

// Test driver.
void choose_signal_length(int q);
// The first word read as atol reads it; q is set only when the reading is ok.
enum exponent_reading { exponent_ok, exponent_bad, exponent_too_large };
exponent_reading read_exponent(const char* word, int* q);
bool asks_for_help(const char* word);
bool asks_for_version(const char* word);
void showusage();
void showhelp();
void showversion();
int timer(clock_reading* reading);
double diff(const clock_reading* earlier, const clock_reading* later);
// The progress line: shown only for a quiet run whose error stream is a terminal. The loop calls
// progress_show(i) when i equals progress_due, which is 0 (never) when no line is shown.
extern int progress_due;
void progress_begin(int iterations, bool quiet);
void progress_show(int i);
void progress_end();
void progress_text(char* text, size_t size, int i, int iterations, double seconds);
[[noreturn]] void fail_assertion(const char* condition, int line);
void* allocate(size_t count, size_t size, const char* what);
// Frees a block from allocate; nothing for a null pointer.
void release_block(void* block);
// Asks for 2 MiB pages over the block from allocate, before its first use.
void ask_for_large_pages(void* block, size_t bytes);
void release_tables();

// Transform engine.
void init_fft();
void init_scramble_real();
void length_two_pass(double* a);
void fft_real_to_hermitian(double* a);
void fftinv_hermitian_to_real(double* a);
void square_hermitian(double* a);
void squareg(double* a);

// Fast path, bit-identical to the procedures above; AVX2 where the processor has it, and
// for the transforms and the carry release AVX-512F and VL where avx512 is set along with avx2.
extern bool avx2;
extern bool avx512;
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
// The depth-first order on vectors of four doubles; needs n >= 64.
void fft_real_to_hermitian_avx2(double* a);
void fftinv_hermitian_to_real_avx2(double* a);
void squareg_avx2(double* a);
// The same on vectors of eight doubles; needs n >= 64.
void fft_real_to_hermitian_avx512(double* a);
void fftinv_hermitian_to_real_avx512(double* a);
void squareg_avx512(double* a);

// Modular squaring.
void init_tarvic(int q);
double tarvic_square(double* x);
double addsignal(double* x);
void patch(double* x);
void check_balanced(const double* x);
int iszero(const double* x);
// glibc's <math.h> declares template <class T> bool iszero(T) for C++, which a call on a
// double* would pick over the declaration above, and then test the pointer.
inline int iszero(double* x) { return iszero(static_cast<const double*>(x)); }

// Fast path of the modular squaring: the same bits as the procedures above, AVX2 where
// avx2 is set.
double tarvic_square_fast(double* x);
void weighted_load_fast(const double* x);
// The read-back; returns the largest magnitude read, or infinity when one is 2^51 or more or NaN.
double read_back_fast(double* x);
// What tarvic_square does after the transforms: read-back, carry release, normalisation, check.
double finish_square_fast(double* x);
// The carry release and the normalisation one slot after another. release_fast needs n >= 8,
// low >= 256 and largest, the largest magnitude of x, below 2^51; patch_fast tells whether
// every digit ends within its limit.
double release_fast(double* x, double largest);
bool patch_fast(double* x);
// The AVX2 halves, run only when avx2 is set. release_normalise_avx2 does addsignal and patch,
// leaving every digit within its limit; it needs n >= 256, low >= 256, x as the read-back
// left it from outputs (the convolution outputs in bit-reversed order, as in scrambled) and
// largest (the largest magnitude of x) below 2^51.
void weighted_load_avx2(const double* x);
double read_back_avx2(double* x);
double release_normalise_avx2(double* x, const double* outputs, double largest);
// The same built for AVX-512VL, run where avx512 is set along with avx2.
double release_normalise_avx512(double* x, const double* outputs, double largest);
