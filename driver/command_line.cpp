// Reading the exponent: blanks, one optional +, digits and nothing more.
#include "driver.h"
#include "tarvic.h"

// 32n must stay a signed 32-bit integer while n is chosen, and n at most 2^26.
static const long long largest_exponent = (1LL << 30) - 1;

exponent_reading read_exponent(const char* word, int* q)
{
    const char* p = word;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r')
        p++;
    const bool minus = *p == '-';
    if (*p == '+' || *p == '-')
        p++;
    if (*p < '0' || *p > '9')
        return exponent_bad;
    long long v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        if (v <= largest_exponent)  // saturate: any longer number is too large
            v = 10 * v + (*p - '0');
    // Anything after the digits ("2e1", "1,257,787", "3.5") means another number than the digits.
    if (minus || v == 0 || *p != '\0')
        return exponent_bad;
    if (v > largest_exponent)
        return exponent_too_large;
    *q = int(v);
    return exponent_ok;
}
