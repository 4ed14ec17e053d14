// The reading of the exponent and the choice of the signal length.
#include <gtest/gtest.h>

#include <string>

#include "tarvic.h"

TEST(SignalLength, BoundariesOfEveryDoubling)
{
    const struct {
        int q, n;
    } cases[] = {{1, 4}, {5, 4}, {31, 4}, {32, 4}, {63, 4}, {64, 8}, {127, 8}, {128, 16}, {255, 16}, {256, 32}};
    for (const auto& one : cases) {
        SCOPED_TRACE("q = " + std::to_string(one.q));
        choose_signal_length(one.q);
        EXPECT_EQ(n, one.n);
        EXPECT_EQ(nm, one.n - 1);
    }
    // From 2^k to 2^(k+1) - 1, n = 2^(k-3), up to the largest exponent of the data model.
    for (int k = 6; k <= 29; k++) {
        for (const int q : {1 << k, (1 << k) + 1, int((2LL << k) - 1)}) {
            SCOPED_TRACE("q = " + std::to_string(q));
            choose_signal_length(q);
            EXPECT_EQ(n, 1 << (k - 3));
            EXPECT_EQ(nm, n - 1);
        }
    }
}

TEST(ReadExponent, BlanksSignAndDigitsOnly)
{
    const struct {
        const char* word;
        exponent_reading reading;
        int q;  // when the reading is ok
    } cases[] = {
        {"31", exponent_ok, 31},
        {" +31", exponent_ok, 31},
        {"\t\n\v\f\r 31", exponent_ok, 31},
        {"0031", exponent_ok, 31},
        {"+00000000000000000000000000031", exponent_ok, 31},
        {"1", exponent_ok, 1},
        {"1073741823", exponent_ok, 1073741823},
        // Anything after the digits: the user meant another number, or none.
        {"31abc", exponent_bad, 0},
        {"31 7", exponent_bad, 0},
        {"31 ", exponent_bad, 0},
        {"31\n7", exponent_bad, 0},
        {"31.9", exponent_bad, 0},
        {"3.5", exponent_bad, 0},
        {"2e1", exponent_bad, 0},
        {"1e5", exponent_bad, 0},
        {"1,257,787", exponent_bad, 0},
        {"1073741824abc", exponent_bad, 0},
        {"abc", exponent_bad, 0},
        {"", exponent_bad, 0},
        {"-", exponent_bad, 0},
        {"+", exponent_bad, 0},
        {"   ", exponent_bad, 0},
        {"+-5", exponent_bad, 0},
        {"- 5", exponent_bad, 0},
        {"0", exponent_bad, 0},
        {"-0", exponent_bad, 0},
        {"0000", exponent_bad, 0},
        {"0x1F", exponent_bad, 0},
        {"-5", exponent_bad, 0},
        {"-99999999999999999999", exponent_bad, 0},
        {"1073741824", exponent_too_large, 0},
        {"2147483648", exponent_too_large, 0},
        {"4294967327", exponent_too_large, 0},  // 2^32 + 31
        {"18446744073709551647", exponent_too_large, 0},  // 2^64 + 31
        {"999999999999999999999999999999", exponent_too_large, 0},
    };
    for (const auto& one : cases) {
        SCOPED_TRACE(std::string("word \"") + one.word + "\"");
        int q = -7;
        EXPECT_EQ(read_exponent(one.word, &q), one.reading);
        EXPECT_EQ(q, one.reading == exponent_ok ? one.q : -7);  // untouched unless ok
    }
}
