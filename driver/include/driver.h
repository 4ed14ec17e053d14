// The program around the squarings: the command line, the run of a test with its checks and its
// state file, the self-test and the reports. The program, the tests, the fuzzers and the
// benchmark of the check include it; nothing below the driver does.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

#include "tarvic.h"

// The first word: blanks, one optional +, decimal digits and nothing more; q is set only when
// the reading is ok.
enum exponent_reading { exponent_ok, exponent_bad, exponent_too_large };
exponent_reading read_exponent(const char* word, int* q);

// Exit statuses besides 0 (a verdict), 1 (out of memory), 2 (the command line) and 20 (a failed
// check); a signal N ends the program with 128 + N.
const int status_bad_state = 3;    // no state file to resume from: bad, or of another exponent
const int status_not_saved = 4;    // the verdict is out, the state file does not hold it
const int status_output_lost = 5;  // standard output could not be written
const int status_state_in_use = 6;  // another run holds the state file
const int status_failed_check = 20;

// The options before q, as read_options reads them from the command line, each at its default
// where the command line does not give it. exit_status is -1 when the run goes on, with
// argv[word_index] as q or with the self-test, else the status to exit with: 0 after the help or
// the version (status_output_lost where they could not be written), 2 after a mistake (told on
// the error stream).
struct command_options {
    int threads = 1;                        // for the squarings, 0 for every core the process may run on
    const char* checkpoint_path = nullptr;  // the state file, null for none
    int every_seconds = 600;                // the interval of checks and saves
    bool show_residue = false;              // the residue line after the verdict
    int iterations_wanted = 0;              // -i N: only the first N squarings; 0 for the whole test
    int self_test_kind = 0;                 // 1 for --self-test, 2 for --self-test=long, 0 for neither
    int word_index = 0;                     // of q in argv
    int exit_status = -1;
};
command_options read_options(int argc, char** argv);
// -i N: iterations_until is the iteration the run goes to, N, or q - 2 where wanted is 0;
// iterations_fit tells, in one line on the error stream, an N beyond q - 2.
const int most_iterations = (1 << 30) - 3;
int iterations_until(int q, int wanted);
bool iterations_fit(int q, int wanted);
void showhelp();
void showversion();
// text <- the word in quotes for a message: at most 40 characters, then "..." when there are
// more, and control characters as escapes. size must be at least quoted_size. A path is cut
// after 4096 characters, and needs quoted_path_size.
const size_t quoted_size = 192;
const size_t quoted_path_size = 4 * 4096 + 8;
void quote_word(char* text, size_t size, const char* word);
void quote_path(char* text, size_t size, const char* path);

// The seconds of a run from its first reading of the clock, which never fail it: a reading that
// fails counts as the last one that worked (no time passes), and where the first fails the count
// starts at the first that works. A watch starts as stopwatch{} and at its first reading (0 s).
// stopwatch_seconds reads the clock (and tells once on the error stream when it cannot);
// stopwatch_reading takes a reading and timer's result for it.
struct stopwatch {
    clock_reading started;
    clock_reading last;
    bool running;
};
double stopwatch_seconds(stopwatch* watch);
double stopwatch_reading(stopwatch* watch, int result, const clock_reading* reading);
// The seconds from one reading to the next, and the time line of them.
double elapsed_seconds(const clock_reading* earlier, const clock_reading* later);
void print_time(double seconds);
// The line drawn over itself on the error stream, the progress line: draw_status_line writes text
// over it, padded to the widest text since it was last erased, and sets error_stream_prelude so
// that common's reports erase it too; erase_status_line blanks it, and every report on the error
// stream calls it first; narrow_status_line erases it where it is wider than a terminal of
// `columns` can show in one row, as padding a narrower text over it would wrap.
void draw_status_line(const char* text);
void erase_status_line();
void narrow_status_line(int columns);
// The columns of the terminal of the error stream; 0 when it is no terminal or does not say.
int error_stream_columns();
// The progress line: shown only for a quiet run whose error stream is a terminal. progress_begin
// returns the iteration at which the loop calls progress_show first, and progress_show the next;
// 0 (never: iterations count from 1) when no line is shown.
// progress_setup_line, before the tables are built, shows what is being built on the line that
// progress_begin, after them, hands to the squarings. The texts fit in columns - 1 characters, so
// that a terminal of that width never wraps them; columns 0 leaves them whole.
void progress_setup_line(int iterations, bool quiet);
// first: the squarings done before this run began (a resumed run), from which the speed counts.
int progress_begin(int first, int iterations, bool quiet);
int progress_show(int i);
void progress_end();
void progress_text(char* text, size_t size, int i, int first, int iterations, double seconds, int columns);
void setup_text(char* text, size_t size, int length, size_t bytes, int columns);
// Forces the vector path that TARVIC_ISA names, with a notice where the processor lacks it;
// false, after one line on the error stream, for a value that names no path.
bool use_vector_path_of_environment();

// The self-test: each entry squares s(0) = 4 `squarings` times at the signal length of q; the
// remainder of s(squarings) modulo self_test_divisor (2^64 - 59, a prime) stands for the whole
// residue. self_test_case runs one entry on the vector path and the threads in force, into x and
// digits (n of each, with the tables of q set up), and tells whether every error stayed below 0.5
// and the remainder is the entry's. run_self_test runs the entries on every path up to the one in
// force, on 1 and on `several` threads, prints one line per n and a summary, and returns 0 when
// every case passed, else status_failed_check after one line naming the failed ones. self_test
// runs the short table, or the long one as far as memory allows.
struct self_test_entry {
    int q;
    int squarings;
    uint64_t remainder;
};
const uint64_t self_test_divisor = 18446744073709551557u;
const int self_test_short_count = 13;
const int self_test_long_count = 17;
extern const self_test_entry self_test_short[self_test_short_count];
extern const self_test_entry self_test_long[self_test_long_count];
bool self_test_case(double* x, int32_t* digits, const self_test_entry* entry);
int run_self_test(const self_test_entry* entries, int count, int several);
int self_test(bool long_test);

// The residue as an integer 0 <= r < 2^q - 1 (GMP), from n digits of at most 17 bits with sign.
// digit_bits: the bits of digit j at the signal length n of q, from q and n alone.
int digit_bits(int q, int j);
uint64_t residue_low_bits(const int32_t* digits, int q);
// The Jacobi symbol (r - 2 | 2^q - 1).
int residue_symbol(const int32_t* digits, int q);
// The same, or symbol_stopped as soon as *stop is not 0, whether or not the symbol is done.
const int symbol_stopped = 2;
int residue_symbol_unless_stopped(const int32_t* digits, int q, const volatile sig_atomic_t* stop);
// r modulo divisor (at least 1).
uint64_t residue_remainder(const int32_t* digits, int q, uint64_t divisor);

// The check against hardware faults: (s(i) - 2 | 2^q - 1) = -1 for every i >= 1 when q is an odd
// prime; for other q every residue passes.
bool exponent_is_prime(int q);
// Half the base of digit j: balanced digits lie from -limit to +limit.
int32_t digit_bound(int q, int j);
// Whether every digit lies within its limits, digit 0 allowing for the subtraction of 2 and
// for the start 4.
bool digits_in_limits(const int32_t* digits, int q);
bool residue_is_sound(const int32_t* digits, int q, int iteration);

// A residue of a test, n digits, with its iteration, the seconds of squaring and the largest
// rounding error up to it.
struct residue_state {
    int iteration;
    double seconds;
    double maxerr;
    int32_t* digits;
};

// What a test of 2^q - 1 keeps from one run to the next, in memory and in its state file: the
// good state, the last residue that passed the check against hardware faults (a failed check goes
// back to it); the latest state, the residue as it was at the last save, not yet checked; the
// residue being checked; and the state file with what its saves met.
struct test_state {
    int q;
    residue_state good;
    residue_state latest;
    int32_t* candidate;
    const char* path;  // the state file, null for none
    bool read;         // open_state found a state to resume from
    bool unsaved;      // the last save failed (told once while saving keeps failing)
    bool unsynced;     // the last save could not sync its folder (told once while that lasts)
};

// The first step of a test: start_good_state sets n and nm for q (choose_signal_length), as every
// residue has n digits, and returns the state of a new test, s(0) = 4, whose state file is path
// (null for none). open_state may then replace it with the file's before setup_tables builds the
// tables for the same n. release_good_state frees its digits.
test_state start_good_state(int q, const char* path);
void release_good_state(test_state* state);
// x, the residue after `iteration` squarings, becomes the good state if it passes the check:
// residue_kept, residue_failed, or residue_unchecked when *stop was set during the check.
const int residue_kept = 0;
const int residue_failed = 1;
const int residue_unchecked = 2;
int keep_if_sound(test_state* state, const double* x, int iteration, double seconds, double maxerr,
                  const volatile sig_atomic_t* stop);
void restore_good_state(const test_state* state, double* x);
// latest_is_good makes the latest state the good one; take_latest takes x as the latest state, or
// the good state where a digit of x is not an integer within its limits (false: a fault that the
// next check will find).
void latest_is_good(test_state* state);
bool take_latest(test_state* state, const double* x, int iteration, double seconds, double maxerr);

// The state file's layout, little-endian (the program runs on x86-64), each offset in bytes: a
// header, the good state's digits, and in format 2 the latest state after them, which starts at
// state_latest_at(n); both end with the crc32 of all the bytes before it.
const size_t state_magic_at = 0;            // 8 bytes, "TARVICst"
const size_t state_format_at = 8;           // uint32: 1 for the good state alone, 2 with a latest one
const size_t state_program_at = 12;         // 16 bytes, the program version that wrote it, NUL-padded
const size_t state_program_bytes = 16;
const size_t state_q_at = 28;               // uint32
const size_t state_n_at = 32;               // uint32
const size_t state_iteration_at = 36;       // uint32, squarings done; q - 2 (0 for q <= 2): a complete run
const size_t state_seconds_at = 40;         // double, seconds of squaring so far
const size_t state_maxerr_at = 48;          // double, the largest rounding error so far
const size_t state_digits_at = 56;          // n int32, the last residue that passed the check
// Format 2's latest state, not checked yet, from state_latest_at(n) on:
const size_t latest_iteration_at = 0;       // uint32, more than the good state's
const size_t latest_zero_at = 4;            // uint32, 0
const size_t latest_seconds_at = 8;         // double
const size_t latest_maxerr_at = 16;         // double
const size_t latest_digits_at = 24;         // n int32
const size_t state_crc_bytes = 4;
constexpr size_t state_latest_at(int count) { return state_digits_at + 4 * size_t(count); }
// The bytes of a file of format 1 or 2 with `count` digits to a residue.
constexpr size_t state_file_bytes(int format, int count)
{
    return state_latest_at(count) + (format == 2 ? latest_digits_at + 4 * size_t(count) : 0) + state_crc_bytes;
}

// The state file (-c), state->path: save_state writes the good state, and the latest one where it
// is newer, atomically, and tells on stderr, once while saving keeps failing, that it could not
// (state->unsaved while the last save failed). open_state reads the file, or the previous state
// FILE.old when FILE is missing or bad, into the good state, checking its residues against
// hardware faults (the latest first), and sets state->read where it found one; it returns -1 to go
// on (with nothing read: a new run), else status_bad_state after one line per refused file.
// last_iteration: q - 2, the iteration of a complete run (0 for q <= 2). state_beyond_iterations
// refuses, with status_bad_state, a state that is past the N of -i already.
int last_iteration(int q);
// lock_state takes the lock of the state file, FILE.lock, for the rest of the process: -1 when
// it has it, else the status after one line (status_state_in_use while another run holds it,
// status_bad_state where the lock file cannot be created: no save could be made there either).
int lock_state(const char* path);
bool save_state(test_state* state);
int open_state(test_state* state);
int state_beyond_iterations(const test_state* state, int until);

// SIGINT, SIGTERM and SIGHUP set stop_signal; end_by_signal ends the program by that signal.
extern volatile sig_atomic_t stop_signal;
void catch_stop_signals();
[[noreturn]] void end_by_signal(int signal_number);

// One run of the squarings of a test, from begin_run on: where the squarings are, the schedule of
// the checks and saves, and the stop flag that the loop looks at between squarings.
struct test_run {
    test_state* state;
    int every_seconds;                  // from one save to the next, and the least from one check to the next
    const volatile sig_atomic_t* stop;  // a signal number once the run must stop, else 0
    int iteration;                      // the squarings done
    double seconds;                     // of squaring, in every run of this test
    double maxerr;                      // the largest rounding error of those squarings
    int printed_through;                // the last iteration whose line is out
    double check_interval;              // seconds from one check to the next
    bool told_interval;                 // the lengthened interval is told once a run
    int failed_from;                    // the good iteration that the last failed check went back to, or -1
    int progress_due;                   // the iteration of the next progress_show, 0 for none
};

// The squarings. begin_run sets x from the good state and returns a run from there, which looks at
// stop_signal; a test may point stop at a flag of its own. run_test squares until iteration
// `until` (q - 2 for a whole test), checks the residue there and saves it (with a state file),
// and returns -1; between checks it saves the latest state every every_seconds. It stops early at
// a signal (the latest state saved at once, unchecked, even in the middle of a check; a line on
// stderr, 128 + the signal returned), at output that cannot be written (status_output_lost, or
// 128 + SIGPIPE for a reader that went away), or when the check fails again after going back to
// the good state (status_failed_check).
test_run begin_run(test_state* state, double* x, int every_seconds);
int run_test(test_run* run, double* x, int until, bool quiet);
// The verdict, the time line (the seconds of every run of this test) and with -r the residue
// line, from the good state of a complete test; returns the exit status. With -i N the line of
// the squarings done, from the good state at N, stands in place of the verdict.
int report_result(const test_state* state, const command_options* options);
