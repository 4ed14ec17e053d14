// What the modular squaring adds to the procedures of tarvic.h: the digit-size rule, the set-up
// of every table, the balance predicate, and the fast path, bit-identical to the reference.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tarvic.h"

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

// Set-up and release of every table of a test of 2^q - 1: n and nm, the transform tables (the
// fast path's too) and the digit layout.
void setup_tables(int q);
void release_tables();
// The bytes that the residue and every table of setup_tables take at signal length n.
size_t setup_bytes();

// Whether every digit lies within its limit, half its base; check_balanced ends the program with
// the report of a failed check where one does not.
bool is_balanced(const double* x);

// Fast path of the modular squaring: the same bits as the procedures of tarvic.h, on the vector
// path that avx2 and avx512 select. Every carry release but the reference needs n >=
// fast_release_least_n, low >= fast_release_least_low and read-back magnitudes below
// fast_release_bound; elsewhere the fast path runs the reference's.
const int fast_release_least_n = 8;
const double fast_release_least_low = 256.0;
const double fast_release_bound = 0x1p51;
double tarvic_square_fast(double* x);
void weighted_load_fast(const double* x);
// The read-back; returns the largest magnitude read, or infinity when one is 2^51 or more or NaN.
double read_back_fast(double* x);
// The read-back without its weights, on AVX2 or wider and n >= 64, for the vector release that
// weights as it loads; returns the largest magnitude moved, or infinity as above. The weights
// are at most 1, so that bounds the magnitudes weighted.
double move_back_fast(double* x);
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
