// kernel_paths: the paths of kernels (arch/kernels.h) as the tests'
// parameterised tables take them, named by their names.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arch/kernels.h"

inline void PrintTo(const kernel_path &path, std::ostream *out) { *out << path.name; }

inline std::string name_of_path(const testing::TestParamInfo<kernel_path> &p) { return p.param.name; }

// The paths with block kernels of their own: all but the portable loops.
inline std::vector<kernel_path> vector_paths()
{
    std::vector<kernel_path> paths;
    for (const kernel_path &path : kernel_paths())
        if (path.vectors)
            paths.push_back(path);
    return paths;
}

// The reason to skip a path this machine can't run, or "".
inline std::string cannot_run(const kernel_path &path)
{
    return path.runs() ? "" : std::string("this machine can't run the ") + path.name + " kernels";
}
