// Fuzz target: the reading of a state file of any bytes, for q = 127, never trusts what it should
// refuse: a state it takes is of this q, within its limits, with the checksum it carries.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common.h"
#include "driver.h"
#include "require.h"
#include "tarvic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool ready = false;
    if (!ready) {
        choose_signal_length(127);
        start_good_state();
        ready = true;
    }
    // A file in memory, read through its path as the program reads a state file.
    const int fd = memfd_create("state", 0);
    require(fd >= 0);
    require(write(fd, data, size) == ssize_t(size));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    good_iteration = -1;
    const int status = open_state(path.c_str(), 127);
    close(fd);
    require(status == -1 || status == status_bad_state);
    require(state_read == (status == -1 && good_iteration >= 0));
    if (state_read) {
        require(good_iteration <= 125);
        require(good_seconds >= 0.0 && good_maxerr >= 0.0 && good_maxerr < 0.5);
        require(digits_in_limits(good_digits, 127));
    }
    return 0;
}
