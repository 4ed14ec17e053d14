// Rounding half away from zero of a convolution output, the one text of it for every carry
// release; static, so that the files built for AVX2 and the others each keep their own copy.
#pragma once

// The magnitude rounded to the nearest integer, halves away from zero, the error of the rounding
// (its signed distance from the magnitude, of which a squaring reports the largest) and the sign.
struct rounded {
    double t;
    double e;
    bool negative;
};

// floor_fn is floor, or a cheaper floor where the caller knows the magnitudes' range.
template <class Floor>
static inline rounded round_half_away(double v, Floor floor_fn)
{
    rounded r;
    r.negative = v < 0.0;
    if (r.negative) {
        r.t = floor_fn(0.5 - v);
        r.e = r.t + v;
    } else {
        r.t = floor_fn(v + 0.5);
        r.e = r.t - v;
    }
    return r;
}
