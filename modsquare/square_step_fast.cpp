// One squaring modulo 2^q - 1 on the fast path: the same digits and error as tarvic_square.
#include "tarvic.h"
#include "vector_kernels.h"
#include "workers.h"

std::atomic<int64_t> serial_release_slots(0);

// What follows the read-back, given the largest magnitude it read.
static double release_and_check(double* x, double largest)
{
    bool balanced = false;
    double err;
    if (!(largest < fast_release_bound) || n < fast_release_least_n || low < fast_release_least_low) {
        // Outputs too large to round, or not finite; signals so small, or digits so short,
        // that a piece can go around the ring to its own slot.
        err = addsignal(x);
        patch(x);
    } else if (avx2 && n >= vector_release_least_n) {
        err = avx512 ? release_normalise_avx512(x, scrambled, largest)
                     : release_normalise_avx2(x, scrambled, largest);
        balanced = true;
    } else {
        err = release_fast(x, largest);
        balanced = patch_fast(x);
    }
    // The normalisation knows when every digit ends within its limit; otherwise the check
    // finds the first that does not.
    if (!balanced)
        check_balanced(x);
    return err;
}

double finish_square_fast(double* x)
{
    return release_and_check(x, read_back_fast(x));
}

// The three sweeps of the column order, the load with the first and the read-back with the
// last: each group of ranges is transformed while the load has just left it in cache, and read
// back while the inverse transform has. x holds nothing from its load to its read-back, so the
// tiles of the column pass take their buffers there, one for each worker.
static double square_in_sweeps(double* x)
{
    const int groups = range_groups();
    const int tiles = column_tiles();
    const int workers = workers_for(n, parallel_load_least);
    parallel_ranges(groups, workers, [=](int begin, int end, int) {
        for (int g = begin; g < end; g++) {
            weighted_load_group(x, g);
            forward_ranges_fast(scrambled, g);
        }
    });
    // The buffers in x: n / column_buffer_slots() = P / (16 column_tile_units) of them.
    const int buffers = n / column_buffer_slots();
    const int column_workers = workers < tiles && workers < buffers ? workers : tiles < buffers ? tiles : buffers;
    parallel_ranges(tiles, column_workers, [=](int begin, int end, int w) {
        column_pass_fast(scrambled, column_square_sweep, begin, end, x + size_t(w) * size_t(column_buffer_slots()));
    });
    const double largest = parallel_max(groups, workers, [=](int begin, int end, int) {
        double most = 0.0;
        for (int g = begin; g < end; g++) {
            inverse_ranges_fast(scrambled, g);
            const double seen = read_back_group(x, g);
            most = seen > most ? seen : most;
        }
        return most;
    });
    return release_and_check(x, largest);
}

double tarvic_square_fast(double* x)
{
    if (n >= column_least_n)
        return square_in_sweeps(x);
    weighted_load_fast(x);
    squareg_fast(scrambled);
    return finish_square_fast(x);
}
