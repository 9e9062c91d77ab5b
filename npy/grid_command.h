// maxflow_grid's command line and what it prints, shared by the program run
// alone and the program run as several processes (mpi/): one parser, one
// usage text, one way to write the segments and the result.
#ifndef NPY_GRID_COMMAND_H
#define NPY_GRID_COMMAND_H

#include <functional>
#include <string>
#include <vector>

#include "grid_files.h"
#include "whole_file.h"

/// What the command line asks for.
struct GridCommand {
    GridFiles grid;
    std::string segments;  // the file of the cut, or empty
    bool stats = false;
};

extern const char* const grid_usage;

/// Fills `command`; returns the reason it cannot, or "" (and "help" for -h).
std::string parse_grid_command(int argc, char** argv, GridCommand& command);

/// The process's peak resident memory in bytes, or -1.
long long peak_memory();
/// Bytes as the statistics print them ("12.5 MB").
std::string memory_text(long long bytes);

/// Creates the temporary file of the segments, before the work, so that a
/// missing folder shows at once; refuses a path that is one of the inputs.
/// Returns the reason as a line (without the program's name), or "".
std::string create_segments(const GridCommand& command, WholeFiles& outputs);
/// Writes the segments (per cell, 1 on the sink side, in cell order) whole
/// and publishes them; returns the reason it cannot, or "". The cells come
/// in parts: `next_part` fills the next one and returns false when there is
/// none; it is called until then, also after a failed write.
std::string write_segments(const GridCommand& command, WholeFiles& outputs,
                           const std::function<bool(std::vector<unsigned char>&)>& next_part);
/// Prints `flow F` and the statistics' lines; the exit status.
int print_result(const std::string& flow, const std::vector<std::string>& stats);

/// Reads, cuts and reports the grid in this process: the program run alone.
int run_grid_command(const GridCommand& command);
/// Answers a command line that parse_grid_command could not take: the usage
/// for -h (status 0), else the reason and the usage (status 2), printed only
/// when `speak`; the exit status either way.
int answer_command_problem(const std::string& problem, bool speak);
/// The program: parses the command line (status 2 and the usage on a
/// mistake, the usage for -h) and runs `run`.
int grid_command_main(int argc, char** argv, int (*run)(const GridCommand&));

#endif
