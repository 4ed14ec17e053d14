// Release of the tables built during set-up, in the order they were built.
#include "tarvic.h"

void release_tables()
{
    release_block(cn);
    release_block(sn);
    release_block(permute);
    release_block(scrambled);
    release_block(twiddle_runs);
    release_block(two_to_phi);
    release_block(two_to_minusphi);
}
