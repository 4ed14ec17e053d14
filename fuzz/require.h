// The check of every fuzz target.
#pragma once

#include <cstdlib>

// A finding: libFuzzer reports the abort with the input that caused it.
inline void require(bool condition)
{
    if (!condition)
        abort();
}
