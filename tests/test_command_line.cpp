// The reading of the exponent and the choice of the signal length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common.h"
#include "driver.h"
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

struct word_case {
    std::string word;
    exponent_reading reading;
    int q;  // the exponent when the reading is ok
};

// Blanks, one plus sign and the ASCII digits only: digit strings far beyond any integer width,
// and bytes outside ASCII where digits or blanks would be, never wrap into a small exponent.
TEST(ReadExponent, BlanksSignAndDigitsOnly)
{
    const std::string nines(1000000, '9');
    const std::string zeros(1000000, '0');
    const std::vector<word_case> cases = {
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
        {" \t\n\v\f\r", exponent_bad, 0},
        {"-+31", exponent_bad, 0},
        {"++31", exponent_bad, 0},
        {"+ 31", exponent_bad, 0},
        {"-" + nines, exponent_bad, 0},
        {nines, exponent_too_large, 0},
        {"31" + zeros, exponent_too_large, 0},
        {"1" + zeros + "31", exponent_too_large, 0},
        {zeros + "31", exponent_ok, 31},
        {zeros + "1073741823", exponent_ok, 1073741823},
        {zeros + "1073741824", exponent_too_large, 0},
        {" \t" + zeros + "31" + nines, exponent_too_large, 0},
        {"\xff" "31", exponent_bad, 0},
        {"\x80", exponent_bad, 0},
        {"31\xff", exponent_bad, 0},
        {"\xc2\xa0" "31", exponent_bad, 0},              // no-break space
        {"\xe3\x80\x80" "31", exponent_bad, 0},          // ideographic space
        {"\xef\xbc\x93\xef\xbc\x91", exponent_bad, 0},  // full-width 3 1
        {"\xd9\xa3\xd9\xa1", exponent_bad, 0},          // Arabic-Indic 3 1
        {"\xe2\x88\x92" "31", exponent_bad, 0},          // the minus sign of Unicode
        {"3\xcc\x81", exponent_bad, 0},                 // 3 and a combining accent
    };
    for (const word_case& one : cases) {
        SCOPED_TRACE(one.word.size() > 40 ? one.word.substr(0, 40) + "... (" + std::to_string(one.word.size()) + " bytes)"
                                          : "word \"" + one.word + "\"");
        int q = -7;
        EXPECT_EQ(read_exponent(one.word.c_str(), &q), one.reading);
        EXPECT_EQ(q, one.reading == exponent_ok ? one.q : -7);  // untouched unless ok
    }
}
