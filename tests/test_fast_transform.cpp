// The fast transforms and squaring give the bits of the straightforward ones at every length.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "common.h"
#include "tarvic.h"
#include "transform.h"
#include "transform_tables.h"
#include "vector_paths.h"

namespace {

// Slots on each side of the array; a write there is a stray write.
const int guard = 8;
const uint64_t guard_bits = 0x7ff4000000c0ffeeULL;  // a signalling NaN no butterfly produces

enum input_kind { mixed_magnitudes, small_integers, signs_and_zeros, negative_zeros };
const char* const kind_names[] = {"mixed magnitudes", "16-bit integers", "0, -0, 1, -1", "all -0"};

// A padded array: n slots between two guard bands.
struct guarded {
    std::vector<double> slots;
    double* a() { return slots.data() + guard; }
};

guarded make_guarded(const double* values)
{
    guarded g;
    g.slots.resize(size_t(n + 2 * guard));
    for (double& s : g.slots)
        memcpy(&s, &guard_bits, sizeof s);
    memcpy(g.a(), values, size_t(n) * sizeof(double));
    return g;
}

bool guards_intact(const guarded& g)
{
    for (int i = 0; i < guard; i++) {
        uint64_t lo, hi;
        memcpy(&lo, &g.slots[size_t(i)], sizeof lo);
        memcpy(&hi, &g.slots[size_t(n + guard + i)], sizeof hi);
        if (lo != guard_bits || hi != guard_bits)
            return false;
    }
    return true;
}

std::vector<double> make_input(input_kind kind, uint32_t seed)
{
    std::mt19937_64 random(seed);
    std::vector<double> x(static_cast<size_t>(n));
    for (double& v : x) {
        const uint64_t r = random();
        switch (kind) {
        case mixed_magnitudes: {
            // Sign, 52 random mantissa bits and an exponent from -40 to 40.
            const double mantissa = 1.0 + double(r >> 12) * 0x1p-52;
            const double value = ldexp(mantissa, int(r % 81) - 40);
            v = (r >> 11) & 1 ? 0.0 - value : value;
            break;
        }
        case small_integers:
            v = double(int(r % 65536) - 32768);
            break;
        case signs_and_zeros: {
            const double values[] = {0.0, -0.0, 1.0, -1.0};
            v = values[r % 4];
            break;
        }
        case negative_zeros:
            v = -0.0;
            break;
        }
    }
    return x;
}

class FastTransform : public OnVectorPath<std::tuple<int, vector_path>> {};

// Runs step on a guarded copy of input, and expects the bits of expected and untouched guards.
template <typename step_function>
void expect_same_bits(const char* what, step_function step, const std::vector<double>& input,
                      const std::vector<double>& expected)
{
    SCOPED_TRACE(what);
    guarded g = make_guarded(input.data());
    step(g.a());
    EXPECT_EQ(memcmp(g.a(), expected.data(), size_t(n) * sizeof(double)), 0);
    EXPECT_TRUE(guards_intact(g));
}

TEST_P(FastTransform, SameBitsAsReference)
{
    const int log_n = std::get<0>(GetParam());
    const transform_tables tables(1 << log_n);
    // Beyond 2^19 one input kind keeps the reference runs short.
    const int kinds = log_n <= 19 ? 4 : 1;
    for (int k = 0; k < kinds; k++) {
        const input_kind kind = input_kind(k);
        const uint32_t seed = uint32_t(1000 * log_n + k);
        SCOPED_TRACE(testing::Message() << "n = " << n << ", " << kind_names[k] << ", seed " << seed);
        const std::vector<double> x = make_input(kind, seed);

        std::vector<double> spectrum = x;
        fft_real_to_hermitian(spectrum.data());
        expect_same_bits("forward", fft_real_to_hermitian_fast, x, spectrum);

        // squareg is these three steps; its result checks squareg_fast.
        std::vector<double> squared = spectrum;
        square_hermitian(squared.data());
        std::vector<double> convolution = squared;
        fftinv_hermitian_to_real(convolution.data());
        expect_same_bits("inverse", fftinv_hermitian_to_real_fast, squared, convolution);
        expect_same_bits("squareg", squareg_fast, x, convolution);

        // The inverse of an input that is no square, still bit for bit.
        if (kinds > 1) {
            std::vector<double> inverse = x;
            fftinv_hermitian_to_real(inverse.data());
            expect_same_bits("inverse of the input", fftinv_hermitian_to_real_fast, x, inverse);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryLength, FastTransform,
                         testing::Combine(testing::Range(2, 23), testing::ValuesIn(every_path)),
                         [](const testing::TestParamInfo<std::tuple<int, vector_path>>& test) {
                             return "n_2_" + std::to_string(std::get<0>(test.param)) + "_" +
                                    vector_path_names[std::get<1>(test.param)];
                         });

}  // namespace
