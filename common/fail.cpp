// A failed internal check, and what comes before every report of common on the error stream.
#include <cstdio>
#include <cstdlib>

#include "common.h"

void (*error_stream_prelude)();

void error_report_starts()
{
    if (error_stream_prelude != nullptr)
        error_stream_prelude();
}

void fail_assertion(const char* condition, int report_line)
{
    error_report_starts();
    fflush(stdout);
    fprintf(stderr, "Assertion (%s) failed in file %s at line %d\n", condition, "tarvic", report_line);
    fprintf(stderr, "\nAbnormal program termination\n");
    exit(20);
}
