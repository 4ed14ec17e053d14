// A failed internal check, and the progress line that a report on the error stream must erase first.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "common.h"


int status_line_width;

int error_stream_columns()
{
    winsize size;
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

void erase_status_line()
{
    if (status_line_width > 0) {
        const int columns = error_stream_columns();
        // A terminal narrowed since the line was drawn would wrap blanks as wide as the line onto a
        // new row: the row is cleared from its start instead.
        if (columns > 0 && status_line_width > columns - 1)
            fputs("\r\033[K", stderr);
        else
            fprintf(stderr, "\r%*s\r", status_line_width, "");
        fflush(stderr);
    }
    status_line_width = 0;
}

void fail_assertion(const char* condition, int report_line)
{
    erase_status_line();
    fflush(stdout);
    fprintf(stderr, "Assertion (%s) failed in file %s at line %d\n", condition, "tarvic", report_line);
    fprintf(stderr, "\nAbnormal program termination\n");
    exit(20);
}
