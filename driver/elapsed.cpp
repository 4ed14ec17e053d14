// The clock around the squaring loop, a failed reading of it, and the report of the time it took.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "driver.h"
#include "tarvic.h"

// A monotonic clock: setting the time of day during a run does not change the report.
int timer(clock_reading* reading)
{
    timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0)
        return -1;
    reading->seconds = uint32_t(now.tv_sec);
    reading->microseconds = uint32_t(now.tv_nsec / 1000);
    return 0;
}

double stopwatch_reading(stopwatch* watch, int result, const clock_reading* reading)
{
    if (result != 0)
        return watch->running ? elapsed_seconds(&watch->started, &watch->last) : 0.0;
    if (!watch->running) {
        watch->started = *reading;
        watch->running = true;
    }
    watch->last = *reading;
    return elapsed_seconds(&watch->started, reading);
}

double stopwatch_seconds(stopwatch* watch)
{
    // Told once: a run of weeks would otherwise repeat it at every squaring.
    static bool told;
    clock_reading now = watch->last;
    const int result = timer(&now);
    if (result != 0 && !told) {
        const int failure = errno;
        erase_status_line();
        fprintf(stderr, "tarvic: cannot read the clock: %s; the run goes on, its time counting only the readings "
                        "that work\n",
                strerror(failure));
        told = true;
    }
    return stopwatch_reading(watch, result, &now);
}

double elapsed_seconds(const clock_reading* earlier, const clock_reading* later)
{
    // 64 bits hold runs of any length; a later reading before the earlier one counts as no time.
    int64_t elapsed = (int64_t(later->seconds) - int64_t(earlier->seconds)) * 1000000
                      + (int64_t(later->microseconds) - int64_t(earlier->microseconds));
    if (elapsed < 0)
        elapsed = 0;
    return double(elapsed) / 1000000.0;
}

void print_time(double s)
{
    if (s > 60.0)
        printf("time  : %d mn %d s\n", int(s / 60.0), int(fmod(s, 60.0)));
    else
        printf("time  : %f s\n", s);
}
