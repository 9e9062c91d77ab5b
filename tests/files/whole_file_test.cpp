// Whole-or-nothing output files: an interrupted write leaves no temporary
// file and the old files as they were; the files of one run appear together
// or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "special_files.h"
#include "whole_file.h"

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

// Runs the writer on `bytes` bytes for `target` and a second file beside
// it, and stops it once the target's temporary file exists. While it is stopped nothing changes, so whether it is still
// writing (the temporary file is there) is known for certain; only then is
// the signal sent, and the attempt counts.
Outcome interrupt_writer(const fs::path& target, std::size_t bytes, int signal_number)
{
    const pid_t pid = fork();
    if (pid == 0) {
        const std::string size = std::to_string(bytes);
        const std::string second = target.string() + ".second";
        execl(WRITE_WHOLE, WRITE_WHOLE, size.c_str(), target.c_str(), second.c_str(), static_cast<char*>(nullptr));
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
            // A write that finished published both files; the next try starts
            // from the old target and no second file, as this one did.
            std::ofstream(target) << "old\n";
            fs::remove(target.string() + ".second");
            continue;
        }
        EXPECT_EQ(temporaries_beside(target), 0);
        EXPECT_EQ(temporaries_beside(target.string() + ".second"), 0);
        EXPECT_EQ(slurp(target), "old\n");
        EXPECT_FALSE(fs::exists(target.string() + ".second"));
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

// A folder of its own per test, since the tests run in parallel.
struct Folder {
    fs::path path;
    explicit Folder(const std::string& name) : path(fs::path(testing::TempDir()) / ("whole_files_" + name))
    {
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    std::size_t entries() const
    {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(path), fs::directory_iterator()));
    }
};

const std::vector<unsigned char> some_bytes{'n', 'e', 'w'};

TEST(WholeFiles, AppearTogetherOnlyWhenEveryOneIsWritten)
{
    const Folder folder("together");
    std::ofstream(folder.path / "a") << "old\n";
    {
        WholeFiles files;
        ASSERT_TRUE(files.add((folder.path / "a").string()));
        ASSERT_TRUE(files.add((folder.path / "b").string()));
        ASSERT_TRUE(files.write(0, some_bytes));
        EXPECT_FALSE(files.publish()) << "b is not written yet";
        EXPECT_EQ(slurp(folder.path / "a"), "old\n");
    }
    EXPECT_EQ(folder.entries(), 1u) << "a run given up leaves no temporary file";

    WholeFiles files;
    ASSERT_TRUE(files.add((folder.path / "a").string()));
    ASSERT_TRUE(files.add((folder.path / "b").string()));
    EXPECT_EQ(folder.entries(), 3u) << "each temporary file exists from the start";
    ASSERT_TRUE(files.write(1, some_bytes));
    ASSERT_TRUE(files.write(0, some_bytes));
    ASSERT_TRUE(files.publish());
    EXPECT_EQ(slurp(folder.path / "a"), "new");
    EXPECT_EQ(slurp(folder.path / "b"), "new");
    EXPECT_EQ(folder.entries(), 2u);
}

TEST(WholeFiles, RefuseAPathWhoseFileCannotBeMadeAtOnce)
{
    const Folder folder("refused");
    fs::create_directory(folder.path / "sub");
    WholeFiles files;
    ASSERT_TRUE(files.add((folder.path / "a").string()));
    errno = 0;
    EXPECT_FALSE(files.add((folder.path / "missing" / "b").string()));
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    EXPECT_FALSE(files.add((folder.path / "sub").string()));
    EXPECT_EQ(errno, EISDIR);
}

// What a test makes at a path that is not a regular file: a FIFO, a
// device node like /dev/null (root only), a block device node (never
// opened), a socket, a link to one of them.
enum class Node { fifo, null_device, link_to_null_device, block_device, socket };

// Makes `node` at `path`; false when this machine cannot (no root, a
// folder mounted nodev), so that the case is skipped.
bool make_node(Node node, const fs::path& path)
{
    switch (node) {
    case Node::fifo:
        return mkfifo(path.c_str(), 0640) == 0;
    case Node::null_device:
        return make_null_device(path.string());
    case Node::link_to_null_device:
        return make_null_device(path.string() + "_target") &&
               symlink((path.filename().string() + "_target").c_str(), path.c_str()) == 0;
    case Node::block_device:
        return mknod(path.c_str(), S_IFBLK | 0600, makedev(7, 0)) == 0;
    case Node::socket:
        return make_socket(path.string());
    }
    return false;
}

struct NodeCase {
    const char* name;
    Node node;
    bool in_place;  // written in place; else refused with EEXIST
};

const NodeCase node_cases[] = {
    {"FifoGetsTheBytes", Node::fifo, true},
    {"NullDeviceDiscardsThem", Node::null_device, true},
    {"LinkToANullDeviceReachesIt", Node::link_to_null_device, true},
    {"BlockDeviceIsRefused", Node::block_device, false},
    {"SocketIsRefused", Node::socket, false},
};

class NotAFile : public testing::TestWithParam<NodeCase> {};

// Replacing such a node by a file would delete it: as root, a run writing
// to /dev/null would remove the machine's. It is written in place or
// refused, never replaced, and keeps its kind and its mode.
TEST_P(NotAFile, IsNeverReplaced)
{
    const NodeCase& c = GetParam();
    const Folder folder(std::string("node_") + c.name);
    const fs::path path = folder.path / "out";
    if (!make_node(c.node, path)) GTEST_SKIP() << "this machine cannot make the node here";
    struct stat before, after, target_before, target_after;
    ASSERT_EQ(lstat(path.c_str(), &before), 0);
    ASSERT_EQ(stat(path.c_str(), &target_before), 0);
    // The FIFO's reader is open before the write, so the writer neither
    // waits for one nor blocks: the bytes fit in the pipe.
    const int reader = c.node == Node::fifo ? open(path.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    errno = 0;
    EXPECT_EQ(write_file_whole(path.string(), some_bytes), c.in_place);
    if (!c.in_place) {
        EXPECT_EQ(errno, EEXIST);
    }
    if (reader >= 0) {
        char got[16];
        const ssize_t n = read(reader, got, sizeof got);
        EXPECT_EQ(std::string(got, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "new");
        close(reader);
    }
    ASSERT_EQ(lstat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
    ASSERT_EQ(stat(path.c_str(), &target_after), 0);
    EXPECT_EQ(target_after.st_mode, target_before.st_mode);
    EXPECT_EQ(target_after.st_rdev, target_before.st_rdev);
    EXPECT_EQ(temporaries_beside(path), 0);
}

INSTANTIATE_TEST_SUITE_P(WholeFiles, NotAFile, testing::ValuesIn(node_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BecameCase {
    const char* name;
    bool fifo;   // else a folder
    int reason;  // errno
};

const BecameCase became_cases[] = {{"Folder", false, EISDIR}, {"Fifo", true, EEXIST}};

class PathMadeSinceAdded : public testing::TestWithParam<BecameCase> {};

// What is made at the second path after it was added, and would stop its
// rename or be lost to it, stops both renames.
TEST_P(PathMadeSinceAdded, StopsEveryRename)
{
    const Folder folder(std::string("became_") + GetParam().name);
    WholeFiles files;
    ASSERT_TRUE(files.add((folder.path / "a").string()));
    ASSERT_TRUE(files.add((folder.path / "b").string()));
    ASSERT_TRUE(files.write(0, some_bytes));
    ASSERT_TRUE(files.write(1, some_bytes));
    if (GetParam().fifo)
        ASSERT_EQ(mkfifo((folder.path / "b").c_str(), 0600), 0);
    else
        fs::create_directory(folder.path / "b");
    errno = 0;
    EXPECT_FALSE(files.publish());
    EXPECT_EQ(errno, GetParam().reason);
    EXPECT_FALSE(fs::exists(folder.path / "a"));
    EXPECT_EQ(fs::is_fifo(folder.path / "b"), GetParam().fifo);
    EXPECT_EQ(folder.entries(), 1u) << "only what was made; no temporary file";
}

INSTANTIATE_TEST_SUITE_P(WholeFiles, PathMadeSinceAdded, testing::ValuesIn(became_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct DestinationCase {
    const char* name;
    const char* a;
    const char* b;
    bool same;
};

// In a folder holding the file "x", the folder "sub" and the link "link" to "x".
const DestinationCase destination_cases[] = {
    {"OnePath", "x", "x", true},
    {"DotSlash", "x", "./x", true},
    {"ThroughParent", "sub/../x", "x", true},
    {"LinkToTheFile", "link", "x", true},
    {"NotYetMadeSpelledTwice", "new", "sub/../new", true},
    {"TwoFiles", "x", "new", false},
    {"TwoNewFiles", "new", "other", false},
};

class SameDestination : public testing::TestWithParam<DestinationCase> {};

TEST_P(SameDestination, FollowsSpellingsAndLinks)
{
    const Folder folder(GetParam().name);
    std::ofstream(folder.path / "x") << "x";
    fs::create_directory(folder.path / "sub");
    fs::create_symlink("x", folder.path / "link");
    const std::string a = (folder.path / GetParam().a).string(), b = (folder.path / GetParam().b).string();
    EXPECT_EQ(same_destination(a, b), GetParam().same);
    EXPECT_EQ(same_destination(b, a), GetParam().same);
}

INSTANTIATE_TEST_SUITE_P(Cases, SameDestination, testing::ValuesIn(destination_cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
