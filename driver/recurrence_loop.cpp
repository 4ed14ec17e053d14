// The loop of the recurrence: the squarings of a test, the lines of a run that is not quiet, the
// checks against hardware faults with the saves of the state that passed, and the stops at a
// signal or a lost output.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "common.h"
#include "driver.h"
#include "modsquare.h"
#include "tarvic.h"

static const int check_passed = -1;
static const int went_back = -2;
static const int check_stopped = -3;

test_run begin_run(test_state* state, double* x, int every_seconds)
{
    restore_good_state(state, x);
    latest_is_good(state);
    test_run run = {};
    run.state = state;
    run.every_seconds = every_seconds;
    run.stop = &stop_signal;
    run.iteration = state->good.iteration;
    run.seconds = state->good.seconds;
    run.maxerr = state->good.maxerr;
    run.printed_through = state->good.iteration;
    run.check_interval = every_seconds;
    run.told_interval = false;
    run.failed_from = -1;
    run.progress_due = 0;
    return run;
}

// The residue after run->iteration squarings is checked; when it passes it is the good state,
// saved where there is a state file. When it fails, x goes back to the good state, which is
// checked again at once: memory may have let that copy down too. A failure of that copy, or a
// second failure before the squarings from it get past a check, ends the run. A stop signal
// during a check ends it at once, unfinished (check_stopped), x as it was or the good state.
static int check_point(test_run* run, double* x)
{
    test_state* const state = run->state;
    stopwatch check = {};
    stopwatch_seconds(&check);
    const int kept = keep_if_sound(state, x, run->iteration, run->seconds, run->maxerr, run->stop);
    if (kept == residue_unchecked)
        return check_stopped;
    if (kept == residue_kept) {
        // Only a pass beyond the residue the run went back to shows that the squarings got past
        // the fault; the residue itself, checked again, passes whether or not the fault remains.
        if (run->iteration > run->failed_from)
            run->failed_from = -1;
        // Where one check would cost more than 1% of the squarings between two, the interval
        // grows to keep it at 1%; the saves keep to --every.
        const double cost = stopwatch_seconds(&check);
        const double every = run->every_seconds;
        run->check_interval = 100.0 * cost > every ? 100.0 * cost : every;
        if (run->check_interval > every && !run->told_interval) {
            erase_status_line();
            fprintf(stderr, "tarvic: one check against hardware faults takes %.1f s: the residue is checked every "
                            "%.0f s, to keep the checks below 1%% of the run\n",
                    cost, run->check_interval);
            run->told_interval = true;
        }
        if (state->path != nullptr) {
            latest_is_good(state);
            save_state(state);
        }
        return check_passed;
    }
    erase_status_line();
    const int failed_at = run->iteration;
    const residue_state& good = state->good;
    if (run->failed_from != good.iteration) {
        fprintf(stderr, "tarvic: the residue of iteration %d failed the check against hardware faults; "
                        "going back to iteration %d\n",
                failed_at, good.iteration);
        run->failed_from = good.iteration;
        restore_good_state(state, x);
        run->iteration = good.iteration;
        run->maxerr = good.maxerr;
        const int again = keep_if_sound(state, x, good.iteration, good.seconds, good.maxerr, run->stop);
        if (again == residue_kept)
            return went_back;
        if (again == residue_unchecked)
            return check_stopped;
    }
    fprintf(stderr, "tarvic: the residue of iteration %d failed the check again after going back to iteration %d: "
                    "the processor or memory is not reliable\n",
            failed_at, state->good.iteration);
    return status_failed_check;
}

// The residue of x as it is, unchecked, saved next to the good state: a save costs a write, not
// a check, so it waits for none.
static void save_latest(const test_run* run, const double* x)
{
    take_latest(run->state, x, run->iteration, run->seconds, run->maxerr);
    save_state(run->state);
}

// A stop signal: the state saved at once, where there is a state file, and the stop told.
static int stopped(const test_run* run, const double* x, int signal_number)
{
    const test_state* const state = run->state;
    const int q = state->q;
    progress_end();
    if (state->path == nullptr) {
        fprintf(stderr, "tarvic: stopped at iteration %d of %d; nothing saved (use --checkpoint)\n", run->iteration,
                q - 2);
        return 128 + signal_number;
    }
    save_latest(run, x);
    if (state->unsaved) {
        fprintf(stderr, "tarvic: stopped at iteration %d of %d; the state could not be saved\n", run->iteration,
                q - 2);
    } else {
        static char quoted_path[quoted_path_size];
        quote_path(quoted_path, sizeof quoted_path, state->path);
        fprintf(stderr, "tarvic: stopped at iteration %d of %d; state saved to %s\n", state->latest.iteration,
                q - 2, quoted_path);
    }
    return 128 + signal_number;
}

// Standard output failed: the state is saved as at a stop, where there is a state file, then the
// cause is told. A reader that has gone away ends the run as it ends any filter, by SIGPIPE.
static int output_lost(const test_run* run, const double* x, int failure)
{
    if (run->state->path != nullptr)
        save_latest(run, x);
    progress_end();
    if (failure == EPIPE)
        return 128 + SIGPIPE;
    fprintf(stderr, "tarvic: cannot write the result: %s\n", strerror(failure));
    return status_output_lost;
}

int run_test(test_run* run, double* x, int until, bool quiet)
{
    test_state* const state = run->state;
    const int q = state->q;
    const bool saving = state->path != nullptr;
    run->progress_due = progress_begin(run->iteration, until, quiet);
    // A clock that cannot be read stops no run: the seconds then stand still.
    stopwatch clock = {};
    stopwatch_seconds(&clock);
    const double seconds_before = run->seconds;
    double next_check = run->check_interval;  // in seconds from the clock's start
    double next_save = run->every_seconds;
    for (;;) {
        const double seconds = stopwatch_seconds(&clock);
        run->seconds = seconds_before + seconds;
        const int signal_number = *run->stop;
        if (signal_number != 0)
            return stopped(run, x, signal_number);
        if (saving && seconds >= next_save && run->iteration < until) {
            // Digits that are not integers within their limits are a fault: checked at once.
            if (take_latest(state, x, run->iteration, run->seconds, run->maxerr))
                save_state(state);
            else
                next_check = seconds;
            next_save = stopwatch_seconds(&clock) + run->every_seconds;
        }
        if (run->iteration >= until || seconds >= next_check) {
            const int status = check_point(run, x);
            if (status >= 0) {
                progress_end();
                return status;
            }
            if (status == check_stopped)
                return stopped(run, x, *run->stop);
            if (status == check_passed && run->iteration >= until) {
                progress_end();
                return -1;
            }
            const double checked = stopwatch_seconds(&clock);
            next_check = checked + run->check_interval;
            if (saving)
                next_save = checked + run->every_seconds;
            continue;
        }
        const int i = run->iteration + 1;
        const double err = tarvic_square_fast(x);
        // Lines that a failed check made the run square again are not printed twice.
        int lost = 0;
        if (!quiet && i > run->printed_through) {
            errno = 0;
            printf("%ld maxerr: %f\n", long(i), err);
            if (ferror(stdout))
                lost = errno != 0 ? errno : EIO;
            run->printed_through = i;
        }
        if (!(err < 0.5))
            fail_assertion("err<0.5", error_check_report_line);
        if (err > run->maxerr)
            run->maxerr = err;
        x[0] = x[0] - 2.0;
        if (i == q - 2)
            patch(x);
        run->iteration = i;
        if (lost != 0)
            return output_lost(run, x, lost);
        if (i == run->progress_due)
            run->progress_due = progress_show(i);
    }
}
