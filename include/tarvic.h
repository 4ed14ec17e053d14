// The module-level state of a test of 2^q - 1 and the procedures that share it, which every layer
// and the tests call by these names; what a layer adds is declared in a header of its own.
#pragma once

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

// The procedures of the program that every layer may name: the clock of the squaring loop (0, or
// -1 with the reading left as it was where the clock cannot be read) and the usage on the error
// stream. The rest of the program's declarations are in driver/include/driver.h.
int timer(clock_reading* reading);
void showusage();

// Transform engine.
void init_fft();
void init_scramble_real();
void fft_real_to_hermitian(double* a);
void fftinv_hermitian_to_real(double* a);
void square_hermitian(double* a);
void squareg(double* a);

// Modular squaring.
void init_tarvic(int q);
double tarvic_square(double* x);
double addsignal(double* x);
void patch(double* x);
// Ends the program with the report of a failed check where a digit lies beyond its limit, half
// its base (is_balanced of modsquare.h tells without ending it).
void check_balanced(const double* x);
int iszero(const double* x);
// glibc's <math.h> declares template <class T> bool iszero(T) for C++, which a call on a
// double* would pick over the declaration above, and then test the pointer.
inline int iszero(double* x) { return iszero(static_cast<const double*>(x)); }
