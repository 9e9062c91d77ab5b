/*
 * Runs a shell command with its output streams redirected to files named after the tag, and reads
 * them back once it has ended.
 */
#include "program_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace {

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

ProgramRun run_program(const std::string& tag, const std::string& command)
{
    // Runs that overlap need different tags, or they would overwrite each other's files.
    const std::string out = testing::TempDir() + "run_" + tag + ".out", err = testing::TempDir() + "run_" + tag + ".err";
    const int raw = std::system((command + " >" + out + " 2>" + err + " </dev/null").c_str());
    ProgramRun run;
    // system() returns a wait status, in which Linux stores exit code 2 as 512, so it has to be
    // unpacked.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}
