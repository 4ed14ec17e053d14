// The module-level tables of a test of 2^q - 1, built for the lifetime of one guard.
#pragma once

#include <cstdlib>

#include "modsquare.h"

// Every table of a test of 2^q - 1, freed on exit.
struct tables_guard {
    explicit tables_guard(int q)
    {
        setup_tables(q);
    }
    ~tables_guard() { release_tables(); }
    tables_guard(const tables_guard&) = delete;
    tables_guard& operator=(const tables_guard&) = delete;
};
