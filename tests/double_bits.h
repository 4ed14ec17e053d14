// The IEEE bit pattern of a double, for comparing results that must be exact.
#pragma once

#include <cstdint>
#include <cstring>

inline uint64_t bits_of(double v)
{
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    return u;
}
