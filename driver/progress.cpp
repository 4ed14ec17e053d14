// The progress line of a quiet run on a terminal: iteration, percentage done, speed and time left.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "tarvic.h"

int progress_due;

static int iterations_of_run;
static int first_iteration;  // squarings done before this run: a resumed run counts from there
static double start_seconds;
static double check_seconds;  // the last reading of the clock, and the iteration it was taken at
static int check_iteration;
static int check_interval;  // iterations from one reading of the clock to the next, at least 1
static double draw_seconds;  // when the line was last written

static double monotonic_seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

void progress_text(char* text, size_t size, int i, int first, int iterations, double seconds)
{
    // Rounded down, so that 100.0% means the last squaring is done.
    const double percent = floor(1000.0 * double(i) / double(iterations)) / 10.0;
    // A resumed run counts its speed from the squarings it has done itself.
    const double rate = double(i > first ? i - first : 1) / (seconds > 1e-9 ? seconds : 1e-9);
    const long long left = llround(double(iterations - i) / rate);
    char speed[32];
    snprintf(speed, sizeof speed, rate < 10.0 ? "%.2f" : "%.0f", rate);
    snprintf(text, size, "iteration %d/%d  %.1f%%  %s it/s  %lld:%02lld:%02lld left", i, iterations, percent, speed,
             left / 3600, left / 60 % 60, left % 60);
}

void progress_begin(int first, int iterations, bool quiet)
{
    status_line_width = 0;
    progress_due = 0;  // iterations count from 1: never due
    if (!quiet || first >= iterations || isatty(STDERR_FILENO) != 1)
        return;
    iterations_of_run = iterations;
    first_iteration = first;
    start_seconds = monotonic_seconds();
    check_seconds = start_seconds;
    check_iteration = first;
    check_interval = 1;
    progress_due = first + 1;
}

void progress_show(int i)
{
    const double now = monotonic_seconds();
    // The next reading about 0.05 s after this one, the interval growing at most fourfold at a time.
    const double per_second = double(i - check_iteration) / (now - check_seconds > 1e-9 ? now - check_seconds : 1e-9);
    double interval = 0.05 * per_second;
    if (interval > 4.0 * check_interval)
        interval = 4.0 * check_interval;
    if (interval > iterations_of_run)
        interval = iterations_of_run;
    check_interval = interval < 1.0 ? 1 : int(interval);
    check_seconds = now;
    check_iteration = i;
    // i + check_interval stays below 2^31: both are below 2^30.
    progress_due = i + check_interval;

    if (status_line_width > 0 && now - draw_seconds < 0.25)
        return;
    char text[128];
    progress_text(text, sizeof text, i, first_iteration, iterations_of_run, now - start_seconds);
    const int width = int(strlen(text));
    if (width > status_line_width)
        status_line_width = width;
    fprintf(stderr, "\r%-*s", status_line_width, text);
    fflush(stderr);
    draw_seconds = now;
}

void progress_end()
{
    erase_status_line();
    progress_due = 0;
}
