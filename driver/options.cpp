// The options before q, and the usage, help and version texts.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common.h"
#include "driver.h"
#include "tarvic.h"

static void write_usage(FILE* stream)
{
    // The two lines of the usage as they have always been; the options are in the help.
    fprintf(stream, "Usage:  tarvic q [QUIET]\n");
    fprintf(stream, "       q=Mersenne exponent (>4)\n");
    fprintf(stream, "Try 'tarvic --help' for the options, which go before q.\n");
}

void showusage() { write_usage(stderr); }

void showhelp()
{
    printf("Usage:  tarvic [OPTION]... q [QUIET]\n"
           "Tell whether the Mersenne number 2^q-1 is prime: s(0) = 4, s(i+1) = s(i)^2 - 2\n"
           "modulo 2^q-1, and 2^q-1 is prime exactly when s(q-2) is 0.\n"
           "\n"
           "  q                      the exponent, a whole number from 1 to 1073741823\n"
           "  QUIET                  any word after q: no line per squaring, only the\n"
           "                           verdict and the time (and a progress line when the\n"
           "                           error stream is a terminal)\n"
           "  -c, --checkpoint=FILE  keep the state of the run in FILE: resume from it when\n"
           "                           it exists, save it every --every seconds, on Ctrl-C,\n"
           "                           SIGTERM and SIGHUP, and at the end (default: no file)\n"
           "  -e, --every=SECONDS    save the state every SECONDS, 10 or more (default 600),\n"
           "                           and check the residue as often, or less often where\n"
           "                           one check would cost more than 1%% of the run\n"
           "  -i, --iterations=N     only the first N squarings, 1 to q-2: in place of the\n"
           "                           verdict a line saying how many were done, and with\n"
           "                           -r the residue of s(N); -c saves the state at N\n"
           "  -r, --residue          after the verdict, print the low 64 bits of s(q-2) in\n"
           "                           hex (0000000000000000 for a prime)\n"
           "  -t, --threads=N        threads for the squarings, 0 (a core each, at most 8)\n"
           "                           to 1024 (default 1); every N gives the same output\n"
           "      --self-test[=long] check the machine and exit (0: all passed, 20: not):\n"
           "                           40 squarings of an exponent of each n from 2^10 to\n"
           "                           2^22 on every vector path, on 1 thread and on every\n"
           "                           core, against GMP; long: 64, to the largest n that\n"
           "                           memory allows\n"
           "  -h, --help             print this help and exit\n"
           "      --version          print the version and the build and exit\n"
           "\n"
           "Exit status:\n"
           "  0    the run ended with its verdict, prime or not\n"
           "  1    out of memory\n"
           "  2    a mistake on the command line\n"
           "  3    the state file cannot be used (bad, of another exponent, in a folder\n"
           "         where it cannot be written, or past the N of --iterations)\n"
           "  4    the verdict is out, but the state file could not be saved\n"
           "  5    the output could not be written\n"
           "  6    another run holds the state file (its lock, FILE.lock)\n"
           "  20   a failed check: a rounding error of 0.5 or more, or a residue that\n"
           "         failed the check against hardware faults twice at the same point\n"
           "  128+N  stopped by signal N (130 for Ctrl-C); with -c the state is saved\n"
           "\n"
           "The manual page tells more: man tarvic (in the source tree: man ./doc/tarvic.1).\n");
}

// TARVIC_VERSION is the project version given by the build.
void showversion()
{
    printf("tarvic %s\n", TARVIC_VERSION);
    printf("vector paths: %s, %s, %s (TARVIC_ISA); the best of this processor: %s\n", vector_path_names[path_scalar],
           vector_path_names[path_avx2], vector_path_names[path_avx512], vector_path_names[best_path]);
    printf("compiler: %s %s\n",
#if defined(__clang__)
           "clang",
#else
           "GCC",
#endif
           __VERSION__);
}

// The word as the value of an option: digits only, from least to largest.
static bool read_whole_number(const char* word, long long least, long long largest, int* value)
{
    if (*word == '\0')
        return false;
    long long v = 0;
    for (const char* p = word; *p != '\0'; p++) {
        if (*p < '0' || *p > '9')
            return false;
        if (v <= largest)  // saturate: any longer number is too large
            v = 10 * v + (*p - '0');
    }
    if (v < least || v > largest)
        return false;
    *value = int(v);
    return true;
}

// The help or the version is output like any other: lost, it is a failure. errno is 0 before the
// text is written, so that it then holds the cause of a failed write.
static int written(const char* what)
{
    if (fflush(stdout) == 0 && !ferror(stdout))
        return 0;
    fprintf(stderr, "tarvic: cannot write the %s: %s\n", what, strerror(errno != 0 ? errno : EIO));
    return status_output_lost;
}

static int usage_error(const char* what, const char* word)
{
    char quoted[quoted_size];
    quote_word(quoted, sizeof quoted, word);
    fprintf(stderr, "tarvic: %s: %s\n", what, quoted);
    showusage();
    return 2;
}

// The options as read, with the status where the run must not go on.
static command_options ending(command_options options, int status)
{
    options.exit_status = status;
    return options;
}

command_options read_options(int argc, char** argv)
{
    static const option longs[] = {
        {"checkpoint", required_argument, nullptr, 'c'},
        {"every", required_argument, nullptr, 'e'},
        {"iterations", required_argument, nullptr, 'i'},
        {"residue", no_argument, nullptr, 'r'},
        {"self-test", optional_argument, nullptr, 'T'},
        {"threads", required_argument, nullptr, 't'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    command_options options;
    // 0 starts the reading afresh, so that it can be done more than once in a process.
    optind = 0;
    opterr = 0;
    for (;;) {
        // The word being read: getopt_long moves optind past it once it is done with it.
        const int at = optind == 0 ? 1 : optind;
        // "+": the first word that is not an option is q; ":": a missing value is told apart.
        const int letter = getopt_long(argc, argv, "+:c:e:i:rt:h", longs, nullptr);
        if (letter == -1)
            break;
        switch (letter) {
        case 'c':
            if (*optarg == '\0')
                return ending(options, usage_error("--checkpoint needs a file name", optarg));
            options.checkpoint_path = optarg;
            break;
        case 'e':
            if (!read_whole_number(optarg, 10, 2147483647, &options.every_seconds))
                return ending(options,
                              usage_error("--every needs a whole number of seconds from 10 to 2147483647", optarg));
            break;
        case 'i':
            if (!read_whole_number(optarg, 1, most_iterations, &options.iterations_wanted))
                return ending(options, usage_error("--iterations needs a whole number from 1 to q-2", optarg));
            break;
        case 'r':
            options.show_residue = true;
            break;
        case 'T':
            if (optarg != nullptr && strcmp(optarg, "long") != 0)
                return ending(options, usage_error("--self-test takes no value but long", optarg));
            options.self_test_kind = optarg == nullptr ? 1 : 2;
            break;
        case 't':
            if (!read_whole_number(optarg, 0, 1024, &options.threads))
                return ending(options, usage_error("--threads needs a whole number from 0 to 1024", optarg));
            break;
        case 'h':
            errno = 0;
            showhelp();
            return ending(options, written("help"));
        case 'V':
            errno = 0;
            showversion();
            return ending(options, written("version"));
        case ':':
            return ending(options, usage_error("option needs a value", argv[at]));
        default:
            // A long option that exists, given a value it does not take, has its code in optopt.
            if (optopt != 0 && strncmp(argv[at], "--", 2) == 0)
                return ending(options, usage_error("option takes no value", argv[at]));
            return ending(options, usage_error("unknown option", argv[at]));
        }
    }
    if (options.self_test_kind != 0)
        return options;  // no q
    if (optind >= argc) {
        showusage();
        return ending(options, 2);
    }
    options.word_index = optind;
    return options;
}
