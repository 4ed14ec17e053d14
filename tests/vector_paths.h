// Tests on each vector path: the path is forced for the test and the best restored after it; a
// case whose path the processor lacks is reported as skipped, never as passed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "common.h"

const vector_path every_path[] = {path_scalar, path_avx2, path_avx512};

inline vector_path path_of(vector_path path) { return path; }

template <class Case>
vector_path path_of(const std::tuple<Case, vector_path>& param)
{
    return std::get<1>(param);
}

template <class Param>
class OnVectorPath : public testing::TestWithParam<Param> {
protected:
    void SetUp() override
    {
        const vector_path path = path_of(this->GetParam());
        if (use_vector_path(path) != path)
            GTEST_SKIP() << "the processor has no " << vector_path_names[path] << " path";
    }
    void TearDown() override { use_vector_path(best_path); }
};
