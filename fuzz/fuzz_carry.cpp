// Fuzz target: the carry release, the normalisation and the balance check on arbitrary digits and exponents.
#include <cmath>
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "modsquare.h"
#include "require.h"
#include "residue_value.h"
#include "tarvic.h"

// Both arrays integral, below 2^63.
static bool equal_values(const double* x, const double* y, int q)
{
    mpz_t u, v;
    mpz_init(u);
    mpz_init(v);
    require(residue_value(u, x, q));
    require(residue_value(v, y, q));
    const bool equal = mpz_cmp(u, v) == 0;
    mpz_clear(u);
    mpz_clear(v);
    return equal;
}

static bool value_is_zero(const double* x, int q)
{
    mpz_t v;
    mpz_init(v);
    require(residue_value(v, x, q));
    const bool zero = mpz_sgn(v) == 0;
    mpz_clear(v);
    return zero;
}

// Every digit finite, integral and at most bound in magnitude.
static bool all_integral(const double* x, double bound)
{
    for (int j = 0; j < n; j++)
        if (!(std::fabs(x[j]) <= bound) || std::floor(x[j]) != x[j])
            return false;
    return true;
}

// The fast normalisation gives the digits of patch bit for bit, and says they are balanced only
// when they are.
static void require_same_patch(const std::vector<double>& input, const std::vector<double>& patched, int q)
{
    std::vector<double> y = input;
    const bool balanced = patch_fast(y.data());
    require(memcmp(patched.data(), y.data(), sizeof(double) * size_t(n)) == 0);
    if (balanced)
        require(digits_balanced(y.data(), q));
}

// An integer of 8 bytes with |v| <= 2^bits.
static double take_integer(int bits)
{
    const int64_t v = static_cast<int64_t>(take(8));
    return double(v >> (63 - bits));
}

// Input: two bytes of exponent, a byte of mode, a byte of size, then the digits.
// Modes: 0 raw bits of doubles (NaN, infinities, huge and fractional values); 1 integers below
// 2^size; 2 integers below 2^40 plus 0, 1/4, -1/4 or 3/4; 3 multiples of a digit's limit plus -1, 0 or 1.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    input_bytes = data;
    input_left = size;
    const int q = take_exponent();
    const int mode = int(take(1) % 4);
    const int bits = int(take(1) % 51);
    use_exponent(q);
    use_path_of(int(take(1)));
    const std::vector<long> position = digit_positions(q);

    std::vector<double> input(size_t(n), 0.0);
    std::vector<double> nearest(size_t(n), 0.0);  // mode 2: the integer nearest each digit
    for (int j = 0; j < n; j++) {
        if (mode == 0) {
            const uint64_t word = take(8);
            memcpy(&input[size_t(j)], &word, sizeof word);
        } else if (mode == 1) {
            input[size_t(j)] = take_integer(bits);
        } else if (mode == 2) {
            const double whole = take_integer(bits < 40 ? bits : 40);
            const int fraction = int(take(1) % 4);
            const double part[] = {0.0, 0.25, -0.25, 0.75};
            input[size_t(j)] = whole + part[fraction];
            nearest[size_t(j)] = fraction == 3 ? whole + 1.0 : whole;
        } else {
            const double multiple = double(int(take(1) % 17) - 8);
            const double offset = double(int(take(1) % 3) - 1);
            input[size_t(j)] = std::floor(multiple * std::ldexp(0.5, int(position[size_t(j) + 1] - position[size_t(j)]))) + offset;
        }
    }
    const bool finite_integral = all_integral(input.data(), 0x1p50);
    // Below this bound no carry of the normalisation can leave 32 bits.
    const bool carries_fit = all_integral(input.data(), std::ldexp(1.0, 27 + q / n));

    // The normalisation alone keeps the value; with carries that fit it leaves balanced digits.
    std::vector<double> x = input;
    patch(x.data());
    require_same_patch(input, x, q);
    if (finite_integral)
        require(equal_values(x.data(), input.data(), q));
    if (carries_fit) {
        require(digits_balanced(x.data(), q));
        check_balanced(x.data());
    }

    // The release: a value it cannot round exactly makes the error infinite, so the run fails;
    // otherwise it leaves integral digits that the normalisation always balances.
    x = input;
    const double err = addsignal(x.data());
    // The fast release, where it applies, gives the same digits and error bit for bit.
    double largest = 0.0;  // NaN when a digit is NaN
    for (int j = 0; j < n; j++) {
        const double magnitude = std::fabs(input[size_t(j)]);
        if (magnitude > largest || std::isnan(magnitude))
            largest = magnitude;
    }
    if (n >= 8 && low >= 256.0 && largest < 0x1p51) {
        std::vector<double> y = input;
        const double err_fast = release_fast(y.data(), largest);
        require(memcmp(&err, &err_fast, sizeof err) == 0);
        require(memcmp(x.data(), y.data(), sizeof(double) * size_t(n)) == 0);
    }
    require(err >= 0.0);
    bool unroundable = false;
    for (int j = 0; j < n; j++)
        if (!(std::fabs(input[size_t(j)]) < 0x1p54))
            unroundable = true;
    if (unroundable)
        require(err == INFINITY);
    require(all_integral(x.data(), 0x1p50));
    if (finite_integral) {
        require(err == 0.0);
        require(equal_values(x.data(), input.data(), q));
    }
    if (mode == 2) {
        require(err <= 0.25);
        require(equal_values(x.data(), nearest.data(), q));
    }
    const std::vector<double> released = x;
    patch(x.data());
    require_same_patch(released, x, q);
    require(digits_balanced(x.data(), q));
    require(equal_values(x.data(), released.data(), q));
    check_balanced(x.data());

    // What a squaring does after its transforms, on the vector path picked, with the weights of
    // the read-back made 1 so that the digits reach the release as they are: the digits and
    // error of addsignal and patch, bit for bit.
    const std::vector<double> weights(two_to_minusphi, two_to_minusphi + n);
    for (int j = 0; j < n; j++) {
        two_to_minusphi[j] = 1.0;
        scrambled[permute[j]] = input[size_t(j)];
    }
    std::vector<double> z(size_t(n), 0.0);
    const double err_finish = finish_square_fast(z.data());
    std::copy(weights.begin(), weights.end(), two_to_minusphi);
    require(memcmp(&err, &err_finish, sizeof err) == 0);
    require(memcmp(x.data(), z.data(), sizeof(double) * size_t(n)) == 0);
    // Once some digit has two bits or more (q >= 5), balanced digits stay strictly between
    // -(2^q - 1) and 2^q - 1, so a residue that is 0 is all zeros.
    if (q >= 5)
        require((iszero(x.data()) == 1) == value_is_zero(x.data(), q));
    return 0;
}
