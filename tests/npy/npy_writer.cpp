/*
 * Builds the bytes of a .npy file in memory and, as a separate step, writes any byte string to a
 * scratch file, so a test can damage the bytes in between.
 */
#include "npy_writer.h"

#include <fstream>

#include <gtest/gtest.h>

std::string npy_bytes(const std::string& descr, const std::vector<long long>& shape, const std::string& data, int major,
                      bool fortran)
{
    std::string dict = "{'descr': '" + descr + "', 'fortran_order': " + (fortran ? "True" : "False") + ", 'shape': (";
    // A single extent keeps a trailing comma, (4,), as a Python tuple needs; several are joined as
    // (2, 3).
    for (std::size_t k = 0; k < shape.size(); k++)
        dict += std::to_string(shape[k]) + (shape.size() == 1 ? "," : k + 1 < shape.size() ? ", " : "");
    dict += "), }";
    const std::size_t length_bytes = major == 1 ? 2 : 4;
    while ((8 + length_bytes + dict.size() + 1) % 64 != 0) dict += ' ';
    dict += '\n';
    std::string file = "\x93NUMPY";
    file += static_cast<char>(major);
    file += '\0';
    for (std::size_t k = 0; k < length_bytes; k++) file += static_cast<char>((dict.size() >> (8 * k)) & 0xff);
    return file + dict + data;
}

std::string write_scratch(const std::string& name, const std::string& bytes)
{
    const std::string path = testing::TempDir() + "maxflow_npy_" + name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}
