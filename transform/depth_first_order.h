// The depth-first order of the transforms and the squaring, over the kernels K of one file:
// a struct whose static members are
//   chunk                  blocks of up to chunk slots run stage by stage, while in cache;
//   leaf                   the last stage the leaves run;
//   leaves(a, L, forward)  the stages up to leaf of the block of L at a, the inverse ones
//                          followed by the scaling by 1/n;
//   forward_stage(a, L), inverse_stage(a, L)
//                          the butterflies of stage L > leaf on the block of L at a;
//   square_top(a)          the last forward stage, the spectrum square and the first inverse stage;
//   forward_part(a, L, u0, u1), inverse_part(a, L, u0, u1), square_part(a, u0, u1)
//                          the same for L >= 128 on units u0 .. u1 - 1 of the L / 64 of the stage:
//                          unit u holds the butterflies m = 8u + 1 .. 8u + 8 (with m = 0 in unit 0),
//                          which touch slots of their own; square_part is square_top in units of n / 64.
#pragma once

#include "tarvic.h"
#include "vector_kernels.h"
#include "workers.h"

// A block of length L at a holds a block of L/2 at a and two of L/4 at a + L/2 and a + 3L/4;
// the butterflies of stage L on a need exactly those three finished first (forward) and feed
// them afterwards (inverse). Blocks of one stage touch disjoint slots, so this order runs
// every butterfly of the straightforward transform on the same values.

// Internal linkage: each file built with its own instruction set gets its own copy.
namespace {

// The stages up to top of the block of L at a, stage by stage over its blocks, as in the
// straightforward transform, whose block sequences they restrict.
template <class K>
void forward_chunk(double* a, int L, int top)
{
    if (n >= prefetched_chunk_least_n)  // the chunk may lie in memory (vector_kernels.h)
        for (int i = 0; i < L; i += 8)
            __builtin_prefetch(a + i, 1, 3);
    K::leaves(a, L, true);
    for (int s = 2 * K::leaf; s <= top; s = 2 * s)
        for (int b0 = 0, d = 2 * s; b0 < L; b0 = 2 * d - s, d = 4 * d)
            for (int base = b0; base < L; base += d)
                K::forward_stage(a + base, s);
}

template <class K>
void inverse_chunk(double* a, int L, int top)
{
    for (int s = top; s >= 2 * K::leaf; s = s / 2)
        for (int b0 = 0, d = 2 * s; b0 < L; b0 = 2 * d - s, d = 4 * d)
            for (int base = b0; base < L; base += d)
                K::inverse_stage(a + base, s);
    K::leaves(a, L, false);
}

template <class K>
void forward_block(double* a, int L)
{
    if (L <= K::chunk) {
        forward_chunk<K>(a, L, L);
        return;
    }
    forward_block<K>(a, L / 2);
    forward_block<K>(a + L / 2, L / 4);
    forward_block<K>(a + 3 * (L / 4), L / 4);
    K::forward_stage(a, L);
}

template <class K>
void inverse_block(double* a, int L)
{
    if (L <= K::chunk) {
        inverse_chunk<K>(a, L, L);
        return;
    }
    K::inverse_stage(a, L);
    inverse_block<K>(a, L / 2);
    inverse_block<K>(a + L / 2, L / 4);
    inverse_block<K>(a + 3 * (L / 4), L / 4);
}

// The squaring: the forward transform without its last stage, which square_top fuses with the
// spectrum square and the first inverse stage.
template <class K>
void square_in_order(double* a)
{
    if (n <= K::chunk) {
        forward_chunk<K>(a, n, n / 2);
        K::square_top(a);
        inverse_chunk<K>(a, n, n / 2);
        return;
    }
    forward_block<K>(a, n / 2);
    forward_block<K>(a + n / 2, n / 4);
    forward_block<K>(a + 3 * (n / 4), n / 4);
    K::square_top(a);
    inverse_block<K>(a, n / 2);
    inverse_block<K>(a + n / 2, n / 4);
    inverse_block<K>(a + 3 * (n / 4), n / 4);
}

// ---- The squaring on several workers. Blocks of up to `least` slots are parts of their own,
// each run depth-first as above by the worker whose share of the slots holds its start; each
// stage above them is split by units among the workers, after every block of the stage below.

// visit(at, L) for the blocks of the squaring's order, in the order of their slots: those of
// exactly L slots when L > least, else those of least or fewer slots that the recursion reaches.
template <class Visit>
void for_blocks(int at, int size, int L, int least, const Visit& visit)
{
    if (size == L || (size <= least && L <= least)) {
        visit(at, size);
        return;
    }
    if (size < L || size <= least)
        return;
    for_blocks(at, size / 2, L, least, visit);
    for_blocks(at + size / 2, size / 4, L, least, visit);
    for_blocks(at + 3 * (size / 4), size / 4, L, least, visit);
}

template <class Visit>
void for_square_blocks(int L, int least, const Visit& visit)
{
    for_blocks(0, n / 2, L, least, visit);
    for_blocks(n / 2, n / 4, L, least, visit);
    for_blocks(3 * (n / 4), n / 4, L, least, visit);
}

// Stage L over every block of L slots, split among the workers by units.
template <class K, bool forward>
void stage_in_parallel(double* a, int L, int least, int workers)
{
    int blocks = 0;
    for_square_blocks(L, least, [&](int, int) { blocks++; });
    const int units = L / 64;
    parallel_ranges(blocks * units, workers, [=](int begin, int end, int) {
        int first = 0;  // of the units of the block
        for_square_blocks(L, least, [&](int at, int) {
            const int u0 = begin > first ? begin - first : 0;
            const int u1 = end < first + units ? end - first : units;
            if (u0 < u1) {
                if (forward)
                    K::forward_part(a + at, L, u0, u1);
                else
                    K::inverse_part(a + at, L, u0, u1);
            }
            first += units;
        });
    });
}

template <class K>
void square_in_parallel(double* a, int workers)
{
    // A block of s slots starts at a multiple of s, so for a power of two of workers blocks of up
    // to n / workers fall into the workers' shares whole, and every share holds the same; other
    // counts take blocks of up to a quarter of a share, to even out.
    const bool power = (workers & (workers - 1)) == 0;
    int least = n / 2;
    while (least > n / (power ? workers : 4 * workers) && least > 256)
        least = least / 2;
    parallel_ranges(n, workers, [=](int begin, int end, int) {
        for_square_blocks(least, least, [&](int at, int size) {
            if (at >= begin && at < end)
                forward_block<K>(a + at, size);
        });
    });
    for (int L = 2 * least; L < n; L = 2 * L)
        stage_in_parallel<K, true>(a, L, least, workers);
    parallel_ranges(n / 64, workers, [=](int begin, int end, int) { K::square_part(a, begin, end); });
    for (int L = n / 2; L > least; L = L / 2)
        stage_in_parallel<K, false>(a, L, least, workers);
    parallel_ranges(n, workers, [=](int begin, int end, int) {
        for_square_blocks(least, least, [&](int at, int size) {
            if (at >= begin && at < end)
                inverse_block<K>(a + at, size);
        });
    });
}

// The squaring on as many workers as n keeps busy.
template <class K>
void square_on_workers(double* a)
{
    const int workers = workers_for(n, parallel_transform_least);
    if (workers > 1)
        square_in_parallel<K>(a, workers);
    else
        square_in_order<K>(a);
}

}  // namespace
