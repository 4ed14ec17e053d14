// The two ways a run stops early: a failed internal check, and memory that cannot be had.
#include <cstdio>
#include <cstdlib>

#include "tarvic.h"

void fail_assertion(const char* condition, int line)
{
    progress_end();
    fflush(stdout);
    fprintf(stderr, "Assertion (%s) failed in file %s at line %d\n", condition, "tarvic", line);
    fprintf(stderr, "\nAbnormal program termination\n");
    exit(20);
}

void* allocate(size_t count, size_t size, const char* what)
{
    void* block = malloc(count * size);
    if (block == nullptr) {
        fflush(stdout);
        fprintf(stderr, "tarvic: out of memory: cannot allocate %s (%zu bytes)\n", what, count * size);
        exit(1);
    }
    return block;
}
