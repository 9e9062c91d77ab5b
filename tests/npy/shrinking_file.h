// A .npy file that another process cuts short while maxflow_grid reads it,
// made deterministic: cut between the reader's size check and its read.
#ifndef TESTS_NPY_SHRINKING_FILE_H
#define TESTS_NPY_SHRINKING_FILE_H

#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "npy_array.h"

/// While it lives, the file at `path` is cut to half its size each time its
/// size has been checked and its elements are about to be read.
class ShrinkWhenRead {
public:
    explicit ShrinkWhenRead(const std::string& path)
    {
        shrinking() = path;
        npy_before_reading_elements = shrink;
    }
    ~ShrinkWhenRead() { npy_before_reading_elements = nullptr; }
    ShrinkWhenRead(const ShrinkWhenRead&) = delete;
    ShrinkWhenRead& operator=(const ShrinkWhenRead&) = delete;

private:
    static std::string& shrinking()
    {
        static std::string path;
        return path;
    }
    static void shrink(const std::string& path)
    {
        struct stat info;
        if (path != shrinking()) return;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        ASSERT_EQ(truncate(path.c_str(), info.st_size / 2), 0);
    }
};

#endif
