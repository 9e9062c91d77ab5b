// Whole-or-nothing output files: an interrupted write leaves no temporary
// file and the old file as it was.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The temporary files beside `target`: its name and six more characters.
int temporaries_beside(const fs::path& target)
{
    int count = 0;
    const std::string prefix = target.filename().string() + ".";
    for (const fs::directory_entry& e : fs::directory_iterator(target.parent_path())) {
        const std::string name = e.path().filename().string();
        count += name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
    }
    return count;
}

enum class Outcome { Interrupted, FinishedFirst };

// Runs the writer on `bytes` bytes and stops it once its temporary file
// exists. While it is stopped nothing changes, so whether it is still
// writing (the temporary file is there) is known for certain; only then is
// the signal sent, and the attempt counts.
Outcome interrupt_writer(const fs::path& target, std::size_t bytes, int signal_number)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string size = std::to_string(bytes);
        execl(WRITE_WHOLE, WRITE_WHOLE, target.c_str(), size.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    while (temporaries_beside(target) == 0) {
        if (waitpid(pid, &status, WNOHANG) == pid) return Outcome::FinishedFirst;
        usleep(200);
    }
    kill(pid, SIGSTOP);
    waitpid(pid, &status, WUNTRACED);
    if (temporaries_beside(target) == 0) {
        kill(pid, SIGCONT);
        waitpid(pid, &status, 0);
        return Outcome::FinishedFirst;
    }
    kill(pid, signal_number);
    kill(pid, SIGCONT);
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
    return Outcome::Interrupted;
}

class InterruptedWrite : public testing::TestWithParam<int> {};

TEST_P(InterruptedWrite, LeavesNoTemporaryFileAndTheOldFile)
{
    const fs::path folder = fs::path(testing::TempDir()) / ("whole_file_" + std::to_string(GetParam()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    const fs::path target = folder / "out.bin";
    std::ofstream(target) << "old\n";
    // Larger writes until one is caught midway; each try that is not caught
    // has finished and proves nothing either way.
    for (std::size_t bytes = std::size_t(32) << 20; bytes <= (std::size_t(512) << 20); bytes *= 2) {
        if (interrupt_writer(target, bytes, GetParam()) == Outcome::FinishedFirst) {
            std::ofstream(target) << "old\n";
            continue;
        }
        EXPECT_EQ(temporaries_beside(target), 0);
        EXPECT_EQ(slurp(target), "old\n");
        fs::remove_all(folder);
        return;
    }
    fs::remove_all(folder);
    GTEST_SKIP() << "every write finished before it could be stopped";
}

INSTANTIATE_TEST_SUITE_P(WholeFile, InterruptedWrite, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

}  // namespace
