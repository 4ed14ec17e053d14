// Transform tables for one signal length, freed when the test leaves their scope, and the helpers
// of tests over lengths.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "double_bits.h"
#include "modsquare.h"
#include "tarvic.h"
#include "transform.h"

// Sets n and nm and builds cn, sn, permute, scrambled and the fast path's twiddle runs;
// frees them on destruction, so a failed assertion part-way through a test leaks nothing.
struct transform_tables {
    explicit transform_tables(int length)
    {
        n = length;
        nm = length - 1;
        init_fft();
        init_fft_fast();
    }
    // The weight tables, which these do not build, are null and release_tables leaves them so.
    ~transform_tables() { release_tables(); }
    transform_tables(const transform_tables&) = delete;
    transform_tables& operator=(const transform_tables&) = delete;
};

inline int log2_of(int length)
{
    int k = 0;
    while ((1 << k) < length)
        k++;
    return k;
}

// The powers of two from smallest to largest.
inline std::vector<int> lengths(int smallest, int largest)
{
    std::vector<int> all;
    for (int length = smallest; length <= largest; length *= 2)
        all.push_back(length);
    return all;
}

inline std::string length_name(const testing::TestParamInfo<int>& test) { return "n" + std::to_string(test.param); }
