// The fast path of one squaring against the straightforward one, bit for bit, on every vector path:
// whole runs of squarings, the weighted load and read-back, the carry release and the normalisation
// (on several workers too, where they split).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "balance_report.h"
#include "common.h"
#include "digit_base.h"
#include "double_bits.h"
#include "modsquare.h"
#include "tables_guard.h"
#include "tarvic.h"
#include "vector_paths.h"
#include "workers.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Whole runs: the recurrence from 4 and from random balanced digits, and digits at their limits.

struct run_case {
    int q;
    int from_four;  // squarings of the recurrence from 4
    int from_digits;  // squarings from random balanced digits, and from digits at their limits
};

void PrintTo(const run_case& t, std::ostream* os) { *os << "q " << t.q; }

// n = 4 and 8 at the smallest, both digit sizes (8 bits just above 8n, 15 bits just below
// 16n), odd and even q mod n, multiples of n (64, 128, 4096, 65536, 2^20: every digit of
// q / n bits), exponents up to 2 * 10^6 (n = 2^17), and 12n + 1 at n = 2^19, the last size of the
// read-back's narrow tiles, at n = 2^20, from where the load stores past the caches, and at
// n = 2^21, from where the transforms run in the column order.
const run_case runs[] = {
    {3, 40, 10},       {7, 40, 10},       {31, 100, 20},     {61, 100, 20},     {64, 100, 20},
    {89, 200, 20},     {127, 200, 20},    {128, 200, 20},    {521, 300, 30},    {607, 300, 30},
    {1279, 300, 30},   {2203, 300, 30},   {4096, 300, 30},   {4423, 300, 30},   {8193, 300, 30},
    {9689, 300, 30},   {16382, 200, 20},  {16383, 200, 20},  {19937, 60, 10},   {44497, 60, 10},
    {65536, 40, 6},    {86243, 40, 6},    {132049, 6, 4},    {216091, 6, 4},    {756839, 3, 2},
    {1048576, 2, 2},   {1257787, 2, 2},   {2097151, 2, 2},   {6291457, 1, 1},   {12582913, 1, 1},
    {25165825, 1, 1},
};

class FastSquare : public OnVectorPath<std::tuple<run_case, vector_path>> {};

// Both paths square their own copy; after every squaring the digits and the error agree,
// and digit 0 loses 2 as the driver takes it.
void expect_same_run(std::vector<double> x, int steps)
{
    std::vector<double> y = x;
    for (int step = 1; step <= steps; step++) {
        SCOPED_TRACE(testing::Message() << "squaring " << step);
        const double err = tarvic_square(x.data());
        const double err_fast = tarvic_square_fast(y.data());
        ASSERT_EQ(bits_of(err_fast), bits_of(err)) << err_fast << " against " << err;
        ASSERT_TRUE(same_bits(y, x));
        x[0] = x[0] - 2.0;
        y[0] = y[0] - 2.0;
    }
}

TEST_P(FastSquare, SameDigitsAndErrorAfterEverySquaring)
{
    const run_case& t = std::get<0>(GetParam());
    const tables_guard tables(t.q);
    std::mt19937_64 rng(uint64_t(t.q));
    {
        SCOPED_TRACE("from 4");
        std::vector<double> x(static_cast<size_t>(n), 0.0);
        x[0] = 4.0;
        expect_same_run(x, t.from_four);
    }
    {
        SCOPED_TRACE("from random balanced digits");
        std::vector<double> x(static_cast<size_t>(n));
        for (int j = 0; j < n; j++) {
            const int64_t limit = int64_t(digit_base(j) * 0.5);
            x[size_t(j)] = double(int64_t(rng() % uint64_t(2 * limit + 1)) - limit);
        }
        expect_same_run(x, t.from_digits);
    }
    {
        SCOPED_TRACE("from digits at their limits");
        std::vector<double> x(static_cast<size_t>(n));
        for (int j = 0; j < n; j++)
            x[size_t(j)] = (rng() & 1 ? 0.5 : -0.5) * digit_base(j);
        expect_same_run(x, t.from_digits);
    }
    {
        // The largest outputs of all: every digit at its upper limit.
        SCOPED_TRACE("from every digit at its upper limit");
        std::vector<double> x(static_cast<size_t>(n));
        for (int j = 0; j < n; j++)
            x[size_t(j)] = 0.5 * digit_base(j);
        expect_same_run(x, t.from_digits);
    }
}

INSTANTIATE_TEST_SUITE_P(Exponents, FastSquare, ::testing::Combine(::testing::ValuesIn(runs), ::testing::ValuesIn(every_path)),
                         [](const ::testing::TestParamInfo<std::tuple<run_case, vector_path>>& test) {
                             return "q" + std::to_string(std::get<0>(test.param).q) + "_" +
                                    vector_path_names[std::get<1>(test.param)];
                         });

class FastOnPath : public OnVectorPath<vector_path> {};

// Residues that are not finite or far too large give the same infinite error and digits.
TEST_P(FastOnPath, UnroundableResiduesGiveTheSameResult)
{
    const double values[] = {NAN, INFINITY, -INFINITY, 1e300, 0x1p40};
    const tables_guard tables(9689);
    for (const double v : values) {
        SCOPED_TRACE(testing::Message() << "a digit " << v);
        std::vector<double> x(static_cast<size_t>(n), 1.0);
        x[17] = v;
        expect_same_run(x, 2);
    }
}

// While the recurrence from 4 grows to full size, most outputs are zeros or rounding noise that
// no piece reaches: rounded on their own, not one slot after another in the serial order.
TEST_P(FastOnPath, ShortResiduesKeepToTheQuickSteps)
{
    const tables_guard tables(216091);
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    x[0] = 4.0;
    const int64_t before = serial_release_slots;
    // 2^14 bits after 14 squarings, of the 216091 of a full residue.
    expect_same_run(x, 14);
    EXPECT_LT(serial_release_slots - before, n / 64);
}

// ---------------------------------------------------------------------------------------------
// Weighted load and read-back, every n from 4 to 2^18.

TEST_P(FastOnPath, WeightedLoadAndReadBackSameBitsAsTheGather)
{
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> digit(-40000.0, 40000.0);
    for (int length = 4; length <= 1 << 18; length *= 2) {
        SCOPED_TRACE(testing::Message() << "n " << length);
        const tables_guard tables(length == 4 ? 31 : 12 * length + 1);
        ASSERT_EQ(n, length);
        std::vector<double> x(static_cast<size_t>(n));
        for (double& v : x)
            v = digit(rng);
        std::vector<double> expected(static_cast<size_t>(n));
        for (int i = 0; i < n; i++)
            expected[size_t(i)] = x[size_t(permute[i])] * two_to_phi[permute[i]];
        weighted_load_fast(x.data());
        const std::vector<double> loaded(scrambled, scrambled + n);
        EXPECT_TRUE(same_bits(loaded, expected));

        for (int i = 0; i < n; i++)
            scrambled[i] = digit(rng);
        for (int i = 0; i < n; i++)
            expected[size_t(i)] = scrambled[permute[i]] * two_to_minusphi[i];
        double largest = 0.0;
        for (const double v : expected)
            largest = std::fabs(v) > largest ? std::fabs(v) : largest;
        EXPECT_EQ(bits_of(read_back_fast(x.data())), bits_of(largest));
        EXPECT_TRUE(same_bits(x, expected));
        scrambled[permute[n / 2]] = NAN;
        EXPECT_EQ(read_back_fast(x.data()), INFINITY);
        scrambled[permute[n / 2]] = 0x1p52 / two_to_minusphi[n / 2];
        EXPECT_EQ(read_back_fast(x.data()), INFINITY);
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, FastOnPath, ::testing::ValuesIn(every_path),
                         [](const ::testing::TestParamInfo<vector_path>& test) { return vector_path_names[test.param]; });

// ---------------------------------------------------------------------------------------------
// The carry release on outputs made to reach every branch: ties, outputs just below a power of
// two (where adding a piece is rounded), outputs near zero that the pieces change in sign,
// carries that change more than the lowest digit of a part passed on, and outputs at the
// limits of the fast release (2^51), of the release (2^53) and beyond.

// Magnitudes built from digits of the layout's bases, each 0, 1, or near half or all of the
// base, so that a carry of 1 changes the digits above it.
double structured(std::mt19937_64& rng, int j)
{
    double v = 0.0;
    double scale = 1.0;
    const int digits = 1 + int(rng() % 4);
    for (int k = 0; k < digits && j + k < n; k++) {
        const double base = digit_base(j + k);
        const double choices[] = {0.0, 1.0, base * 0.5 - 1.0, base * 0.5, base - 2.0, base - 1.0};
        v = v + choices[rng() % 6] * scale;
        scale = scale * base;
    }
    return v;
}

double fraction(std::mt19937_64& rng)
{
    const double fractions[] = {0.0, 0.5, 0.25, 0.75, 0.49999999999999994, 0.5000000000000001, 1e-9, 1.0 - 1e-9};
    const uint64_t pick = rng() % 10;
    return pick < 8 ? fractions[pick] : double(rng() >> 11) * 0x1p-53;
}

// One output of kind 0 .. 5, or of any kind for -1.
double output(std::mt19937_64& rng, int j, int kind)
{
    const double sign = rng() & 1 ? 1.0 : -1.0;
    switch (kind < 0 ? rng() % 6 : uint64_t(kind)) {
    case 0: {  // any size
        const int bits = int(rng() % 48);
        return sign * (double(rng() >> (64 - 1 - bits) >> 1) + fraction(rng));
    }
    case 1: {  // just below a power of two
        const double top = std::ldexp(1.0, 10 + int(rng() % 40));
        return sign * (top - double(rng() % uint64_t(8 * high)) - fraction(rng));
    }
    case 2:  // near zero
        return sign * (double(rng() % 4) + fraction(rng));
    case 3:
        return sign * (structured(rng, j) + fraction(rng));
    case 4: {  // the size of real outputs
        const int bits = 20 + int(rng() % 20);
        return sign * (double(rng() >> (64 - bits)) + fraction(rng));
    }
    default: {
        const double special[] = {0.0, -0.0, 0.5, -0.5, 1.5, -2.5, 0.49999999999999994, -0.49999999999999994, 1e-300};
        return special[rng() % 9];
    }
    }
}

struct layout_case {
    int q;
    bool split;  // n from parallel_release_least * 2 on: the release runs on 1, 2, 3, 4, 7 and 8 workers
};

void PrintTo(const layout_case& t, std::ostream* os) { *os << "q " << t.q; }

// n = 8 and 64 (released one slot after another), then n >= 256 with bases of 2^8, 2^9
// and 2^15, b = 0 and odd and even b; n = 256 (q = 2203), the shortest segments of the lanes.
// Then the smallest n that splits the release among the workers (2^15) with both digit sizes, and
// b = 0, where carries run across the parts of the workers; and n = 2^17, whose arrays leave the
// second-level cache, on up to 8 workers.
const layout_case layouts[] = {{127, false},   {521, false},    {2203, false},   {4096, false},   {8193, false},
                               {9689, false},  {16382, false},  {16383, false},  {65536, false},  {132049, false},
                               {262145, true}, {524287, true},  {262144, true},  {2000003, true}};

const int split_workers[] = {1, 2, 3, 4, 7, 8};

// The threaded cases end in _workers, by which the race checks of scripts/test pick them.
std::string layout_name(const ::testing::TestParamInfo<std::tuple<layout_case, vector_path>>& test)
{
    const layout_case& layout = std::get<0>(test.param);
    return "q" + std::to_string(layout.q) + "_" + vector_path_names[std::get<1>(test.param)] +
           (layout.split ? "_workers" : "");
}

// What the squaring does after the transforms, on outputs put into scrambled: the weights of the
// read-back are made 1 and 1/2 in turn, and the outputs twice as large where the weight is 1/2,
// so that the outputs reach the release as they are while a weight left out, or taken twice,
// shows. expect_same_finish runs the straightforward read-back, release, normalisation and
// check, then finish_square_fast on every number of workers of the layout: the same digits and
// error, bit for bit.
class FastFinish : public OnVectorPath<std::tuple<layout_case, vector_path>> {
protected:
    void SetUp() override
    {
        OnVectorPath::SetUp();
        if (!IsSkipped())
            tables = std::make_unique<tables_guard>(std::get<0>(GetParam()).q);
    }
    void TearDown() override
    {
        use_threads(1);
        tables.reset();
        OnVectorPath::TearDown();
    }
    void expect_same_finish(const std::vector<double>& outputs) const
    {
        for (int j = 0; j < n; j++) {
            two_to_minusphi[j] = j % 2 == 0 ? 1.0 : 0.5;
            scrambled[permute[j]] = outputs[size_t(j)] / two_to_minusphi[j];
        }
        std::vector<double> x(static_cast<size_t>(n));
        for (int i = 0; i < n; i++)
            x[size_t(i)] = scrambled[permute[i]] * two_to_minusphi[i];
        const double err = addsignal(x.data());
        patch(x.data());
        check_balanced(x.data());
        const bool split = std::get<0>(GetParam()).split;
        for (const int workers : split_workers) {
            if (workers > 1 && !split)
                break;
            SCOPED_TRACE(testing::Message() << workers << " workers");
            ASSERT_EQ(use_threads(workers), workers);
            std::vector<double> y(static_cast<size_t>(n));
            const double err_fast = finish_square_fast(y.data());
            EXPECT_EQ(bits_of(err_fast), bits_of(err)) << err_fast << " against " << err;
            EXPECT_TRUE(same_bits(y, x));
        }
    }
    std::unique_ptr<tables_guard> tables;
};

TEST_P(FastFinish, SameDigitsAndErrorOnEveryKindOfOutput)
{
    std::mt19937_64 rng(uint64_t(n) * 7 + uint64_t(b));
    const int rounds = n <= 1024 ? 300 : 300 * 1024 / n;
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<double> x(static_cast<size_t>(n));
        // A few rounds keep one kind of output throughout, the rest mix them.
        const int kind = round < 24 ? round % 6 : -1;
        for (int j = 0; j < n; j++)
            x[size_t(j)] = output(rng, j, kind);
        expect_same_finish(x);
    }
}

TEST_P(FastFinish, SameDigitsOnOutputsOfEverySize)
{
    std::mt19937_64 rng(uint64_t(n) + uint64_t(b));
    for (int round = 0; round < 6; round++) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<double> w(static_cast<size_t>(n));
        const int bits = 8 + 8 * round;
        for (double& v : w)
            v = (rng() & 1 ? 1.0 : -1.0) * (double(rng() >> (64 - bits)) + double(rng() >> 11) * 0x1p-53);
        expect_same_finish(w);
    }
}

TEST_P(FastFinish, SameResultAtTheLimitsOfTheRelease)
{
    std::mt19937_64 rng(11);
    const std::vector<double> limits = {0x1p51 - 1.0, 0x1p51 - 0.5, 0x1p51, 0x1p52 - 0.5, 0x1p52, 0x1p53 - 1.0, 0x1p53,
                                        0x1p60, 1e300, INFINITY, -INFINITY, NAN, -(0x1p53 - 1.0), -0x1p53};
    // Beyond 2^15 slots only those at the bound of the fast release: the others take the
    // reference's release at every n, which is slow there.
    const size_t taken = n > (1 << 15) ? 3 : limits.size();
    for (size_t i = 0; i < taken; i++) {
        const double v = limits[i];
        for (const int at : {0, 1, n / 4 - 1, n / 4, n / 2, n - 2, n - 1}) {
            SCOPED_TRACE(testing::Message() << v << " at slot " << at);
            std::vector<double> x(static_cast<size_t>(n));
            for (int j = 0; j < n; j++)
                x[size_t(j)] = output(rng, j, 4);
            x[size_t(at)] = v;
            expect_same_finish(x);
        }
    }
}

// Outputs whose release leaves chosen digits: slot j gives sign_j * (r_j + passed_j base_j)
// with what slot j - 1 passes on taken out beforehand, so that its digit is sign_j * r_j and
// it passes passed_j (8 unless given) on to slot j + 1.
std::vector<double> outputs_for_digits(const std::vector<double>& digits, std::vector<double> passes = {})
{
    passes.resize(static_cast<size_t>(n), 8.0);
    std::vector<double> w(static_cast<size_t>(n));
    double passed = 0.0;  // signed, from the slot before
    for (int j = 0; j < n; j++) {
        const double d = digits[size_t(j)];
        const double magnitude = std::fabs(d) + passes[size_t(j)] * digit_base(j);
        const double v = std::signbit(d) ? -magnitude : magnitude;
        w[size_t(j)] = v - passed;
        passed = std::signbit(d) ? -passes[size_t(j)] : passes[size_t(j)];
    }
    return w;
}

// Digits of magnitude 8 to base - 8, most at or next to the limit.
double digit_near_limit(std::mt19937_64& rng, int j)
{
    const double limit = digit_base(j) * 0.5;
    const double sign = rng() & 1 ? 1.0 : -1.0;
    if (rng() % 4 == 0)
        return sign * (8.0 + double(rng() % uint64_t(2.0 * limit - 16.0)));
    return sign * (limit + double(rng() % 5) - 2.0);
}

TEST_P(FastFinish, SameDigitsWhereTheNormalisationIsAtTheLimits)
{
    std::mt19937_64 rng(uint64_t(n) * 3 + uint64_t(b));
    const int rounds = n <= 1024 ? 200 : 200 * 1024 / n;
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<double> d(static_cast<size_t>(n));
        for (int j = 0; j < n; j++)
            d[size_t(j)] = digit_near_limit(rng, j);
        expect_same_finish(outputs_for_digits(d));
    }
}

TEST_P(FastFinish, NormalisationCarriesAroundTheWholeRing)
{
    // Each digit one below its limit takes a carry of 1 and passes one on: a carry out of
    // digit 0 goes all the way around and on into the ring again.
    std::vector<double> d(static_cast<size_t>(n));
    for (int j = 0; j < n; j++)
        d[size_t(j)] = digit_base(j) * 0.5 - 1.0;
    d[0] = high * 0.5;
    expect_same_finish(outputs_for_digits(d));
    for (int j = 0; j < n; j++)
        d[size_t(j)] = 0.0 - digit_base(j) * 0.5;
    d[0] = 0.0 - high * 0.5 - 1.0;
    expect_same_finish(outputs_for_digits(d));
    for (int j = 0; j < n; j++)
        d[size_t(j)] = digit_base(j) * 0.5;
    expect_same_finish(outputs_for_digits(d));
}

TEST_P(FastFinish, PiecesComingRoundTakeDigitZeroPastThreeLimits)
{
    // Digit 0 keeps -(base - 1); slot n - 1, negative, passes limit + 1 round to it: digit 0
    // is -3 limit when it is normalised, which the rule takes to +limit with a carry of -2.
    const double limit = high * 0.5;
    for (const double more : {0.0, 1.0, -1.0, limit}) {
        SCOPED_TRACE(more);
        std::vector<double> d(static_cast<size_t>(n), 3.0);
        std::vector<double> passes(static_cast<size_t>(n), 8.0);
        d[0] = 1.0 - high;
        d[size_t(nm)] = -5.0;
        passes[size_t(nm)] = limit + 1.0 + more;
        expect_same_finish(outputs_for_digits(d, passes));
    }
}

TEST_P(FastFinish, ReleaseCarriesThroughWholeSegmentsAndParts)
{
    // With every digit 0, each slot passes on 8 exactly: a slot that misses the 8 from the
    // slot before passes on 7, and so does every slot after it. A quarter less on each
    // output rounds to the same and gives an error of 0.25. No segment's or worker's part's
    // first steps agree until the true carries have come through all of those before it.
    for (const double digit : {0.0, 3.0, -3.0}) {
        SCOPED_TRACE(digit);
        std::vector<double> w = outputs_for_digits(std::vector<double>(static_cast<size_t>(n), digit));
        for (double& v : w)
            v = v - 0.25;
        expect_same_finish(w);
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, FastFinish, ::testing::Combine(::testing::ValuesIn(layouts), ::testing::ValuesIn(every_path)),
                         layout_name);

// ---------------------------------------------------------------------------------------------
// The normalisation without AVX2 on digits at and around the limits (where the carry in
// decides the carry out), carries that go around the whole ring, digits whose carry does not fit.

double digit_value(std::mt19937_64& rng, int j)
{
    const double limit = digit_base(j) * 0.5;
    const double sign = rng() & 1 ? 1.0 : -1.0;
    switch (rng() % 5) {
    case 0: {
        const double near[] = {limit, limit - 1.0, limit + 1.0, 3.0 * limit, 3.0 * limit - 1.0, 3.0 * limit + 1.0,
                               2.0 * limit, 0.0};
        return sign * near[rng() % 8];
    }
    case 1:
        return sign * double(rng() % uint64_t(2.0 * limit));
    case 2:
        return sign * double(rng() % uint64_t(16.0 * limit));
    case 3:
        return sign * (double(rng() % uint64_t(4.0 * limit)) + 0.5);
    default: {
        const double special[] = {-0.0, 0x1p31 * limit, 0x1p40 * limit, 1e300, INFINITY, NAN, 0.25};
        return rng() % 4 == 0 ? sign * special[rng() % 7] : sign * double(rng() % uint64_t(2.0 * limit));
    }
    }
}

bool every_digit_within_limit(const std::vector<double>& x)
{
    for (int j = 0; j < n; j++) {
        const double limit = digit_base(j) * 0.5;
        if (!(x[size_t(j)] <= limit && x[size_t(j)] >= -limit))
            return false;
    }
    return true;
}

class FastPatch : public ::testing::TestWithParam<layout_case> {};

// The same digits as patch; the normalisation says every digit is balanced only when it is.
void expect_same_patch(const std::vector<double>& digits)
{
    std::vector<double> x = digits;
    std::vector<double> y = digits;
    patch(x.data());
    const bool balanced = patch_fast(y.data());
    EXPECT_TRUE(same_bits(y, x));
    EXPECT_EQ(balanced, every_digit_within_limit(x));
}

TEST_P(FastPatch, SameDigitsOnDigitsAtTheLimits)
{
    const tables_guard tables(GetParam().q);
    std::mt19937_64 rng(uint64_t(n) * 3 + uint64_t(b));
    const int rounds = n <= 1024 ? 300 : 300 * 1024 / n;
    for (int round = 0; round < rounds; round++) {
        SCOPED_TRACE(testing::Message() << "round " << round);
        std::vector<double> x(static_cast<size_t>(n));
        for (int j = 0; j < n; j++)
            x[size_t(j)] = round % 3 == 0 ? double(rng() % 3) - 1.0 + digit_base(j) * (rng() & 1 ? 0.5 : -0.5)
                                          : digit_value(rng, j);
        expect_same_patch(x);
    }
}

TEST_P(FastPatch, CarriesAroundTheWholeRing)
{
    const tables_guard tables(GetParam().q);
    std::vector<double> x(static_cast<size_t>(n));
    for (int j = 0; j < n; j++)
        x[size_t(j)] = digit_base(j) * 0.5 - 1.0;
    x[0] = high * 0.5;
    expect_same_patch(x);
    for (int j = 0; j < n; j++)
        x[size_t(j)] = 0.0 - digit_base(j) * 0.5;
    x[0] = -3.0 * high * 0.5 + 1.0;
    x[size_t(nm)] = -low;
    expect_same_patch(x);
}

INSTANTIATE_TEST_SUITE_P(Layouts, FastPatch, ::testing::ValuesIn(layouts));

// A digit whose carry does not fit in 32 bits stays; the fast step's check then ends the
// program with the report of the balance check, as the straightforward step's does.
class FastPatchDeathTest : public ::testing::TestWithParam<double> {};

TEST_P(FastPatchDeathTest, OversizedDigitFailsTheBalanceCheck)
{
    const tables_guard tables(521);
    for (const int at : {0, 5, n / 2, nm}) {
        SCOPED_TRACE(at);
        std::vector<double> x(static_cast<size_t>(n), 3.0);
        x[size_t(at)] = GetParam();
        std::vector<double> y = x;
        EXPECT_EXIT(
            {
                patch(x.data());
                check_balanced(x.data());
            },
            ::testing::ExitedWithCode(20), ::testing::Matcher<const std::string&>(balance_report));
        EXPECT_EXIT(
            {
                if (!patch_fast(y.data()))
                    check_balanced(y.data());
            },
            ::testing::ExitedWithCode(20), ::testing::Matcher<const std::string&>(balance_report));
    }
}

INSTANTIATE_TEST_SUITE_P(Values, FastPatchDeathTest, ::testing::Values(0x1p48, -0x1p48, 1e300, -INFINITY, NAN));

}  // namespace
