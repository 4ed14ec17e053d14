// The self-test (--self-test): a check of the machine before it is trusted with a run of weeks.
// For every signal length of its table, an exponent of that length is squared a fixed number of
// times from s(0) = 4 on every vector path the processor has, on one thread and on several, and
// each residue is compared with the one GMP gives (tests/test_self_test.cpp regenerates the table).
#include <sys/resource.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "common.h"
#include "driver.h"
#include "modsquare.h"
#include "tarvic.h"
#include "workers.h"


// For each n from 2^10 the largest prime exponent of that n, whose digits are the largest the
// layout gives (16 bits or just below), so that the rounding error is as large as a test meets
// there; the remainder of s(squarings) modulo self_test_divisor. 40 squarings take every length
// past the iteration where s(i) first exceeds 2^q - 1 (26 at n = 2^22), and 14 more at full size;
// the long test squares 64 times.
const self_test_entry self_test_short[self_test_short_count] = {
    {16381, 40, 0x2d7d9d673312c1c7},
    {32749, 40, 0x8ed487d57880064c},
    {65521, 40, 0x277ede3be8f6b423},
    {131071, 40, 0x2549f6fa14464416},
    {262139, 40, 0x8f52bb7536b6113b},
    {524287, 40, 0xfccbdf94a8021cb8},
    {1048573, 40, 0x00dd7159dc722d26},
    {2097143, 40, 0x196f3aaa7bf0f7b4},
    {4194301, 40, 0xa1ec5ec508f6d0b7},
    {8388593, 40, 0x47c2d467bdb22830},
    {16777213, 40, 0x81933f369b08f9eb},
    {33554393, 40, 0x5955802329e156c9},
    {67108859, 40, 0xd390b139bd0b16c1},
};

const self_test_entry self_test_long[self_test_long_count] = {
    {16381, 64, 0xb13041675ecb1ddc},
    {32749, 64, 0x41e2582804c6c5e0},
    {65521, 64, 0xd5e9723dff485274},
    {131071, 64, 0xd98fc1ba5512c115},
    {262139, 64, 0x7653eaa0c73821d6},
    {524287, 64, 0x87e3b20b72554b20},
    {1048573, 64, 0xd14c0ceb85aa930c},
    {2097143, 64, 0x0565398b2e81f7e2},
    {4194301, 64, 0x717a4dc37f53f582},
    {8388593, 64, 0x87a638a99381a374},
    {16777213, 64, 0xf085a85a98d9e812},
    {33554393, 64, 0xf89063270b32280a},
    {67108859, 64, 0x1bb21a33f2baca6e},
    {134217689, 64, 0xd57e25c1c8f7efbb},
    {268435399, 64, 0xf4f85df20dcd7de5},
    {536870909, 64, 0x78d51cf3a085e229},
    {1073741789, 64, 0x65425f3a4f8181d1},
};

bool self_test_case(double* x, int32_t* digits, const self_test_entry* entry)
{
    for (int j = 0; j < n; j++)
        x[j] = 0.0;
    x[0] = 4.0;
    for (int i = 1; i <= entry->squarings; i++) {
        const double err = tarvic_square_fast(x);
        if (!(err < 0.5))
            return false;
        x[0] = x[0] - 2.0;
    }
    for (int j = 0; j < n; j++) {
        if (!(std::fabs(x[j]) <= 65536.0) || x[j] != std::floor(x[j]))
            return false;
        digits[j] = int32_t(x[j]);
    }
    return digits_in_limits(digits, entry->q) &&
           residue_remainder(digits, entry->q, self_test_divisor) == entry->remainder;
}

static int log2_of(int length)
{
    int k = 0;
    while ((1 << k) < length)
        k++;
    return k;
}

static std::string seconds_text(double seconds)
{
    char text[64];
    if (seconds < 60.0)
        snprintf(text, sizeof text, "%.2f s", seconds);
    else
        snprintf(text, sizeof text, "%d min %d s", int(seconds / 60.0), int(seconds) % 60);
    return text;
}

int run_self_test(const self_test_entry* entries, int count, int several)
{
    const vector_path top = current_vector_path();
    // The threads are started once first, so that a system that starts fewer tells it once, and
    // the lines name the count that runs.
    several = use_threads(several);
    use_threads(1);
    choose_signal_length(entries[0].q);
    const int least = log2_of(n);
    choose_signal_length(entries[count - 1].q);
    const int largest = log2_of(n);
    errno = 0;
    printf("self-test: %d squarings from s(0) at every n from 2^%d to 2^%d, on the", entries[0].squarings, least,
           largest);
    for (int path = path_scalar; path <= top; path++)
        printf("%s %s", path == path_scalar ? "" : path == top ? " and" : ",", vector_path_names[path]);
    printf(" path%s, each on 1 and on %d threads\n", top == path_scalar ? "" : "s", several);
    std::string failed;
    int failures = 0, cases = 0;
    int lost = 0;  // the cause of a write to standard output that failed
    stopwatch whole = {};
    stopwatch_seconds(&whole);
    for (int e = 0; e < count; e++) {
        const self_test_entry* entry = &entries[e];
        choose_signal_length(entry->q);
        printf("n = 2^%-2d  q = %-10d  ", log2_of(n), entry->q);
        fflush(stdout);
        if (ferror(stdout)) {
            lost = errno != 0 ? errno : EIO;
            break;  // a minute of squarings that nobody would see
        }
        setup_tables(entry->q);
        double* x = static_cast<double*>(allocate(size_t(n), sizeof(double), "the residue"));
        int32_t* digits = static_cast<int32_t*>(allocate(size_t(n), sizeof(int32_t), "the checked residue"));
        std::string failed_here;
        stopwatch squarings = {};
        stopwatch_seconds(&squarings);
        for (int path = path_scalar; path <= top; path++) {
            use_vector_path(vector_path(path));
            for (const int count_of_threads : {1, several}) {
                use_threads(count_of_threads);
                cases++;
                if (self_test_case(x, digits, entry))
                    continue;
                failures++;
                const std::string one = std::string(vector_path_names[path]) + " on " +
                                        std::to_string(count_of_threads) +
                                        (count_of_threads == 1 ? " thread" : " threads");
                failed_here += (failed_here.empty() ? "" : ", ") + one;
                failed += (failed.empty() ? "" : "; ") + std::string("n = 2^") + std::to_string(log2_of(n)) + " " +
                          one;
            }
        }
        use_threads(1);
        const double seconds = stopwatch_seconds(&squarings);
        use_vector_path(top);
        release_block(digits);
        release_block(x);
        release_tables();
        printf("%-10s  %s%s\n", seconds_text(seconds).c_str(),
               failed_here.empty() ? "ok" : "FAILED: ", failed_here.c_str());
    }
    const std::string total = seconds_text(stopwatch_seconds(&whole));
    if (failures == 0)
        printf("self-test passed: %d cases in %s\n", cases, total.c_str());
    else
        printf("self-test FAILED: %d of %d cases in %s\n", failures, cases, total.c_str());
    fflush(stdout);
    if (lost == 0 && ferror(stdout))
        lost = errno != 0 ? errno : EIO;
    if (lost == EPIPE)
        return 128 + SIGPIPE;
    if (lost != 0) {
        fprintf(stderr, "tarvic: cannot write the result: %s\n", strerror(lost));
        return status_output_lost;
    }
    if (failures == 0)
        return 0;
    fprintf(stderr, "tarvic: the self-test failed (%s): the processor or memory is not reliable\n", failed.c_str());
    return status_failed_check;
}

// The bytes this process may still take: what the system has available, within the limits
// set on the process.
static double memory_available()
{
    double bytes = HUGE_VAL;
    FILE* info = fopen("/proc/meminfo", "r");
    if (info != nullptr) {
        char line[256];
        long long kib = 0;
        while (fgets(line, sizeof line, info) != nullptr)
            if (sscanf(line, "MemAvailable: %lld kB", &kib) == 1)
                bytes = 1024.0 * double(kib);
        fclose(info);
    }
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit;
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && double(limit.rlim_cur) < bytes)
            bytes = double(limit.rlim_cur);
    }
    return bytes;
}

int self_test(bool long_test)
{
    const int cores = cores_available();
    const int several = cores > 1 ? cores : 2;
    if (!long_test) {
        const int status = run_self_test(self_test_short, self_test_short_count, several);
        if (status > 128)
            end_by_signal(status - 128);
        return status;
    }
    // The long test goes as far as memory allows: the tables, the residue and its digits, with a
    // quarter more and 256 MiB for the rest of the process and GMP's work on the residue.
    const double available = memory_available();
    int count = 0;
    while (count < self_test_long_count) {
        choose_signal_length(self_test_long[count].q);
        const double bytes = double(setup_bytes() + size_t(n) * sizeof(int32_t));
        if (1.25 * bytes + 268435456.0 > available)
            break;
        count++;
    }
    if (count < self_test_long_count) {
        if (count == 0) {
            fprintf(stderr, "tarvic: the self-test needs more memory than the %.0f MiB available\n",
                    available / 1048576.0);
            return 1;
        }
        fprintf(stderr, "tarvic: the self-test stops at n = 2^%d: n = 2^%d needs more memory than the %.0f MiB available\n",
                log2_of(n) - 1, log2_of(n), available / 1048576.0);
    }
    const int status = run_self_test(self_test_long, count, several);
    // A reader that went away ends the program as it ends any filter.
    if (status > 128)
        end_by_signal(status - 128);
    return status;
}
