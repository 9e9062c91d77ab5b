/*
 * Runs a program in a child process and collects its exit status and output, and provides the
 * scratch folder it works in. The parent prepares arguments and environment, forks, restores its
 * own environment and polls until the child ends or the deadline passes. The child sets its
 * limits, redirects its streams, enters the folder and executes the program. Output travels
 * through two files, read once the child has ended and then deleted.
 */
#include "program_runner.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>

namespace {

// A file that cannot be opened gives an empty string, not an error.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// In the child: only async-signal-safe calls until exec, as the test
// process may run other threads.
[[noreturn]] void exec_in(char* const argv[], const std::string& folder, const std::string& out,
                          const std::string& err, const ProcessLimits& limits)
{
    if (limits.file_size > 0) {
        const rlimit limit{static_cast<rlim_t>(limits.file_size), static_cast<rlim_t>(limits.file_size)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
        // An ignored signal stays ignored across exec, so the setting reaches the program.
        signal(SIGXFSZ, SIG_IGN);
    }
    if (limits.address_space > 0) {
        const rlimit limit{static_cast<rlim_t>(limits.address_space), static_cast<rlim_t>(limits.address_space)};
        if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(127);
    }
    if (limits.stack > 0) {
        rlimit limit;
        if (getrlimit(RLIMIT_STACK, &limit) != 0) _exit(127);
        // Only the soft limit changes. The hard limit is read first and kept, and a soft limit
        // above it ends the child with 127.
        limit.rlim_cur = static_cast<rlim_t>(limits.stack);
        if (limit.rlim_max != RLIM_INFINITY && limit.rlim_cur > limit.rlim_max) _exit(127);
        if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(127);
    }
    // Opened before chdir, so relative paths still refer to the parent's working folder. A
    // relative program path, in contrast, is resolved inside the scratch folder.
    const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out_fd < 0 || err_fd < 0 || chdir(folder.c_str()) != 0) _exit(127);
    dup2(out_fd, STDOUT_FILENO);
    dup2(err_fd, STDERR_FILENO);
    execv(argv[0], argv);
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which exit would run and flush a second time.
    _exit(127);
}

}  // namespace

ScratchFolder::ScratchFolder()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "stereo-test-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs the string's own writable
    // buffer.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch folder");
    path_ = pattern;
}

ScratchFolder::~ScratchFolder()
{
    // The error_code overload reports failures without a filesystem exception, which must not
    // escape a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

bool ScratchFolder::exists(const std::string& name) const
{
    // symlink_status does not follow links, so a link whose target is gone still counts as
    // existing.
    return std::filesystem::exists(std::filesystem::symlink_status(file(name)));
}

void ScratchFolder::write_image(const std::string& name, const cv::Mat& image) const
{
    if (!cv::imwrite(file(name), image)) throw std::runtime_error("cannot write " + file(name));
}

void ScratchFolder::write_bytes(const std::string& name, const std::string& bytes) const
{
    std::ofstream(file(name), std::ios::binary) << bytes;
}

ProgramRun run_program(const std::string& program, const ScratchFolder& folder,
                       const std::vector<std::pair<std::string, const char*>>& environment,
                       const ProcessLimits& limits, const std::vector<std::string>& arguments)
{
    // The argument vector is made before fork: the child may not allocate.
    std::vector<std::string> words{program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // These pointers refer to the strings in words, which must not be changed or destroyed before
    // the fork.
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    // The captured streams live beside the folder, not in it, so that the
    // program's folder holds only what it wrote.
    const std::string out = folder.path() + ".out", err = folder.path() + ".err";

    // The environment is set in the parent around fork, since setenv is not
    // safe in the child.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    // The old value is copied before the change, because setenv may invalidate the pointer from
    // getenv.
    auto set = [&](const std::string& name, const char* value) {
        const char* old = std::getenv(name.c_str());
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
    };
    set("DISPLAY", nullptr);
    for (const auto& change : environment) set(change.first, change.second);
    // Only the parent restores it: the child must exec with the changes.
    const pid_t child = fork();
    if (child == 0) exec_in(argv.data(), folder.path(), out, err, limits);
    // Undone in reverse, so that a variable set twice ends with its first value. With DISPLAY in
    // `environment`, the second entry saved is "unset" and the first is the original, which must
    // be restored last.
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
        if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
        else unsetenv(it->first.c_str());
    }
    if (child < 0) throw std::runtime_error("cannot fork");

    int wait_status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (waitpid(child, &wait_status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            // The second waitpid blocks until the killed child is reaped; its status then becomes
            // 128 + 9 = 137.
            kill(child, SIGKILL);
            waitpid(child, &wait_status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ProgramRun run;
    run.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
    run.out = read_file(out);
    run.err = read_file(err);
    std::remove(out.c_str());
    std::remove(err.c_str());
    return run;
}
