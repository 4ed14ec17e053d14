// What every layer uses: the signal length, the failed check, the blocks, the vector path.
#pragma once

#include <cstddef>

// Sets n and nm for the exponent q.
void choose_signal_length(int q);

// Every report that common writes on the error stream (out of memory, threads not started, a
// failed check) calls error_report_starts first, which calls error_stream_prelude where it is
// set: the driver sets it while it has a line drawn over itself there, which the report then
// erases. Null, the default, for nothing.
extern void (*error_stream_prelude)();
void error_report_starts();

// A failed check ends the program with a report that names it by its condition and by a line
// number. The numbers are output text, the same in every version, not lines of this source.
const int error_check_report_line = 626;    // err<0.5, after a squaring
const int balance_check_report_line = 552;  // (*ptrx<=limit)&&(*ptrx>=-limit), the balance check
[[noreturn]] void fail_assertion(const char* condition, int report_line);

void* allocate(size_t count, size_t size, const char* what);
// The bytes asked for in the blocks from allocate that are not yet released.
extern size_t allocated_bytes;
// Frees a block from allocate; nothing for a null pointer.
void release_block(void* block);
// Asks for 2 MiB pages over the block from allocate, before its first use.
void ask_for_large_pages(void* block, size_t bytes);

// The vector path of the fast squaring, the best the processor has unless a slower one is asked
// for. The dispatchers test avx2 and avx512 (avx512 only along with avx2); use_vector_path sets
// both from a path, clamped to what the processor has, and returns the path it set.
enum vector_path { path_scalar, path_avx2, path_avx512 };
extern const vector_path best_path;
extern const char* const vector_path_names[3];
extern bool avx2;
extern bool avx512;
vector_path use_vector_path(vector_path wanted);
vector_path current_vector_path();
