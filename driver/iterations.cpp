// Interim residues (-i N): a test that stops after its first N squarings, as a user times a
// build on a real exponent or compares a run with another program long before its end.
#include <cstdio>
#include <string>

#include "driver.h"
#include "tarvic.h"

int iterations_until(int q, int wanted) { return wanted > 0 ? wanted : last_iteration(q); }

bool iterations_fit(int q, int wanted)
{
    if (wanted <= last_iteration(q))
        return true;
    if (last_iteration(q) == 0)
        fprintf(stderr, "tarvic: 2^%d-1 is decided without a squaring; --iterations needs q of 3 or more\n", q);
    else
        fprintf(stderr, "tarvic: --iterations must be from 1 to %d for 2^%d-1, not %d\n", last_iteration(q), q,
                wanted);
    return false;
}

// The state cannot go back to an earlier iteration: the file is left as it is.
int state_beyond_iterations(const test_state* state, int until)
{
    std::string quoted(quoted_path_size, '\0');
    quote_path(&quoted[0], quoted.size(), state->path);
    fprintf(stderr, "tarvic: %s holds iteration %d, beyond --iterations=%d; use another file name for this run\n",
            quoted.c_str(), state->good.iteration, until);
    return status_bad_state;
}
