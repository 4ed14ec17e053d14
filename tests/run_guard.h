// A test of 2^q - 1 set up in the process as the program sets it up, to run and stop its
// squarings from a test.
#pragma once

#include <csignal>
#include <string>

#include "common.h"
#include "driver.h"
#include "tables_guard.h"
#include "tarvic.h"

// The tables, the residue x, the state of the test, resumed from the state file when a path is
// given (open_state's status in opened), and a run from there at the default --every, which stops
// where the test sets stop. Nothing of it outlives the guard, and nothing of the process needs
// resetting after it.
struct run_guard {
    std::string path;
    tables_guard tables;
    test_state state;
    int opened;
    double* x;
    volatile sig_atomic_t stop = 0;
    test_run loop;
    explicit run_guard(int q, const std::string& state_path = "")
        : path(state_path), tables(q), state(start_good_state(q, path.empty() ? nullptr : path.c_str()))
    {
        opened = state.path == nullptr ? -1 : open_state(&state);
        x = static_cast<double*>(allocate(size_t(n), sizeof(double), "the residue"));
        loop = begin_run(&state, x, 600);
        loop.stop = &stop;
    }
    ~run_guard()
    {
        release_block(x);
        release_good_state(&state);
    }
    run_guard(const run_guard&) = delete;
    run_guard& operator=(const run_guard&) = delete;
};
