// A program run as a separate process for the command-line tests: its
// exit status, standard output and standard error.
#ifndef TESTS_NPY_PROGRAM_RUN_H
#define TESTS_NPY_PROGRAM_RUN_H

#include <string>

struct ProgramRun {
    int status = -1;  // the exit status, or -1 when it did not exit
    std::string out, err;
};

/// Runs `command` through the shell with no standard input, keeping its
/// output in the test folder under `tag`.
ProgramRun run_program(const std::string& tag, const std::string& command);

#endif
