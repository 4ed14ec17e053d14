// The program: reads q, builds the tables, runs q - 2 squarings and prints the verdict.
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "tarvic.h"

int main(int argc, char** argv)
{
    setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    setvbuf(stderr, nullptr, _IOLBF, BUFSIZ);
    // A reader that goes away must not end the run: failed writes are ignored.
    signal(SIGPIPE, SIG_IGN);

    if (argc < 2) {
        showusage();
        return 2;
    }
    if (asks_for_help(argv[1])) {
        showhelp();
        return 0;
    }
    if (asks_for_version(argv[1])) {
        showversion();
        return 0;
    }
    int q = 0;
    switch (read_exponent(argv[1], &q)) {
    case exponent_ok:
        break;
    case exponent_bad:
        fprintf(stderr, "tarvic: not an exponent of 1 or more: \"%s\"\n", argv[1]);
        showusage();
        return 2;
    case exponent_too_large:
        fprintf(stderr, "tarvic: exponent too large: \"%s\" (the largest is 1073741823)\n", argv[1]);
        return 2;
    }

    if (!use_vector_path_of_environment())
        return 2;
    // The residue first, as its size is known from n alone; then the tables, for the same n.
    choose_signal_length(q);
    progress_setup_line(q - 2, argc != 2);
    double* x = static_cast<double*>(allocate(size_t(n), sizeof(double), "the residue"));
    setup_tables(q);
    for (int k = 0; k < n; k++)
        x[k] = 0.0;
    x[0] = 4.0;

    progress_begin(q - 2, argc != 2);
    timer(&t1);
    for (int i = 1; i <= q - 2; i++) {
        const double err = tarvic_square_fast(x);
        if (argc == 2)
            printf("%ld maxerr: %f\n", long(i), err);
        if (!(err < 0.5))
            fail_assertion("err<0.5", 626);
        x[0] = x[0] - 2.0;
        if (i == q - 2)
            patch(x);
        if (i == progress_due)
            progress_show(i);
    }
    timer(&t2);
    progress_end();

    // The recurrence starts at q = 3; 2^2 - 1 = 3 is prime all the same.
    printf("2^%d-1 ", q);
    printf(q == 2 || iszero(x) ? "Prime\n" : "Not prime\n");
    diff(&t1, &t2);

    release_tables();
    release_block(x);
    return 0;
}
