// Preloaded into the program by a test: every reading of the clock that the program makes itself
// fails, as clock_gettime may; those of the libraries it calls (the waits of the C++ library) go
// on working, as they would not be the program's to mend.
#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

// Whether the address lies in a loaded segment of the program itself, the first object listed.
static bool in_program(uintptr_t address)
{
    struct search {
        uintptr_t address;
        bool found;
    } s = {address, false};
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            search* s = static_cast<search*>(data);
            for (int k = 0; k < info->dlpi_phnum; k++) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[k];
                const uintptr_t start = info->dlpi_addr + segment.p_vaddr;
                if (segment.p_type == PT_LOAD && s->address >= start && s->address < start + segment.p_memsz)
                    s->found = true;
            }
            return 1;  // the program alone
        },
        &s);
    return s.found;
}

extern "C" int clock_gettime(clockid_t clock, timespec* now)
{
    if (in_program(reinterpret_cast<uintptr_t>(__builtin_return_address(0)))) {
        errno = EINVAL;
        return -1;
    }
    using reading = int (*)(clockid_t, timespec*);
    static const reading next = reinterpret_cast<reading>(dlsym(RTLD_NEXT, "clock_gettime"));
    return next(clock, now);
}
