// The squarings of the test: the lines of a run that is not quiet, the checks against hardware
// faults with the saves of the state that passed, and the stops at a signal or a lost output.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "tarvic.h"

int current_iteration;
double run_seconds;
double run_maxerr;
int printed_through;

static double check_interval;  // seconds from one check to the next
static int failed_from = -1;   // the good iteration that the last failed check went back to

static const int check_passed = -1;
static const int went_back = -2;

void begin_run(double* x)
{
    restore_good_state(x);
    current_iteration = good_iteration;
    run_seconds = good_seconds;
    run_maxerr = good_maxerr;
    printed_through = good_iteration;
    check_interval = every_seconds;
    failed_from = -1;
}

// The residue after current_iteration squarings is checked; when it passes it is the good state,
// saved where there is a state file. When it fails, x goes back to the good state, which is
// checked again at once: memory may have let that copy down too. A failure of that copy, or a
// second failure before the squarings from it get past a check, ends the run.
static int check_point(double* x, int q)
{
    clock_reading now;
    timer(&now);
    if (keep_if_sound(x, q, current_iteration, run_seconds, run_maxerr)) {
        // Only a pass beyond the residue the run went back to shows that the squarings got past
        // the fault; the residue itself, checked again, passes whether or not the fault remains.
        if (current_iteration > failed_from)
            failed_from = -1;
        if (checkpoint_path != nullptr)
            save_state(checkpoint_path, q);
        // Where one check and save would cost more than 1% of the squarings between two, the
        // interval grows to keep them at 1%.
        clock_reading after;
        timer(&after);
        const double cost = elapsed_seconds(&now, &after);
        check_interval = 100.0 * cost > every_seconds ? 100.0 * cost : every_seconds;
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
        if (keep_if_sound(x, q, good_iteration, good_seconds, good_maxerr))
            return went_back;
    }
    fprintf(stderr, "tarvic: the residue of iteration %d failed the check again after going back to iteration %d: "
                    "the processor or memory is not reliable\n",
            failed_at, good_iteration);
    return status_failed_check;
}

static void stopped_with_state(int q)
{
    static char quoted_path[quoted_path_size];
    quote_path(quoted_path, sizeof quoted_path, checkpoint_path);
    fprintf(stderr, "tarvic: stopped at iteration %d of %d; state saved to %s\n", current_iteration, q - 2,
            quoted_path);
}

// Standard output failed: the state is saved as at a stop, where there is a state file, then the
// cause is told. A reader that has gone away ends the run as it ends any filter, by SIGPIPE.
static int output_lost(double* x, int q, int failure)
{
    const int status = checkpoint_path != nullptr ? check_point(x, q) : check_passed;
    if (status >= 0)
        return status;
    progress_end();
    if (failure == EPIPE)
        return 128 + SIGPIPE;
    fprintf(stderr, "tarvic: cannot write the result: %s\n", strerror(failure));
    return status_output_lost;
}

int run_test(double* x, int q, int until, bool quiet)
{
    progress_begin(current_iteration, q - 2, quiet);
    clock_reading started;
    timer(&started);
    const double seconds_before = run_seconds;
    double next_check = check_interval;  // in seconds from started
    for (;;) {
        clock_reading now;
        timer(&now);
        const double seconds = elapsed_seconds(&started, &now);
        run_seconds = seconds_before + seconds;
        const int signal_number = stop_signal;
        // Without a state file nothing is saved, so a stop needs no check (at the largest
        // exponents one takes minutes).
        if (signal_number != 0 && checkpoint_path == nullptr) {
            progress_end();
            fprintf(stderr, "tarvic: stopped at iteration %d of %d; nothing saved (use --checkpoint)\n",
                    current_iteration, q - 2);
            return 128 + signal_number;
        }
        if (current_iteration >= until || signal_number != 0 || seconds >= next_check) {
            const int status = check_point(x, q);
            if (status >= 0) {
                progress_end();
                return status;
            }
            if (status == went_back) {
                timer(&now);
                next_check = elapsed_seconds(&started, &now) + check_interval;
                continue;
            }
            if (signal_number != 0) {
                progress_end();
                if (state_unsaved)
                    fprintf(stderr, "tarvic: stopped at iteration %d of %d; the state could not be saved\n",
                            current_iteration, q - 2);
                else
                    stopped_with_state(q);
                return 128 + signal_number;
            }
            if (current_iteration >= until) {
                progress_end();
                return -1;
            }
            timer(&now);
            next_check = elapsed_seconds(&started, &now) + check_interval;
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
