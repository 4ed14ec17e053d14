// The set-up and release of every table of a test of 2^q - 1.
#include "common.h"
#include "modsquare.h"
#include "tarvic.h"
#include "transform.h"

void setup_tables(int q)
{
    choose_signal_length(q);
    init_fft();
    init_fft_fast();
    init_tarvic(q);
}

// The blocks of init_fft, init_fft_fast and init_tarvic and the residue of main, known from n
// alone, so that the program can say what it takes before it asks for any of it.
size_t setup_bytes()
{
    // cn, sn, scrambled, two_to_phi, two_to_minusphi and the residue; permute; the twiddle runs.
    size_t bytes = 6 * size_t(n) * sizeof(double) + size_t(n) * sizeof(int);
    if (n >= vector_transform_least_n)
        bytes += size_t(n - 16) * sizeof(double);
    if (n >= column_least_n)
        bytes += size_t(column_buffer_slots()) * sizeof(double);
    return bytes;
}

template <class T>
static void release(T*& table)
{
    release_block(table);
    table = nullptr;
}

// In the order the tables were built; the pointers are cleared, so that a second release frees nothing.
void release_tables()
{
    release(cn);
    release(sn);
    release(permute);
    release(scrambled);
    release(twiddle_runs);
    release(column_buffer);
    release(two_to_phi);
    release(two_to_minusphi);
}
