// TARVIC_ISA: the vector path forced for a measurement, read once before the set-up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common.h"
#include "driver.h"
#include "tarvic.h"

// Compares the variable with the path names, exactly and in lower case, and passes a match to
// use_vector_path; on false, main exits with status 2 before it touches a state file or builds
// tables.
bool use_vector_path_of_environment()
{
    const char* name = getenv("TARVIC_ISA");
    // Set but empty counts as unset: the path already in force stays.
    if (name == nullptr || *name == '\0')
        return true;
    for (const vector_path path : {path_scalar, path_avx2, path_avx512})
        if (strcmp(name, vector_path_names[path]) == 0) {
            // The path obtained can differ from the one asked for; that costs a notice, not the
            // run.
            const vector_path got = use_vector_path(path);
            if (got != path)
                fprintf(stderr, "tarvic: TARVIC_ISA=%s: this processor has no %s path; running %s\n", name, name,
                        vector_path_names[got]);
            return true;
        }
    fprintf(stderr, "tarvic: TARVIC_ISA must be scalar, avx2 or avx512, not \"%.40s\"\n", name);
    return false;
}
