// The two ways a run stops early: a failed internal check, and memory that cannot be had.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tarvic.h"

void fail_assertion(const char* condition, int line)
{
    progress_end();
    fflush(stdout);
    fprintf(stderr, "Assertion (%s) failed in file %s at line %d\n", condition, "tarvic", line);
    fprintf(stderr, "\nAbnormal program termination\n");
    exit(20);
}

// Blocks of 16 KiB or more start at offsets that go up by nine cache lines from one block to
// the next, modulo a page or a sixteenth of the block, whichever is less. The arrays that a
// squaring walks at the same index or at power-of-two strides then fall in different cache
// sets, and a load does not wait on a store to another array at the same offset in its page;
// the offsets cost at most a sixteenth of the memory. Each block keeps the pointer that
// malloc gave just before it, for release_block.
static unsigned large_blocks;

void* allocate(size_t count, size_t size, const char* what)
{
    const size_t bytes = count * size;
    const size_t header = 16;  // keeps the alignment malloc gives
    size_t offset = 0;
    size_t extra = header;
    if (bytes >= 16384) {
        const size_t span = bytes / 16 < 4096 ? bytes / 16 / 64 * 64 : 4096;
        offset = (large_blocks++ * 576) % span;
        extra = header + 64 + offset;
    }
    char* raw = static_cast<char*>(malloc(bytes + extra));
    if (raw == nullptr) {
        fflush(stdout);
        fprintf(stderr, "tarvic: out of memory: cannot allocate %s (%zu bytes)\n", what, bytes);
        exit(1);
    }
    char* block = raw + header;
    if (bytes >= 16384)
        block += (64 - reinterpret_cast<uintptr_t>(block) % 64) % 64 + offset;
    memcpy(block - sizeof raw, &raw, sizeof raw);
    return block;
}

void release_block(void* block)
{
    if (block == nullptr)
        return;
    char* raw;
    memcpy(&raw, static_cast<char*>(block) - sizeof raw, sizeof raw);
    free(raw);
}
