// The check against hardware faults, and the last state of the run that passed it.
//
// For an odd prime q and i >= 1, s(i) - 2 = (a - 1/a)^2 with a = (2 + sqrt 3)^(2^(i-1)), which
// is 3 t^2 for an integer t; 2^q - 1 is 1 modulo 3 and 3 modulo 4, so (3 | 2^q - 1) = -1 and
// (s(i) - 2 | 2^q - 1) = -1 whenever t is prime to 2^q - 1. A residue that a fault has turned
// into another number has a symbol of +1 about half the time. Only +1 fails the check: a symbol
// of 0 (a factor shared with 2^q - 1) is as unlikely from a fault as it is impossible to rule
// out for every q, and a false alarm would end a sound run.
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common.h"
#include "driver.h"
#include "tarvic.h"

int good_iteration;
double good_seconds;
double good_maxerr;
int32_t* good_digits;
int latest_iteration;
double latest_seconds;
double latest_maxerr;
int32_t* latest_digits;

static int32_t* candidate;  // the residue being checked, as digits

bool exponent_is_prime(int q)
{
    if (q < 2)
        return false;
    for (int d = 2; d <= q / d; d++)
        if (q % d == 0)
            return false;
    return true;
}

int32_t digit_bound(int q, int j) { return int32_t(1) << digit_bits(q, j) >> 1; }

bool digits_in_limits(const int32_t* digits, int q)
{
    // Digit 0 may lie 2 below its range: the subtraction after a squaring is not carried. The
    // start, 4, lies above it when q is 7 or less.
    const int32_t limit0 = digit_bound(q, 0);
    if (digits[0] < -limit0 - 2 || digits[0] > (limit0 > 4 ? limit0 : 4))
        return false;
    for (int j = 1; j < n; j++) {
        const int32_t limit = digit_bound(q, j);
        if (digits[j] < -limit || digits[j] > limit)
            return false;
    }
    return true;
}

void start_good_state()
{
    good_digits = static_cast<int32_t*>(allocate(size_t(n), sizeof(int32_t), "the saved residue"));
    candidate = static_cast<int32_t*>(allocate(size_t(n), sizeof(int32_t), "the checked residue"));
    latest_digits = static_cast<int32_t*>(allocate(size_t(n), sizeof(int32_t), "the unchecked residue"));
    for (int j = 0; j < n; j++)
        good_digits[j] = 0;
    good_digits[0] = 4;
    good_iteration = 0;
    good_seconds = 0.0;
    good_maxerr = 0.0;
    latest_is_good();
}

void latest_is_good()
{
    memcpy(latest_digits, good_digits, 4 * size_t(n));
    latest_iteration = good_iteration;
    latest_seconds = good_seconds;
    latest_maxerr = good_maxerr;
}

// The digits of x as int32, when every one is an integer within its limits.
static bool digits_of(const double* x, int q, int32_t* digits)
{
    for (int j = 0; j < n; j++) {
        if (!(std::fabs(x[j]) <= 65536.0) || x[j] != std::floor(x[j]))
            return false;
        digits[j] = int32_t(x[j]);
    }
    return digits_in_limits(digits, q);
}

bool take_latest(const double* x, int q, int iteration, double seconds, double maxerr)
{
    if (!digits_of(x, q, latest_digits)) {
        latest_is_good();
        return false;
    }
    latest_iteration = iteration;
    latest_seconds = seconds;
    latest_maxerr = maxerr;
    return true;
}

void release_good_state()
{
    release_block(good_digits);
    release_block(candidate);
    release_block(latest_digits);
    good_digits = nullptr;
    candidate = nullptr;
    latest_digits = nullptr;
}

bool residue_is_sound(const int32_t* digits, int q, int iteration)
{
    if (iteration < 1 || q < 3 || !exponent_is_prime(q))
        return true;
    return residue_symbol(digits, q) != 1;
}

int keep_if_sound(const double* x, int q, int iteration, double seconds, double maxerr)
{
    // A digit that is not an integer within its limits is a fault as plainly as a wrong symbol.
    if (!digits_of(x, q, candidate))
        return residue_failed;
    if (iteration >= 1 && q >= 3 && exponent_is_prime(q)) {
        const int symbol = residue_symbol_unless_stopped(candidate, q, &stop_signal);
        if (symbol == symbol_stopped)
            return residue_unchecked;
        if (symbol == 1)
            return residue_failed;
    }
    int32_t* const kept = good_digits;
    good_digits = candidate;
    candidate = kept;
    good_iteration = iteration;
    good_seconds = seconds;
    good_maxerr = maxerr;
    return residue_kept;
}

void restore_good_state(double* x)
{
    for (int j = 0; j < n; j++)
        x[j] = double(good_digits[j]);
}
