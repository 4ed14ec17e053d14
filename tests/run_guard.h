// A test of 2^q - 1 set up in the process as the program sets it up, to run and stop its
// squarings from a test.
#pragma once

#include <string>

#include "common.h"
#include "driver.h"
#include "tables_guard.h"
#include "tarvic.h"

// The tables, the residue x and the good state, resumed from the state file when a path is
// given (open_state's status in opened); the options are back to their defaults on exit.
struct run_guard {
    std::string path;
    tables_guard tables;
    double* x;
    int opened;
    explicit run_guard(int q, const std::string& state_path = "") : path(state_path), tables(q)
    {
        checkpoint_path = path.empty() ? nullptr : path.c_str();
        every_seconds = 600;
        stop_signal = 0;
        state_unsaved = false;
        start_good_state();
        opened = checkpoint_path == nullptr ? -1 : open_state(checkpoint_path, q);
        x = static_cast<double*>(allocate(size_t(n), sizeof(double), "the residue"));
        begin_run(x);
    }
    ~run_guard()
    {
        release_block(x);
        release_good_state();
        checkpoint_path = nullptr;
        stop_signal = 0;
    }
    run_guard(const run_guard&) = delete;
    run_guard& operator=(const run_guard&) = delete;
};
