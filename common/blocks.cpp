// The blocks of the tables: where they start, their large pages, their release, the bytes they
// hold, and the stop when memory cannot be had.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/mman.h>

#include "common.h"


// Blocks of 1 KiB or more start on 64-byte boundaries, so that vectors of whole cache lines
// stay whole; from 16 KiB on they also start at offsets that go up by nine cache lines from one
// block to the next, modulo a page or a sixteenth of the block, whichever is less. The arrays
// that a squaring walks at the same index or at power-of-two strides then fall in different
// cache sets, and a load does not wait on a store to another array at the same offset in its
// page; the offsets cost at most a sixteenth of the memory. Each block keeps the pointer that
// malloc gave just before it, for release_block, and its size before that.
static unsigned staggered_blocks;
size_t allocated_bytes;

void* allocate(size_t count, size_t size, const char* what)
{
    const size_t bytes = count * size;
    // malloc gives 16-byte boundaries: 16 bytes keep them and hold the pointer and the size, 64
    // reach the next line, at least 16 bytes on.
    const size_t header = bytes >= 1024 ? 64 : 16;
    size_t offset = 0;
    if (bytes >= 16384) {
        const size_t span = bytes / 16 < 4096 ? bytes / 16 / 64 * 64 : 4096;
        offset = (staggered_blocks++ * 576) % span;
    }
    char* raw = static_cast<char*>(malloc(bytes + header + offset));
    if (raw == nullptr) {
        error_report_starts();
        fflush(stdout);
        fprintf(stderr, "tarvic: out of memory: cannot allocate %s (%zu bytes)\n", what, bytes);
        exit(1);
    }
    char* block = raw + 16;
    if (header == 64)
        block = raw + 64 - reinterpret_cast<uintptr_t>(raw) % 64 + offset;
    memcpy(block - sizeof raw, &raw, sizeof raw);
    memcpy(block - sizeof raw - sizeof bytes, &bytes, sizeof bytes);
    allocated_bytes += bytes;
    return block;
}

void release_block(void* block)
{
    if (block == nullptr)
        return;
    char* raw;
    size_t bytes;
    memcpy(&raw, static_cast<char*>(block) - sizeof raw, sizeof raw);
    memcpy(&bytes, static_cast<char*>(block) - sizeof raw - sizeof bytes, sizeof bytes);
    allocated_bytes -= bytes;
    free(raw);
}

// Over the whole 2 MiB frames inside a block of 2 MiB or more, before its first touch: the
// strided and scattered passes over the array then find its pages in the few TLB entries.
// Where the kernel turns the request down, only speed is lost.
void ask_for_large_pages(void* block, size_t bytes)
{
    const uintptr_t page = uintptr_t(1) << 21;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) / page * page;
    const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes) / page * page;
    if (to > from)
        madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}
