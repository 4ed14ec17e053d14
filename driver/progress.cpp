// The progress line of a quiet run on a terminal: what the set-up builds, then iteration,
// percentage done, speed and time left, each fitted to the width of the terminal.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "driver.h"
#include "modsquare.h"
#include "tarvic.h"

static int iterations_of_run;
static int first_iteration;  // squarings done before this run: a resumed run counts from there
static double start_seconds;
static double check_seconds;  // the last reading of the clock, and the iteration it was taken at
static int check_iteration;
static int check_interval;  // iterations from one reading of the clock to the next, at least 1
static double draw_seconds;  // when the line was last written
static int terminal_columns;  // 0 when the terminal does not say
static volatile sig_atomic_t width_changed;  // by SIGWINCH; the next redraw reads the width again

// A reading that fails counts as the last one that worked: the line then stands still.
static double monotonic_seconds()
{
    static double last;
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) == 0)
        last = double(now.tv_sec) + double(now.tv_nsec) / 1e9;
    return last;
}

// Room for the longest form of either line.
const int form_size = 96;

// The first of the forms, widest first, that fits in columns - 1 characters, else the last cut to
// fit: a line as wide as the terminal would wrap before the return that starts the next redraw.
static void fit_line(char* text, size_t size, const char (*forms)[form_size], int count, int columns)
{
    const int most = columns > 0 ? columns - 1 : INT_MAX;
    int k = 0;
    while (k + 1 < count && strlen(forms[k]) > size_t(most))
        k++;
    snprintf(text, size, "%.*s", most, forms[k]);
}

void progress_text(char* text, size_t size, int i, int first, int iterations, double seconds, int columns)
{
    // Rounded down, so that 100.0% means the last squaring is done.
    const double percent = floor(1000.0 * double(i) / double(iterations)) / 10.0;
    // A resumed run counts its speed from the squarings it has done itself.
    const double rate = double(i > first ? i - first : 1) / (seconds > 1e-9 ? seconds : 1e-9);
    const long long left = llround(double(iterations - i) / rate);
    char speed[32];
    snprintf(speed, sizeof speed, rate < 10.0 ? "%.2f" : "%.0f", rate);
    // The speed goes first, then the percentage, then the time left; the counts stay longest.
    char forms[5][form_size];
    snprintf(forms[0], form_size, "iteration %d/%d  %.1f%%  %s it/s  %lld:%02lld:%02lld left", i, iterations, percent,
             speed, left / 3600, left / 60 % 60, left % 60);
    snprintf(forms[1], form_size, "iteration %d/%d  %.1f%%  %lld:%02lld:%02lld left", i, iterations, percent,
             left / 3600, left / 60 % 60, left % 60);
    snprintf(forms[2], form_size, "iteration %d/%d  %lld:%02lld:%02lld left", i, iterations, left / 3600,
             left / 60 % 60, left % 60);
    snprintf(forms[3], form_size, "iteration %d/%d", i, iterations);
    snprintf(forms[4], form_size, "it %d/%d", i, iterations);
    fit_line(text, size, forms, 5, columns);
}

void setup_text(char* text, size_t size, int length, size_t bytes, int columns)
{
    int log_length = 0;
    while ((1 << log_length) < length)
        log_length++;
    char memory[32];
    if (bytes < 1024)
        snprintf(memory, sizeof memory, "%zu bytes", bytes);
    else if (bytes < size_t(1) << 20)
        snprintf(memory, sizeof memory, "%.1f KiB", double(bytes) / 0x1p10);
    else if (bytes < size_t(1) << 30)
        snprintf(memory, sizeof memory, "%.1f MiB", double(bytes) / 0x1p20);
    else
        snprintf(memory, sizeof memory, "%.1f GiB", double(bytes) / 0x1p30);
    char forms[2][form_size];
    snprintf(forms[0], form_size, "setting up n = 2^%d: %s of tables", log_length, memory);
    snprintf(forms[1], form_size, "setting up: %s", memory);
    fit_line(text, size, forms, 2, columns);
}

static bool line_wanted(int first, int iterations, bool quiet)
{
    return quiet && iterations > first && isatty(STDERR_FILENO) == 1;
}

// The flag is cleared before the reading, so that a change during it is read at the next redraw.
// A line drawn wider than the terminal has become is erased now: padding a narrower one over it
// would wrap.
static void read_width()
{
    width_changed = 0;
    terminal_columns = error_stream_columns();
    narrow_status_line(terminal_columns);
}

static void note_width_change(int)
{
    width_changed = 1;
}

static void watch_width()
{
    struct sigaction action = {};
    action.sa_handler = note_width_change;
    sigemptyset(&action.sa_mask);
    // A write that the signal interrupts goes on rather than failing.
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
    read_width();
}

void progress_setup_line(int iterations, bool quiet)
{
    if (!line_wanted(0, iterations, quiet))
        return;
    watch_width();
    char text[128];
    setup_text(text, sizeof text, n, setup_bytes(), terminal_columns);
    draw_status_line(text);
}

int progress_begin(int first, int iterations, bool quiet)
{
    if (!line_wanted(first, iterations, quiet))
        return 0;
    watch_width();
    iterations_of_run = iterations;
    first_iteration = first;
    start_seconds = monotonic_seconds();
    check_seconds = start_seconds;
    check_iteration = first;
    check_interval = 1;
    // The first line is drawn at once, over the set-up line.
    draw_seconds = start_seconds - 1.0;
    return first + 1;
}

int progress_show(int i)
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
    const int due = i + check_interval;

    if (now - draw_seconds < 0.25)
        return due;
    if (width_changed)
        read_width();
    char text[128];
    progress_text(text, sizeof text, i, first_iteration, iterations_of_run, now - start_seconds, terminal_columns);
    draw_status_line(text);
    draw_seconds = now;
    return due;
}

void progress_end()
{
    erase_status_line();
    signal(SIGWINCH, SIG_DFL);
}
