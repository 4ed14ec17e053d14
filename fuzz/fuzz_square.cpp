// Fuzz target: one weighted squaring of arbitrary balanced digits against exact squaring modulo 2^q - 1.
#include <algorithm>
#include <cstring>
#include <vector>

#include "fuzz_input.h"
#include "modsquare.h"
#include "require.h"
#include "residue_value.h"
#include "tarvic.h"

// Input: two bytes of exponent, a byte of flags, then three bytes a digit: the first picks
// +limit, -limit or a value from the other two taken into [-limit, limit].
// Flags: bit 0 subtracts 2 from digit 0 as the test loop does; bit 1 starts from 4, 0, ..., 0;
// bits 2 and up pick the vector path of the fast path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    input_bytes = data;
    input_left = size;
    const int q = take_exponent();
    const int flags = int(take(1));
    use_exponent(q);
    use_path_of(flags >> 2);
    const std::vector<long> position = digit_positions(q);

    std::vector<double> input(size_t(n), 0.0);
    for (int j = 0; j < n; j++) {
        const int pick = int(take(1) % 4);
        const long size_bits = position[size_t(j) + 1] - position[size_t(j)];
        const long long limit = size_bits == 0 ? 0 : 1LL << (size_bits - 1);
        const long long value = static_cast<long long>(take(2)) % (2 * limit + 1) - limit;
        input[size_t(j)] = pick == 0 ? double(limit) : pick == 1 ? double(-limit) : double(value);
    }
    if (flags & 2) {
        std::fill(input.begin(), input.end(), 0.0);
        input[0] = 4.0;
    }
    if (flags & 1)
        input[0] = input[0] - 2.0;

    std::vector<double> x = input;
    const double err = tarvic_square(x.data());
    // With digits of at most 16 bits and n at most 1024 the outputs stay below 2^43: far from 0.5.
    require(err < 0.5);
    require(digits_balanced(x.data(), q));

    mpz_t exact, got, modulus;
    mpz_inits(exact, got, modulus, nullptr);
    require(residue_value(exact, input.data(), q));
    mpz_mul(exact, exact, exact);
    mersenne(modulus, q);
    mpz_mod(exact, exact, modulus);
    require(residue_value(got, x.data(), q));
    require(mpz_cmp(exact, got) == 0);
    mpz_clears(exact, got, modulus, nullptr);

    // The fast path gives the same digits and the same error, bit for bit.
    std::vector<double> y = input;
    const double err_fast = tarvic_square_fast(y.data());
    require(memcmp(&err, &err_fast, sizeof err) == 0);
    require(memcmp(x.data(), y.data(), sizeof(double) * size_t(n)) == 0);
    return 0;
}
