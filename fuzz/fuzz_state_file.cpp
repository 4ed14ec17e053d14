// Fuzz target: the reading of a state file of any bytes, for q = 127, never trusts what it should
// refuse: a state it takes is of this q, within its limits, with the checksum it carries.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "driver.h"
#include "require.h"
#include "tarvic.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static test_state state = start_good_state(127, nullptr);
    // A file in memory, read through its path as the program reads a state file.
    const int fd = memfd_create("state", 0);
    require(fd >= 0);
    require(write(fd, data, size) == ssize_t(size));
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    state.path = path.c_str();
    state.good.iteration = -1;
    const int status = open_state(&state);
    close(fd);
    require(status == -1 || status == status_bad_state);
    require(state.read == (status == -1 && state.good.iteration >= 0));
    if (state.read) {
        const residue_state& good = state.good;
        require(good.iteration <= 125);
        require(good.seconds >= 0.0 && good.maxerr >= 0.0 && good.maxerr < 0.5);
        require(digits_in_limits(good.digits, 127));
    }
    return 0;
}
