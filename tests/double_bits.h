// The IEEE bit pattern of a double, and the comparison of digits that must be exact.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

inline uint64_t bits_of(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}

// Success when every digit of got has the bits of the same digit of want; otherwise names the
// first that differs. Works on any two arrays of doubles of the same size.
template <class Got, class Want>
testing::AssertionResult same_bits(const Got& got, const Want& want)
{
    if (got.size() != want.size())
        return testing::AssertionFailure() << got.size() << " digits against " << want.size();
    for (size_t j = 0; j < got.size(); j++)
        if (bits_of(got[j]) != bits_of(want[j]))
            return testing::AssertionFailure() << "digit " << j << ": " << got[j] << " against " << want[j];
    return testing::AssertionSuccess();
}
