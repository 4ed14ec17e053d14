// Reading a fuzz input front to back, and the tables of the exponent it picks.
#pragma once

#include <cstdint>

#include "common.h"
#include "modsquare.h"

static const uint8_t* input_bytes;
static size_t input_left;

// The next bytes as a big-endian number; past the end of the input every byte reads as 0.
inline uint64_t take(int bytes)
{
    uint64_t v = 0;
    for (int i = 0; i < bytes; i++) {
        v = v << 8;
        if (input_left > 0) {
            v |= *input_bytes++;
            input_left--;
        }
    }
    return v;
}

// The fast path runs on the vector path the input picks, among those the processor has.
inline void use_path_of(int byte)
{
    use_vector_path(vector_path(byte % (best_path + 1)));
}

// An exponent from 1 to 2^14 - 1 (n at most 1024) from the next two bytes.
inline int take_exponent()
{
    return 1 + int(take(2) % 16383);
}

// The tables are built for the exponent of the input, and built again only when it changes.
inline void use_exponent(int q)
{
    static int tables_q = 0;
    if (q == tables_q)
        return;
    if (tables_q != 0)
        release_tables();
    setup_tables(q);
    tables_q = q;
}
