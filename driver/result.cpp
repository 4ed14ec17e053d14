// The end of a complete test: the verdict, the time line and the residue line, and the exit
// status that tells whether they were written and whether the state file holds them.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "driver.h"
#include "tarvic.h"

int report_result(const test_state* state, const command_options* options)
{
    const int q = state->q;
    const residue_state& good = state->good;
    bool zero = true;
    for (int j = 0; j < n; j++)
        zero = zero && good.digits[j] == 0;
    errno = 0;
    if (options->iterations_wanted > 0)
        printf("2^%d-1: %d of %d iterations done\n", q, good.iteration, last_iteration(q));
    else  // the recurrence starts at q = 3; 2^2 - 1 = 3 is prime all the same
        printf("2^%d-1 %s\n", q, q == 2 || zero ? "Prime" : "Not prime");
    print_time(good.seconds);
    if (options->show_residue)
        printf("residue: %016llx\n", static_cast<unsigned long long>(residue_low_bits(good.digits, q)));
    fflush(stdout);
    if (ferror(stdout)) {
        const int failure = errno != 0 ? errno : EIO;
        if (failure == EPIPE)
            return 128 + SIGPIPE;
        fprintf(stderr, "tarvic: cannot write the result: %s\n", strerror(failure));
        return status_output_lost;
    }
    return state->unsaved ? status_not_saved : 0;
}
