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

    const command_options options = read_options(argc, argv);
    if (options.exit_status >= 0)
        return options.exit_status;
    if (options.self_test_kind != 0)
        return use_vector_path_of_environment() ? self_test(options.self_test_kind == 2) : 2;
    const char* word = argv[options.word_index];
    const bool quiet = argc - options.word_index > 1;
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

    if (!iterations_fit(q, options.iterations_wanted) || !use_vector_path_of_environment())
        return 2;
    const int until = iterations_until(q, options.iterations_wanted);
    // The set-up, in this order: start_good_state sets n for q and makes the state of n digits
    // that the rest fills; open_state reads the state file into it, which needs n and nothing
    // more; only then are the tables built, for the same n, so that a refused file, or a complete
    // test that says its verdict again, costs no table. begin_run needs the state and the tables.
    test_state state = start_good_state(q, options.checkpoint_path);
    if (state.path != nullptr) {
        // One run at a time on a state file, and none where it could never be saved.
        int result = lock_state(state.path);
        if (result < 0)
            result = open_state(&state);
        // A complete test says its verdict again without a squaring, as a run of -i N does its line.
        if (result < 0 && state.read && state.good.iteration >= until)
            result = state.good.iteration > until ? state_beyond_iterations(&state, until)
                                                  : report_result(&state, &options);
        if (result >= 0) {
            release_good_state(&state);
            if (result > 128)
                end_by_signal(result - 128);
            return result;
        }
    }
    progress_setup_line(q - 2, quiet);
    double* x = static_cast<double*>(allocate(size_t(n), sizeof(double), "the residue"));
    ask_for_large_pages(x, size_t(n) * sizeof(double));
    setup_tables(q);
    use_threads(options.threads == 0 ? default_threads() : options.threads);
    test_run run = begin_run(&state, x, options.every_seconds);
    if (state.path != nullptr && !state.read)
        save_state(&state);

    catch_stop_signals();
    int status = run_test(&run, x, until, quiet);
    use_threads(1);
    release_tables();
    release_block(x);
    if (status == -1)
        status = report_result(&state, &options);
    release_good_state(&state);
    if (status > 128)
        end_by_signal(status - 128);
    return status;
}
