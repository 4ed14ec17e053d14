// The vector path of the fast squaring: the best the processor has, chosen once at start-up,
// or a slower one asked for by a test, a benchmark or the user.
#include "common.h"

static vector_path processor_path()
{
    // The tables of the processor's features may not be filled yet while static objects start.
    __builtin_cpu_init();
    if (!__builtin_cpu_supports("avx2"))
        return path_scalar;
    if (!__builtin_cpu_supports("avx512f") || !__builtin_cpu_supports("avx512vl"))
        return path_avx2;
    return path_avx512;
}

const vector_path best_path = processor_path();
bool avx2 = best_path >= path_avx2;
bool avx512 = best_path == path_avx512;

const char* const vector_path_names[3] = {"scalar", "avx2", "avx512"};

vector_path use_vector_path(vector_path wanted)
{
    const vector_path path = wanted < best_path ? wanted : best_path;
    avx2 = path >= path_avx2;
    avx512 = path == path_avx512;
    return path;
}

vector_path current_vector_path()
{
    return avx512 ? path_avx512 : avx2 ? path_avx2 : path_scalar;
}
