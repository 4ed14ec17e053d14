// Preloaded into the program by a test: every cosine and sine is NaN, so the first squaring fails its bound.
// An optimised build asks for both at once (sincos), an unoptimised one for each on its own.
extern "C" {
double cos(double)
{
    return __builtin_nan("");
}

double sin(double)
{
    return __builtin_nan("");
}

void sincos(double, double* s, double* c)
{
    *s = __builtin_nan("");
    *c = __builtin_nan("");
}
}
