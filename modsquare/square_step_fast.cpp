// One squaring modulo 2^q - 1 on the fast path: the same digits and error as tarvic_square.
#include "common.h"
#include "modsquare.h"
#include "tarvic.h"
#include "transform.h"
#include "vector_kernels.h"
#include "workers.h"

std::atomic<int64_t> serial_release_slots(0);

double finish_square_fast(double* x)
{
    if (avx2 && n >= vector_release_least_n && low >= fast_release_least_low) {
        // The vector release weights the outputs as it loads them, which spares the read-back its
        // sweep over x: the whole squaring took 0.94 to 0.99 of its time on one worker at 2^10
        // to 2^22, and 0.89 to 0.99 on 2 and 8 workers at 2^17 to 2^22 (doc/performance.md).
        const double most = move_back_fast(x);
        if (most < fast_release_bound)
            return avx512 ? release_normalise_avx512(x, scrambled, most) : release_normalise_avx2(x, scrambled, most);
        // An unweighted output of 2^51 or more: the read-back weights them, and the release of
        // the scalar path takes them where the weighted ones allow.
    }
    const double largest = read_back_fast(x);
    bool balanced = false;
    double err;
    if (!(largest < fast_release_bound) || n < fast_release_least_n || low < fast_release_least_low) {
        // Outputs too large to round, or not finite; signals so small, or digits so short,
        // that a piece can go around the ring to its own slot.
        err = addsignal(x);
        patch(x);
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

double tarvic_square_fast(double* x)
{
    weighted_load_fast(x);
    if (n >= column_least_n)
        squareg_columns(scrambled, x, n / column_buffer_slots());
    else
        squareg_fast(scrambled);
    return finish_square_fast(x);
}
