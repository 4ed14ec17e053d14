// The check against hardware faults, and the states of a test: the last residue that passed it,
// and the latest one, not checked yet.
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

test_state start_good_state(int q, const char* path)
{
    choose_signal_length(q);
    test_state state = {};
    state.q = q;
    state.path = path;
    state.good.digits = static_cast<int32_t*>(allocate(size_t(n), sizeof(int32_t), "the saved residue"));
    state.candidate = static_cast<int32_t*>(allocate(size_t(n), sizeof(int32_t), "the checked residue"));
    state.latest.digits = static_cast<int32_t*>(allocate(size_t(n), sizeof(int32_t), "the unchecked residue"));
    for (int j = 0; j < n; j++)
        state.good.digits[j] = 0;
    state.good.digits[0] = 4;
    latest_is_good(&state);
    return state;
}

void latest_is_good(test_state* state)
{
    memcpy(state->latest.digits, state->good.digits, 4 * size_t(n));
    state->latest.iteration = state->good.iteration;
    state->latest.seconds = state->good.seconds;
    state->latest.maxerr = state->good.maxerr;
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

bool take_latest(test_state* state, const double* x, int iteration, double seconds, double maxerr)
{
    if (!digits_of(x, state->q, state->latest.digits)) {
        latest_is_good(state);
        return false;
    }
    state->latest.iteration = iteration;
    state->latest.seconds = seconds;
    state->latest.maxerr = maxerr;
    return true;
}

void release_good_state(test_state* state)
{
    release_block(state->good.digits);
    release_block(state->candidate);
    release_block(state->latest.digits);
    state->good.digits = nullptr;
    state->candidate = nullptr;
    state->latest.digits = nullptr;
}

bool residue_is_sound(const int32_t* digits, int q, int iteration)
{
    if (iteration < 1 || q < 3 || !exponent_is_prime(q))
        return true;
    return residue_symbol(digits, q) != 1;
}

int keep_if_sound(test_state* state, const double* x, int iteration, double seconds, double maxerr,
                  const volatile sig_atomic_t* stop)
{
    const int q = state->q;
    // A digit that is not an integer within its limits is a fault as plainly as a wrong symbol.
    if (!digits_of(x, q, state->candidate))
        return residue_failed;
    if (iteration >= 1 && q >= 3 && exponent_is_prime(q)) {
        const int symbol = residue_symbol_unless_stopped(state->candidate, q, stop);
        if (symbol == symbol_stopped)
            return residue_unchecked;
        if (symbol == 1)
            return residue_failed;
    }
    int32_t* const kept = state->good.digits;
    state->good = {iteration, seconds, maxerr, state->candidate};
    state->candidate = kept;
    return residue_kept;
}

void restore_good_state(const test_state* state, double* x)
{
    for (int j = 0; j < n; j++)
        x[j] = double(state->good.digits[j]);
}
