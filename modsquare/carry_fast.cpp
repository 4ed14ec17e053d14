// Carry release on the fast path without AVX2: the digits and error of addsignal, one slot after another.
#include <cmath>
#include <cstring>

#include "tarvic.h"

static bool large_digit(int j)
{
    return digit_is_large(j, int((int64_t(j) * b) & nm));
}

// floor(v) for 0 <= v < 2^52 without a library call or a branch: truncation toward zero.
static double floor_of(double v)
{
    return double(int64_t(v));
}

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
// power of two above a, each addition of a piece is exact (see carry_avx2.cpp): the slot is
// rounded on w alone and the sum added to the rounded magnitude. Otherwise the pieces are
// added one by one in the serial order, from the rounded magnitudes of the slots before.
// With every rounded magnitude below low^(levels + 1), a piece reaches at most `levels`
// slots beyond its own (at most six: t < 2^52, bases of 2^8 or more); each slot passes on
// exactly `levels` pieces, zeros included, so that no branch depends on the values. Every
// floor is of a value from 0 to below 2^52.
double release_fast(double* x, double largest)
{
    const double reach = largest + 8.0 * high + 16.0;
    int levels = 0;
    for (double p = low; p <= reach; p = p * low)
        levels++;
    int step[8];  // d * b mod n: from the class index of a slot to that of slot + d
    for (int d = 0; d < 8; d++)
        step[d] = int((int64_t(d) * b) & nm);
    // Chosen by index rather than by branches, which the signs of the outputs would defeat.
    const double bases[2] = {low, high};
    const double inverses[2] = {lowinv, highinv};
    const double signs[2] = {1.0, -1.0};
    double sum[8] = {};
    double size[8] = {};
    double t_hist[8] = {};
    bool negative_hist[8] = {};
    double maxerr = 0.0;
    for (int i = 0, rho = 0; i < n; i++, rho = next_class(rho)) {
        const double w = x[i];
        const double a = fabs(w);
        const double s = sum[i & 7];
        const double total = size[i & 7];
        sum[i & 7] = 0.0;
        size[i & 7] = 0.0;
        bool negative;
        double t, e;
        if (total != 0.0 && a > total && a + (total + 0.5) < binade_top(a)) {
            negative = w < 0.0;
            t = floor_of(a + 0.5);
            e = t - a;
            t = t + signs[negative] * s;  // exact: integers below 2^52
        } else {
            if (total != 0.0)
                serial_release_slots.fetch_add(1, std::memory_order_relaxed);
            double v = w;
            for (int k = i - levels; total != 0.0 && k < i; k++) {
                if (k < 0)
                    continue;
                double tk = t_hist[k & 7];
                for (int j = k; tk != 0.0 && j <= i; j++) {
                    const bool large = large_digit(j);
                    const double u = floor_of(tk * (large ? highinv : lowinv));
                    const double piece = tk - u * (large ? high : low);
                    if (j == i) {
                        if (negative_hist[k & 7])
                            v = v - piece;
                        else
                            v = v + piece;
                    }
                    tk = u;
                }
            }
            negative = v < 0.0;
            if (negative) {
                t = floor_of(0.5 - v);
                e = t + v;
            } else {
                t = floor_of(v + 0.5);
                e = t - v;
            }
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
            sum[j & 7] = sum[j & 7] + sign * piece_j;
            size[j & 7] = size[j & 7] + piece_j;
            u = next;
        }
        t_hist[i & 7] = t;
        negative_hist[i & 7] = negative;
    }

    // The pieces that pass slot n - 1 go on at slot 0, into digits already final.
    for (int k = n - 8; k < n; k++) {
        double t = t_hist[k & 7];
        for (int j = k; t != 0.0; j++) {
            const int digit = j >= n ? j - n : j;
            const bool large = large_digit(digit);
            const double u = floor_of(t * (large ? highinv : lowinv));
            const double piece = t - u * (large ? high : low);
            if (j >= n) {
                if (negative_hist[k & 7])
                    x[digit] = x[digit] - piece;
                else
                    x[digit] = x[digit] + piece;
            }
            t = u;
        }
    }
    return maxerr;
}
