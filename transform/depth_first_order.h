// The depth-first order of the transforms and the squaring, over the kernels K of one file:
// a struct whose static members are
//   chunk                  blocks of up to chunk slots run stage by stage, while in cache;
//   leaf                   the last stage the leaves run;
//   leaves(a, L, forward)  the stages up to leaf of the block of L at a, the inverse ones
//                          followed by the scaling by 1/n;
//   forward_stage(a, L), inverse_stage(a, L)
//                          the butterflies of stage L > leaf on the block of L at a;
//   square_top(a)          the last forward stage, the spectrum square and the first inverse stage.
#pragma once

#include "tarvic.h"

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

}  // namespace
