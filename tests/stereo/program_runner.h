// Runs the stereo program as a user would: in a folder of its own, with its
// standard output and error captured and its exit status returned.
#ifndef TESTS_STEREO_PROGRAM_RUNNER_H
#define TESTS_STEREO_PROGRAM_RUNNER_H

#include <string>
#include <utility>
#include <vector>

#include <opencv2/core.hpp>

struct ProgramRun {
    int status;  // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

/// A fresh folder under the system's temporary folder, removed with its
/// contents at the end of its life.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    bool exists(const std::string& name) const;
    /// Writes `image` to `name` in the format its extension names.
    void write_image(const std::string& name, const cv::Mat& image) const;
    void write_bytes(const std::string& name, const std::string& bytes) const;

private:
    std::string path_;
};

/// Resource limits for the program's process; 0 leaves a limit as it is.
struct ProcessLimits {
    long long file_size = 0;      // RLIMIT_FSIZE in bytes; SIGXFSZ is ignored, so a write fails with EFBIG
    long long address_space = 0;  // RLIMIT_AS in bytes
    long long stack = 0;          // RLIMIT_STACK in bytes, also the size new threads ask for
};

/// Runs `program` with `arguments` in `folder` and waits for it (at most
/// two minutes, then kills it). The environment is the test's own without DISPLAY, so no
/// window opens, changed by `environment`: pairs of name and value, a null
/// value removing the variable.
ProgramRun run_program(const std::string& program, const ScratchFolder& folder,
                       const std::vector<std::pair<std::string, const char*>>& environment = {},
                       const ProcessLimits& limits = {}, const std::vector<std::string>& arguments = {});

#endif
