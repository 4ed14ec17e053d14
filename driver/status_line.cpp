// The line drawn over itself on the error stream (the progress line), and its erasure before every
// report there, common's too.
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common.h"
#include "driver.h"
#include "tarvic.h"

// The width of the line now drawn, 0 when there is none: a process has one error stream.
static int status_line_width;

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
    error_stream_prelude = nullptr;
}

// Padded to the widest text since the line was last erased, which covers every shorter one.
void draw_status_line(const char* text)
{
    const int width = int(strlen(text));
    if (width > status_line_width)
        status_line_width = width;
    error_stream_prelude = erase_status_line;
    fprintf(stderr, "\r%-*s", status_line_width, text);
    fflush(stderr);
}

void narrow_status_line(int columns)
{
    if (columns > 0 && status_line_width > columns - 1)
        erase_status_line();
}
