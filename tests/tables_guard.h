// The module-level tables of a test of 2^q - 1, built for the lifetime of one guard.
#pragma once

#include <cstdlib>

#include "tarvic.h"

// Sets n for q, builds the transform tables (the fast path's too) and the digit layout;
// frees them all on exit.
struct tables_guard {
    explicit tables_guard(int q)
    {
        choose_signal_length(q);
        init_fft();
        init_fft_fast();
        init_tarvic(q);
    }
    ~tables_guard() { release_tables(); }
    tables_guard(const tables_guard&) = delete;
    tables_guard& operator=(const tables_guard&) = delete;
};
