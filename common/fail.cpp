// A failed internal check, and the progress line that a report on the error stream must erase first.
#include <cstdio>
#include <cstdlib>

#include "tarvic.h"

int status_line_width;

void erase_status_line()
{
    if (status_line_width > 0) {
        fprintf(stderr, "\r%*s\r", status_line_width, "");
        fflush(stderr);
    }
    status_line_width = 0;
}

void fail_assertion(const char* condition, int line)
{
    erase_status_line();
    fflush(stdout);
    fprintf(stderr, "Assertion (%s) failed in file %s at line %d\n", condition, "tarvic", line);
    fprintf(stderr, "\nAbnormal program termination\n");
    exit(20);
}
