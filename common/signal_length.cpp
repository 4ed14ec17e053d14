// The signal length of an exponent: the number of digits and of every transform.
#include "common.h"
#include "tarvic.h"

int n, nm;

void choose_signal_length(int q)
{
    n = 2;
    while (32 * n <= q)
        n = 2 * n;
    n = 2 * n;
    nm = n - 1;
}
