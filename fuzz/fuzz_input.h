// Reading a fuzz input front to back, and the tables of the exponent it picks.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "tarvic.h"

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

// The fast path runs its AVX2 kernels or its scalar code as the input says, AVX2 only where the
// processor has it.
inline void use_avx2(bool wanted)
{
    static const bool processor_has_avx2 = avx2;
    avx2 = wanted && processor_has_avx2;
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
    choose_signal_length(q);
    init_fft();
    init_fft_fast();
    init_tarvic(q);
    tables_q = q;
}
