// Release of the tables built during set-up, in the order they were built.
#include <cstdlib>

#include "tarvic.h"

void release_tables()
{
    free(cn);
    free(sn);
    free(permute);
    free(scrambled);
    free(twiddle_runs);
    free(two_to_phi);
    free(two_to_minusphi);
}
