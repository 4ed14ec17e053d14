// The set-up and release of every table of a test of 2^q - 1.
#include "tarvic.h"

void setup_tables(int q)
{
    choose_signal_length(q);
    init_fft();
    init_fft_fast();
    init_tarvic(q);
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
    release(two_to_phi);
    release(two_to_minusphi);
}
