// The module-level state of a test of 2^q - 1 and the procedures that share it, which every layer
// and the tests call by these names; what a layer adds is declared in a header of its own.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>

static_assert(sizeof(int) == 4, "signal lengths, indices and carries are signed 32-bit integers");

// Signal length, a power of two from 4 to 2^26, and its index mask n - 1.
extern int n, nm;

// Transform tables, built once by init_fft.
extern double* cn;         // cn[k] = cos(2 pi k / n)
extern double* sn;         // sn[k] = sin(2 pi k / n)
extern int* permute;       // bit reversal over log2(n) bits
extern double* scrambled;  // scratch array of every squaring

// Digit layout, built once by init_tarvic.
extern int b, c;  // b = q mod n, c = n - b
extern double low, high, lowinv, highinv;
extern double* two_to_phi;
extern double* two_to_minusphi;

// Whole seconds and microseconds within that second.
struct clock_reading {
    uint32_t seconds;
    uint32_t microseconds;
};

// Test driver.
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

// The options before q, set by read_options. threads: for the squarings, 0 for every core the
// process may run on. checkpoint_path: the state file, null for none. every_seconds:
// the interval of checks and saves. show_residue: the residue line after the verdict.
extern int threads;
extern const char* checkpoint_path;
extern int every_seconds;
extern bool show_residue;
// Returns -1 when the run goes on with argv[word_index] as q, else the exit status: 0 after the
// help or the version (status_output_lost where they could not be written), 2 after a mistake
// (told on the error stream).
extern int word_index;
int read_options(int argc, char** argv);
// -i N: only the first N squarings (iterations_wanted, 0 for the whole test). iterations_until is
// the iteration the run goes to; iterations_fit tells, in one line on the error stream, an N
// beyond q - 2; state_beyond_iterations refuses, with status_bad_state, a state file that is
// past N already.
extern int iterations_wanted;
const int most_iterations = (1 << 30) - 3;
int iterations_until(int q);
bool iterations_fit(int q);
int state_beyond_iterations(const char* path, int until);
// --self-test (self_test_kind 1) and --self-test=long (2), set by read_options; 0 for neither.
extern int self_test_kind;
void showusage();
void showhelp();
void showversion();
// text <- the word in quotes for a message: at most 40 characters, then "..." when there are
// more, and control characters as escapes. size must be at least quoted_size. A path is cut
// after 4096 characters, and needs quoted_path_size.
const size_t quoted_size = 192;
const size_t quoted_path_size = 4 * 4096 + 8;
void quote_word(char* text, size_t size, const char* word);
void quote_path(char* text, size_t size, const char* path);

int timer(clock_reading* reading);
// The seconds from one reading to the next, and the time line of them.
double elapsed_seconds(const clock_reading* earlier, const clock_reading* later);
void print_time(double seconds);
// The progress line: shown only for a quiet run whose error stream is a terminal. The loop calls
// progress_show(i) when i equals progress_due, which is 0 (never) when no line is shown.
extern int progress_due;
// progress_setup_line, before the tables are built, shows what is being built on the line that
// progress_begin, after them, hands to the squarings. The texts fit in columns - 1 characters, so
// that a terminal of that width never wraps them; columns 0 leaves them whole.
void progress_setup_line(int iterations, bool quiet);
// first: the squarings done before this run began (a resumed run), from which the speed counts.
void progress_begin(int first, int iterations, bool quiet);
void progress_show(int i);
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
// prime; for other q every residue passes. The good state is the last residue that passed, with
// its iteration, the seconds of squaring and the largest error up to it; start_good_state sets it
// to s(0) = 4 (needs n).
extern int good_iteration;
extern double good_seconds;
extern double good_maxerr;
extern int32_t* good_digits;
bool exponent_is_prime(int q);
// Half the base of digit j: balanced digits lie from -limit to +limit.
int32_t digit_bound(int q, int j);
// Whether every digit lies within its limits, digit 0 allowing for the subtraction of 2 and
// for the start 4.
bool digits_in_limits(const int32_t* digits, int q);
bool residue_is_sound(const int32_t* digits, int q, int iteration);
void start_good_state();
void release_good_state();
// x, the residue after `iteration` squarings, becomes the good state if it passes the check:
// residue_kept, residue_failed, or residue_unchecked when a stop signal came during the check.
const int residue_kept = 0;
const int residue_failed = 1;
const int residue_unchecked = 2;
int keep_if_sound(const double* x, int q, int iteration, double seconds, double maxerr);
void restore_good_state(double* x);
// The latest state, saved next to the good one: the residue as it was at the last save, not yet
// checked, with its iteration, seconds and largest error. latest_is_good makes it the good state;
// take_latest takes x, or the good state where a digit of x is not an integer within its limits
// (false: a fault that the next check will find).
extern int latest_iteration;
extern double latest_seconds;
extern double latest_maxerr;
extern int32_t* latest_digits;
void latest_is_good();
bool take_latest(const double* x, int q, int iteration, double seconds, double maxerr);

// The state file (-c): save_state writes the good state, and the latest one where it is newer,
// atomically and tells on stderr, once while saving keeps failing, that it could not; state_unsaved is set while the last save failed.
// open_state reads the file, or the previous state FILE.old when FILE is missing or bad, into
// the good state, checking its residues against hardware faults (the latest first); -1 to go on (with nothing read: a new run), else status_bad_state after one
// line per refused file. last_iteration: q - 2, the iteration of a complete run (0 for q <= 2).
// state_read: open_state found a state to resume from.
extern bool state_unsaved;
extern bool state_read;
int last_iteration(int q);
// lock_state takes the lock of the state file, FILE.lock, for the rest of the process: -1 when
// it has it, else the status after one line (status_state_in_use while another run holds it,
// status_bad_state where the lock file cannot be created: no save could be made there either).
int lock_state(const char* path);
bool save_state(const char* path, int q);
int open_state(const char* path, int q);

// SIGINT, SIGTERM and SIGHUP set stop_signal; end_by_signal ends the program by that signal.
extern volatile sig_atomic_t stop_signal;
void catch_stop_signals();
[[noreturn]] void end_by_signal(int signal_number);

// The squarings. begin_run sets x and the counters from the good state; run_test squares until
// iteration `until` (q - 2 for a whole test), checks the residue there and saves it (with a
// state file), and returns -1; between checks it saves the latest state every every_seconds. It
// stops early at a signal (the latest state saved at once, unchecked, even in the middle of a
// check; a line on stderr, 128 + the signal returned), at output that cannot be written (status_output_lost, or
// 128 + SIGPIPE for a reader that went away), or when the check fails again after going back
// to the good state (status_failed_check). printed_through: the last iteration whose line is out.
extern int current_iteration;
extern double run_seconds;
extern double run_maxerr;
extern int printed_through;
void begin_run(double* x);
int run_test(double* x, int q, int until, bool quiet);
// The verdict, the time line (the seconds of every run of this test) and with -r the residue
// line, from the good state of a complete test; returns the exit status. With -i N the line of
// the squarings done, from the good state at N, stands in place of the verdict.
int report_result(int q);

// Transform engine.
void init_fft();
void init_scramble_real();
void fft_real_to_hermitian(double* a);
void fftinv_hermitian_to_real(double* a);
void square_hermitian(double* a);
void squareg(double* a);

// Modular squaring.
void init_tarvic(int q);
double tarvic_square(double* x);
double addsignal(double* x);
void patch(double* x);
// Ends the program with the report of a failed check where a digit lies beyond its limit, half
// its base (is_balanced of modsquare.h tells without ending it).
void check_balanced(const double* x);
int iszero(const double* x);
// glibc's <math.h> declares template <class T> bool iszero(T) for C++, which a call on a
// double* would pick over the declaration above, and then test the pointer.
inline int iszero(double* x) { return iszero(static_cast<const double*>(x)); }
