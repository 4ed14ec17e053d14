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

int current_iteration;
double run_seconds;
double run_maxerr;
int printed_through;

static double check_interval;  // seconds from one check to the next
static bool told_interval;     // the lengthened interval is told once a run
static int failed_from = -1;   // the good iteration that the last failed check went back to

static const int check_passed = -1;
static const int went_back = -2;
static const int check_stopped = -3;

void begin_run(double* x)
{
    restore_good_state(x);
    latest_is_good();
    current_iteration = good_iteration;
    run_seconds = good_seconds;
    run_maxerr = good_maxerr;
    printed_through = good_iteration;
    check_interval = every_seconds;
    told_interval = false;
    failed_from = -1;
}

// The residue after current_iteration squarings is checked; when it passes it is the good state,
// saved where there is a state file. When it fails, x goes back to the good state, which is
// checked again at once: memory may have let that copy down too. A failure of that copy, or a
// second failure before the squarings from it get past a check, ends the run. A stop signal
// during a check ends it at once, unfinished (check_stopped), x as it was or the good state.
static int check_point(double* x, int q)
{
    stopwatch check = {};
    stopwatch_seconds(&check);
    const int kept = keep_if_sound(x, q, current_iteration, run_seconds, run_maxerr);
    if (kept == residue_unchecked)
        return check_stopped;
    if (kept == residue_kept) {
        // Only a pass beyond the residue the run went back to shows that the squarings got past
        // the fault; the residue itself, checked again, passes whether or not the fault remains.
        if (current_iteration > failed_from)
            failed_from = -1;
        // Where one check would cost more than 1% of the squarings between two, the interval
        // grows to keep it at 1%; the saves keep to --every.
        const double cost = stopwatch_seconds(&check);
        check_interval = 100.0 * cost > every_seconds ? 100.0 * cost : every_seconds;
        if (check_interval > every_seconds && !told_interval) {
            erase_status_line();
            fprintf(stderr, "tarvic: one check against hardware faults takes %.1f s: the residue is checked every "
                            "%.0f s, to keep the checks below 1%% of the run\n",
                    cost, check_interval);
            told_interval = true;
        }
        if (checkpoint_path != nullptr) {
            latest_is_good();
            save_state(checkpoint_path, q);
        }
        return check_passed;
    }
    erase_status_line();
    const int failed_at = current_iteration;
    if (failed_from != good_iteration) {
        fprintf(stderr, "tarvic: the residue of iteration %d failed the check against hardware faults; "
                        "going back to iteration %d\n",
                failed_at, good_iteration);
        failed_from = good_iteration;
        restore_good_state(x);
        current_iteration = good_iteration;
        run_maxerr = good_maxerr;
        const int again = keep_if_sound(x, q, good_iteration, good_seconds, good_maxerr);
        if (again == residue_kept)
            return went_back;
        if (again == residue_unchecked)
            return check_stopped;
    }
    fprintf(stderr, "tarvic: the residue of iteration %d failed the check again after going back to iteration %d: "
                    "the processor or memory is not reliable\n",
            failed_at, good_iteration);
    return status_failed_check;
}

// The residue of x as it is, unchecked, saved next to the good state: a save costs a write, not
// a check, so it waits for none.
static void save_latest(const double* x, int q)
{
    take_latest(x, q, current_iteration, run_seconds, run_maxerr);
    save_state(checkpoint_path, q);
}

// A stop signal: the state saved at once, where there is a state file, and the stop told.
static int stopped(const double* x, int q, int signal_number)
{
    progress_end();
    if (checkpoint_path == nullptr) {
        fprintf(stderr, "tarvic: stopped at iteration %d of %d; nothing saved (use --checkpoint)\n",
                current_iteration, q - 2);
        return 128 + signal_number;
    }
    save_latest(x, q);
    if (state_unsaved) {
        fprintf(stderr, "tarvic: stopped at iteration %d of %d; the state could not be saved\n", current_iteration,
                q - 2);
    } else {
        static char quoted_path[quoted_path_size];
        quote_path(quoted_path, sizeof quoted_path, checkpoint_path);
        fprintf(stderr, "tarvic: stopped at iteration %d of %d; state saved to %s\n", latest_iteration, q - 2,
                quoted_path);
    }
    return 128 + signal_number;
}

// Standard output failed: the state is saved as at a stop, where there is a state file, then the
// cause is told. A reader that has gone away ends the run as it ends any filter, by SIGPIPE.
static int output_lost(const double* x, int q, int failure)
{
    if (checkpoint_path != nullptr)
        save_latest(x, q);
    progress_end();
    if (failure == EPIPE)
        return 128 + SIGPIPE;
    fprintf(stderr, "tarvic: cannot write the result: %s\n", strerror(failure));
    return status_output_lost;
}

int run_test(double* x, int q, int until, bool quiet)
{
    progress_begin(current_iteration, until, quiet);
    // A clock that cannot be read stops no run: the seconds then stand still.
    stopwatch clock = {};
    stopwatch_seconds(&clock);
    const double seconds_before = run_seconds;
    double next_check = check_interval;  // in seconds from started
    double next_save = every_seconds;
    for (;;) {
        const double seconds = stopwatch_seconds(&clock);
        run_seconds = seconds_before + seconds;
        const int signal_number = stop_signal;
        if (signal_number != 0)
            return stopped(x, q, signal_number);
        if (checkpoint_path != nullptr && seconds >= next_save && current_iteration < until) {
            // Digits that are not integers within their limits are a fault: checked at once.
            if (take_latest(x, q, current_iteration, run_seconds, run_maxerr))
                save_state(checkpoint_path, q);
            else
                next_check = seconds;
            next_save = stopwatch_seconds(&clock) + every_seconds;
        }
        if (current_iteration >= until || seconds >= next_check) {
            const int status = check_point(x, q);
            if (status >= 0) {
                progress_end();
                return status;
            }
            if (status == check_stopped)
                return stopped(x, q, stop_signal);
            if (status == check_passed && current_iteration >= until) {
                progress_end();
                return -1;
            }
            const double checked = stopwatch_seconds(&clock);
            next_check = checked + check_interval;
            if (checkpoint_path != nullptr)
                next_save = checked + every_seconds;
            continue;
        }
        const int i = current_iteration + 1;
        const double err = tarvic_square_fast(x);
        // Lines that a failed check made the run square again are not printed twice.
        int lost = 0;
        if (!quiet && i > printed_through) {
            errno = 0;
            printf("%ld maxerr: %f\n", long(i), err);
            if (ferror(stdout))
                lost = errno != 0 ? errno : EIO;
            printed_through = i;
        }
        if (!(err < 0.5))
            fail_assertion("err<0.5", error_check_report_line);
        if (err > run_maxerr)
            run_maxerr = err;
        x[0] = x[0] - 2.0;
        if (i == q - 2)
            patch(x);
        current_iteration = i;
        if (lost != 0)
            return output_lost(x, q, lost);
        if (i == progress_due)
            progress_show(i);
    }
}
