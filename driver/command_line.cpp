// Reading the exponent, and the usage, help and version texts.
#include <cstdio>
#include <cstring>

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
    if (minus || v == 0)
        return exponent_bad;
    if (v > largest_exponent)
        return exponent_too_large;
    *q = int(v);
    return exponent_ok;
}

// Exactly these words: a first word that begins with a number is always an exponent.
bool asks_for_help(const char* word) { return strcmp(word, "-h") == 0 || strcmp(word, "--help") == 0; }
bool asks_for_version(const char* word) { return strcmp(word, "--version") == 0; }

static void write_usage(FILE* stream)
{
    fprintf(stream, "Usage:  tarvic q [QUIET]\n");
    fprintf(stream, "       q=Mersenne exponent (>4)\n");
}

// A mistake on the command line is told on the error stream, help that was asked for on standard output.
void showusage() { write_usage(stderr); }
void showhelp() { write_usage(stdout); }

// TARVIC_VERSION is the project version given by the build.
void showversion() { printf("tarvic %s\n", TARVIC_VERSION); }
