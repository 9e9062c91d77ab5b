// Writing an output file whole or not at all, for the programs (the stereo
// program's maps, maxflow_solve's source side): a failed or interrupted write
// never leaves a truncated file where an older one was.
#ifndef FILES_WHOLE_FILE_H
#define FILES_WHOLE_FILE_H

#include <string>
#include <vector>

/// Writes `bytes` to `path`; false, with errno set, when any part of the
/// file could not be written (no such folder, no permission, disk full). The
/// file appears whole or not at all: a failure leaves an older file at
/// `path` untouched, and a symbolic link at `path` is replaced, not followed.
/// A SIGINT or SIGTERM that ends the process during the write removes the
/// temporary file first (unless the program handles or ignores the signal).
bool write_file_whole(const std::string& path, const std::vector<unsigned char>& bytes);

/// Whether `a` and `b` name the same existing file (through links too).
bool same_file(const std::string& a, const std::string& b);

#endif
