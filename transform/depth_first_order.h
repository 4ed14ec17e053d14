// The depth-first order of the vector transforms, for a file that defines chunk, run_leaves,
// forward_stage, inverse_stage and square_top before it includes this one.
#pragma once

// The stages from 64 to top of the block of L at a, after its leaves.
static void forward_chunk(double* a, int L, int top)
{
    run_leaves(a, L, true);
    for (int s = 64; s <= top; s = 2 * s)
        for (int b0 = 0, d = 2 * s; b0 < L; b0 = 2 * d - s, d = 4 * d)
            for (int base = b0; base < L; base += d)
                forward_stage(a + base, s);
}

static void inverse_chunk(double* a, int L, int top)
{
    for (int s = top; s >= 64; s = s / 2)
        for (int b0 = 0, d = 2 * s; b0 < L; b0 = 2 * d - s, d = 4 * d)
            for (int base = b0; base < L; base += d)
                inverse_stage(a + base, s);
    run_leaves(a, L, false);
}

static void forward_block(double* a, int L)
{
    if (L <= chunk) {
        forward_chunk(a, L, L);
        return;
    }
    forward_block(a, L / 2);
    forward_block(a + L / 2, L / 4);
    forward_block(a + 3 * (L / 4), L / 4);
    forward_stage(a, L);
}

static void inverse_block(double* a, int L)
{
    if (L <= chunk) {
        inverse_chunk(a, L, L);
        return;
    }
    inverse_stage(a, L);
    inverse_block(a, L / 2);
    inverse_block(a + L / 2, L / 4);
    inverse_block(a + 3 * (L / 4), L / 4);
}

// The squaring: the forward transform without its last stage, which square_top fuses with the
// spectrum square and the first inverse stage.
static void square_in_order(double* a)
{
    if (n <= chunk) {
        forward_chunk(a, n, n / 2);
        square_top(a);
        inverse_chunk(a, n, n / 2);
        return;
    }
    forward_block(a, n / 2);
    forward_block(a + n / 2, n / 4);
    forward_block(a + 3 * (n / 4), n / 4);
    square_top(a);
    inverse_block(a, n / 2);
    inverse_block(a + n / 2, n / 4);
    inverse_block(a + 3 * (n / 4), n / 4);
}
