// .npy files of any element type for the tests, written byte by byte from
// the format's description (magic, version, header length, a dictionary
// padded with spaces, the raw elements), sharing nothing with the reader.
#ifndef TESTS_NPY_NPY_WRITER_H
#define TESTS_NPY_NPY_WRITER_H

#include <cstring>
#include <string>
#include <vector>

/// The bytes of a .npy file: `descr` as the header names the type, the raw
/// element bytes, format version `major` (1 or 2).
std::string npy_bytes(const std::string& descr, const std::vector<long long>& shape, const std::string& data,
                      int major = 1, bool fortran = false);

/// The raw bytes of `values` in the machine's (little-endian) order.
template <typename T> std::string raw(const std::vector<T>& values)
{
    std::string bytes(values.size() * sizeof(T), '\0');
    if (!values.empty()) std::memcpy(&bytes[0], values.data(), bytes.size());
    return bytes;
}

/// Writes `bytes` to a file in the test folder named `name`; returns its path.
std::string write_scratch(const std::string& name, const std::string& bytes);

#endif
