// Carry release on the fast path without AVX2: the digits and error of addsignal, one slot after another.
#include <cmath>
#include <cstring>

#include "modsquare.h"
#include "piece_release.h"
#include "rounding.h"
#include "tarvic.h"

// The power of two above a, for a normal a.
static double binade_top(double a)
{
    uint64_t u;
    memcpy(&u, &a, sizeof u);
    u &= 0x7ff0000000000000;
    double m;
    memcpy(&m, &u, sizeof m);
    return m + m;
}

// The pieces that reach a slot are kept as their signed sum and their magnitudes added up.
// When the output w has a magnitude a above that total, and a + total + 0.5 stays below the
// power of two above a, each addition of a piece is exact (carry_lanes.h gives the argument,
// with a bound in place of the total): the slot is rounded on w alone and the sum added to
// the rounded magnitude. Otherwise the pieces are added one by one in the serial order,
// from the rounded magnitudes of the slots before. A piece reaches at most `levels` slots
// beyond its own (see levels_for); each slot passes on exactly `levels` pieces, zeros
// included, so that no branch depends on the values. Every floor is of a value from 0 to
// below 2^52.
double release_fast(double* x, double largest)
{
    const int levels = levels_for(largest);
    int step[piece_ring];  // d * b mod n: from the class index of a slot to that of slot + d
    for (int d = 0; d < piece_ring; d++)
        step[d] = class_index(d);
    // Chosen by index rather than by branches, which the signs of the outputs would defeat.
    const double bases[2] = {low, high};
    const double inverses[2] = {lowinv, highinv};
    const double signs[2] = {1.0, -1.0};
    // By slot mod piece_ring: the signed sum of the pieces on their way to a slot, and their
    // magnitudes added up; the rounded magnitude and sign of a slot, zero for the slots before
    // slot 0 (their places are written only after the last slot that reads them).
    double sum[piece_ring] = {};
    double size[piece_ring] = {};
    double t_hist[piece_ring] = {};
    bool negative_hist[piece_ring] = {};
    double maxerr = 0.0;
    for (int i = 0, rho = 0; i < n; i++, rho = next_class(rho)) {
        const double w = x[i];
        const double a = fabs(w);
        const double s = sum[i & ring_mask];
        const double total = size[i & ring_mask];
        sum[i & ring_mask] = 0.0;
        size[i & ring_mask] = 0.0;
        bool negative;
        double t, e;
        if (total != 0.0 && a > total && a + (total + 0.5) < binade_top(a)) {
            negative = w < 0.0;
            t = floor_of(a + 0.5);
            e = t - a;
            t = t + signs[negative] * s;  // exact: integers below 2^52
        } else {
            // A total of zero: nothing reaches the slot.
            if (total != 0.0)
                serial_release_slots.fetch_add(1, std::memory_order_relaxed);
            const double v = total != 0.0 ? with_pieces(w, i, levels, t_hist, negative_hist) : w;
            const rounded r = round_half_away(v, [](double u) { return floor_of(u); });
            negative = r.negative;
            t = r.t;
            e = r.e;
        }
        maxerr = e > maxerr ? e : maxerr;

        const double sign = signs[negative];
        const int large = digit_is_large(i, rho);
        double u = floor_of(t * inverses[large]);
        const double piece = t - u * bases[large];
        x[i] = 0.0 + sign * piece;  // 0.0 - piece or 0.0 + piece; -0.0 becomes 0.0
        for (int d = 1; d <= levels && i + d < n; d++) {
            const int j = i + d;
            const int large_j = digit_is_large(j, (rho + step[d]) & nm);
            const double next = floor_of(u * inverses[large_j]);
            const double piece_j = u - next * bases[large_j];
            sum[j & ring_mask] = sum[j & ring_mask] + sign * piece_j;
            size[j & ring_mask] = size[j & ring_mask] + piece_j;
            u = next;
        }
        t_hist[i & ring_mask] = t;
        negative_hist[i & ring_mask] = negative;
    }

    // The pieces that pass slot n - 1 go on at slot 0, into digits already final; slot
    // n + m is digit m, and the pieces end long before slot 2n - 1.
    for (int k = n - piece_ring; k < n; k++)
        release_pieces(t_hist[k & ring_mask], negative_hist[k & ring_mask], k, n, n + nm, x);
    return maxerr;
}
