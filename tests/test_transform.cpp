// The forward and inverse transforms and the Hermitian squaring: exact small cases, goldens, accuracy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tarvic.h"
#include "transform_tables.h"

namespace {

enum class procedure { forward, inverse, square, pipeline };

void run(procedure p, double* a)
{
    switch (p) {
    case procedure::forward:
        fft_real_to_hermitian(a);
        break;
    case procedure::inverse:
        fftinv_hermitian_to_real(a);
        break;
    case procedure::square:
        square_hermitian(a);
        break;
    case procedure::pipeline:
        squareg(a);
        break;
    }
}

// At n = 4 and n = 8 no table entry may be read: NaN in every entry shows any read.
void poison_tables()
{
    for (int k = 0; k < n; k++) {
        cn[k] = std::numeric_limits<double>::quiet_NaN();
        sn[k] = std::numeric_limits<double>::quiet_NaN();
    }
}

// Reports how many slots differ in their bits, and the first of them.
void expect_bits(const std::vector<double>& got, const std::vector<double>& want)
{
    ASSERT_EQ(got.size(), want.size());
    size_t differ = 0, first = 0;
    for (size_t i = want.size(); i-- > 0;)
        if (bits_of(got[i]) != bits_of(want[i])) {
            differ++;
            first = i;
        }
    EXPECT_EQ(differ, 0u) << "first at slot " << first << ": " << got[first] << " instead of " << want[first];
}

const long double two_pi = 6.283185307179586476925286766559005768L;

struct exact_case {
    const char* name;
    procedure p;
    std::vector<double> in, want;
};

}  // namespace

TEST(Transform, ExactSmallCases)
{
    const std::vector<exact_case> cases = {
        {"forward 4", procedure::forward, {1, 2, 3, 4}, {10, -1, -4, 1}},
        {"inverse 4", procedure::inverse, {10, -1, -4, 1}, {1, 2, 3, 4}},
        {"square 4", procedure::square, {10, -1, -4, 1}, {100, -0.0, 16, -2}},
        {"pipeline 4", procedure::pipeline, {1, 2, 3, 4}, {29, 29, 22, 20}},
        {"forward 8",
         procedure::forward,
         {1, 2, 3, 4, 5, 6, 7, 8},
         {36, -1, -4, -1, -16, 0.41421356237309515, 4, 2.414213562373095}},
        {"inverse 8",
         procedure::inverse,
         {36, -1, -4, -1, -16, 0.41421356237309515, 4, 2.414213562373095},
         {1, 2, 3, 4, 5, 6, 7, 8}},
        {"pipeline 8", procedure::pipeline, {1, 2, 3, 4, 5, 6, 7, 8}, {193, 195, 195, 193, 138, 138, 124, 120}},
        // Slots 0 and n/2 are squared on their own; re = -3, im = 3 gives (-3 + 3) * (-3 - 3) = -0.
        {"square 8", procedure::square, {-5, -3, 3, 2, -7, 0, -3, 3}, {25, -0.0, 0, 4, 49, 0, -18, -18}},
        {"zeros 8", procedure::pipeline, std::vector<double>(8, 0.0), std::vector<double>(8, 0.0)},
    };
    for (const exact_case& one : cases) {
        SCOPED_TRACE(one.name);
        transform_tables tables(int(one.in.size()));
        poison_tables();
        std::vector<double> a = one.in;
        run(one.p, a.data());
        expect_bits(a, one.want);
    }
}

// Values picked so that any other grouping of the same operations gives other bits;
// the EXPECT_NE lines keep the picks honest.
TEST(Transform, FourPointGroupings)
{
    transform_tables tables(4);
    poison_tables();
    {
        SCOPED_TRACE("forward");
        const double s0 = -0x1.a0846daafeb84p-7, s1 = -0x1.fde067bea2a2ap+0;
        const double s2 = -0x1.63c28f40958dp-6, s3 = 0x1.63d84c2191bfep+0;
        std::vector<double> a = {s0, s2, s1, s3};
        fft_real_to_hermitian(a.data());
        const double f0 = (s0 + s2) + (s3 + s1);
        const double f2 = (s0 + s2) - (s3 + s1);
        expect_bits(a, {f0, s0 - s2, f2, s3 - s1});
        EXPECT_NE(f0, ((s0 + s1) + s2) + s3);
        EXPECT_NE(f0, (s0 + s1) + (s2 + s3));
        EXPECT_NE(f0, ((s0 + s2) + s3) + s1);
        EXPECT_NE(f2, ((s0 + s2) - s3) - s1);
        EXPECT_NE(f2, (s0 - s1) + (s2 - s3));
    }
    {
        SCOPED_TRACE("inverse");
        const double g0 = 0x1.9992260e9a0b4p-2, g1 = -0x1.23a5769be4e23p-4;
        const double g2 = -0x1.b491e310900aap-8, g3 = -0x1.53c58cfbb0cdap-8;
        std::vector<double> a = {g0, g1, g2, g3};
        fftinv_hermitian_to_real(a.data());
        const double r = 0.25;
        const double y0 = ((g0 + g2) + (g1 + g1)) * r;
        const double y2 = ((g0 + g2) - (g1 + g1)) * r;
        const double y1 = (((g0 - g2) - g3) - g3) * r;
        const double y3 = (g3 + ((g0 - g2) + g3)) * r;
        expect_bits(a, {y0, y2, y1, y3});
        EXPECT_NE(y0, ((g0 + (g1 + g1)) + g2) * r);
        EXPECT_NE(y2, ((g0 - (g1 + g1)) + g2) * r);
        // a[p4] enters twice, each time rounded on its own.
        EXPECT_NE(y1, ((g0 - g2) - (g3 + g3)) * r);
        EXPECT_NE(y3, ((g0 - g2) + (g3 + g3)) * r);
    }
    {
        SCOPED_TRACE("square");
        const double re = 0x1.efc0e0ded85fcp-8, im = -0x1.d9497e753842ep-1;
        std::vector<double> a = {-5, re, -7, im};
        square_hermitian(a.data());
        const double real_part = (re + im) * (re - im);
        expect_bits(a, {25, real_part, 49, im * (2.0 * re)});
        EXPECT_NE(real_part, re * re - im * im);
    }
}

namespace {

std::map<std::string, std::vector<double>> read_golden(const std::string& path)
{
    std::map<std::string, std::vector<double>> lines;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string tag, hex;
        words >> tag;
        while (words >> hex) {
            const uint64_t u = std::stoull(hex, nullptr, 16);
            double v;
            memcpy(&v, &u, sizeof v);
            lines[tag].push_back(v);
        }
    }
    return lines;
}

}  // namespace

// Reference bits from an independent implementation; at n = 64 the tables take part.
TEST(Transform, GoldenSixtyFour)
{
    const auto golden = read_golden(std::string(TARVIC_TEST_DATA) + "/n64.fft");
    for (const char* tag : {"in", "fwd", "inv", "sq"})
        ASSERT_EQ(golden.count(tag) ? golden.at(tag).size() : 0, 64u) << tag;
    transform_tables tables(64);
    {
        SCOPED_TRACE("forward");
        std::vector<double> a = golden.at("in");
        fft_real_to_hermitian(a.data());
        expect_bits(a, golden.at("fwd"));
    }
    {
        SCOPED_TRACE("inverse");
        std::vector<double> a = golden.at("fwd");
        fftinv_hermitian_to_real(a.data());
        expect_bits(a, golden.at("inv"));
    }
    {
        SCOPED_TRACE("pipeline");
        std::vector<double> a = golden.at("in");
        squareg(a.data());
        expect_bits(a, golden.at("sq"));
    }
}

class DirectTransform : public testing::TestWithParam<int> {};

// Against the transforms summed term by term in long double: pins the sign of the exponent,
// the packed layout and the bit-reversed order. The relative root-mean-square error of the
// double transform stays near 2e-16 up to n = 2^10; the bound is 1e-15.
TEST_P(DirectTransform, MatchesLongDoubleSums)
{
    transform_tables tables(GetParam());
    std::mt19937_64 rng(n);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<long double> cosines(n), sines(n);
    for (int t = 0; t < n; t++) {
        cosines[t] = cosl(two_pi * t / n);
        sines[t] = sinl(two_pi * t / n);
    }
    {
        SCOPED_TRACE("forward: F(k) = sum of x[j] e^(-2 pi i jk/n)");
        std::vector<double> x(n), a(n);
        for (double& v : x)
            v = uniform(rng);
        for (int i = 0; i < n; i++)
            a[i] = x[permute[i]];
        fft_real_to_hermitian(a.data());
        long double error = 0, norm = 0;
        for (int k = 0; k <= n / 2; k++) {
            long double re = 0, im = 0;
            for (int j = 0; j < n; j++) {
                re += x[j] * cosines[(j * k) & nm];
                im -= x[j] * sines[(j * k) & nm];
            }
            error += (a[k] - re) * (a[k] - re);
            norm += re * re;
            if (k != 0 && k != n / 2) {
                error += (a[n - k] - im) * (a[n - k] - im);
                norm += im * im;
            }
        }
        EXPECT_LT(sqrtl(error / norm), 1e-15L);
    }
    {
        SCOPED_TRACE("inverse: y[j] = (1/n) sum of G(k) e^(+2 pi i jk/n)");
        std::vector<double> g(n);
        for (double& v : g)
            v = uniform(rng);
        std::vector<double> a = g;
        fftinv_hermitian_to_real(a.data());
        long double error = 0, norm = 0;
        for (int i = 0; i < n; i++) {
            const int j = permute[i];
            long double y = g[0] + ((j & 1) ? -1.0L : 1.0L) * g[n / 2];
            for (int k = 1; k < n / 2; k++)
                y += 2 * (g[k] * cosines[(j * k) & nm] - g[n - k] * sines[(j * k) & nm]);
            y /= n;
            error += (a[i] - y) * (a[i] - y);
            norm += y * y;
        }
        EXPECT_LT(sqrtl(error / norm), 1e-15L);
    }
}

INSTANTIATE_TEST_SUITE_P(Lengths, DirectTransform, testing::ValuesIn(lengths(4, 1 << 10)), length_name);

class TransformLength : public testing::TestWithParam<int> {};

// Inputs in [-1, 1), largest ones in [1/2, 1) with ulp 2^-53. Forward then inverse returns
// every input within log2(n) such ulps (measured: 2 at n = 16, 8.5 at n = 2^16).
TEST_P(TransformLength, ForwardThenInverseReturnsTheInput)
{
    transform_tables tables(GetParam());
    std::mt19937_64 rng(n + 1);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x)
        v = uniform(rng);
    std::vector<double> a = x;
    fft_real_to_hermitian(a.data());
    fftinv_hermitian_to_real(a.data());
    double worst = 0;
    for (int i = 0; i < n; i++)
        worst = std::max(worst, std::fabs(a[i] - x[i]));
    EXPECT_LE(worst, log2_of(n) * 0x1p-53);
}

// A constant signal has all its energy at frequency 0, and no rounding happens on the way:
// exactly n in slot 0 and +0 everywhere else.
TEST_P(TransformLength, OnesGiveExactlyN)
{
    transform_tables tables(GetParam());
    std::vector<double> a(n, 1.0);
    fft_real_to_hermitian(a.data());
    std::vector<double> want(n, 0.0);
    want[0] = double(n);
    expect_bits(a, want);
}

INSTANTIATE_TEST_SUITE_P(Lengths, TransformLength, testing::ValuesIn(lengths(4, 1 << 16)), length_name);
