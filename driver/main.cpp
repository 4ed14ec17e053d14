// The program: reads the options and q, resumes or starts the test, runs the squarings and
// prints the verdict.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "common.h"
#include "driver.h"
#include "modsquare.h"
#include "tarvic.h"
#include "workers.h"

// A closed standard stream would lend its number to the state file, and the lines meant for it
// would land in the file: each closed one is opened on /dev/null for reading, so that writing to
// it fails as writing to a closed stream does.
static void keep_standard_streams_open()
{
    for (int fd = 0; fd <= 2; fd++)
        if (fcntl(fd, F_GETFD) == -1 && errno == EBADF)
            open("/dev/null", O_RDONLY);
}

int main(int argc, char** argv)
{
    keep_standard_streams_open();
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
    // A reader that goes away, and a limit on the size of files, are seen as failed writes, so
    // that the state is saved, or the failure told, before the end.
    signal(SIGPIPE, SIG_IGN);
    signal(SIGXFSZ, SIG_IGN);

    const int options = read_options(argc, argv);
    if (options >= 0)
        return options;
    if (self_test_kind != 0)
        return use_vector_path_of_environment() ? self_test(self_test_kind == 2) : 2;
    const char* word = argv[word_index];
    const bool quiet = argc - word_index > 1;
    char quoted[quoted_size];
    quote_word(quoted, sizeof quoted, word);
    int q = 0;
    switch (read_exponent(word, &q)) {
    case exponent_ok:
        break;
    case exponent_bad:
        fprintf(stderr, "tarvic: not an exponent of 1 or more: %s\n", quoted);
        showusage();
        return 2;
    case exponent_too_large:
        fprintf(stderr, "tarvic: exponent too large: %s (the largest is 1073741823)\n", quoted);
        return 2;
    }

    if (!iterations_fit(q) || !use_vector_path_of_environment())
        return 2;
    const int until = iterations_until(q);
    // The digits first, as their sizes are known from n alone (a complete state file needs no
    // more); then the tables, for the same n.
    choose_signal_length(q);
    start_good_state();
    if (checkpoint_path != nullptr) {
        // One run at a time on a state file, and none where it could never be saved.
        const int locked = lock_state(checkpoint_path);
        if (locked >= 0)
            return locked;
        const int status = open_state(checkpoint_path, q);
        if (status >= 0)
            return status;
        // A complete test says its verdict again without a squaring, as a run of -i N does its line.
        if (state_read && good_iteration >= until) {
            const int result =
                good_iteration > until ? state_beyond_iterations(checkpoint_path, until) : report_result(q);
            release_good_state();
            if (result > 128)
                end_by_signal(result - 128);
            return result;
        }
    }
    progress_setup_line(q - 2, quiet);
    double* x = static_cast<double*>(allocate(size_t(n), sizeof(double), "the residue"));
    ask_for_large_pages(x, size_t(n) * sizeof(double));
    setup_tables(q);
    use_threads(threads == 0 ? cores_available() : threads);
    begin_run(x);
    if (checkpoint_path != nullptr && !state_read)
        save_state(checkpoint_path, q);

    catch_stop_signals();
    int status = run_test(x, q, until, quiet);
    use_threads(1);
    release_tables();
    release_block(x);
    if (status == -1)
        status = report_result(q);
    release_good_state();
    if (status > 128)
        end_by_signal(status - 128);
    return status;
}
