// The command line: what reaches standard output, standard error and the
// exit status, run as a separate process, and the cut file it writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "grid_command.h"
#include "npy_array.h"
#include "npy_writer.h"
#include "program_run.h"
#include "shrinking_file.h"
#include "special_files.h"

namespace {

ProgramRun run_tool(const std::string& tag, const std::string& arguments)
{
    return run_program("maxflow_grid_" + tag, std::string(MAXFLOW_GRID) + " " + arguments);
}

// A 2 x 3 grid: the source feeds the left column, the sink drains the
// right one, and the middle column's right-hand weights (1 each) are the
// bottleneck: flow 2, the right column alone on the sink side.
struct SmallGrid {
    std::string source, sink, right, down;
    std::string cross;  // the 4-neighbourhood as a structure array
    // `tag` keeps the files of tests that run at once apart.
    explicit SmallGrid(const std::string& tag)
    {
        const std::vector<long long> shape{2, 3};
        source = write_scratch(tag + "_s.npy", npy_bytes("<i4", shape, raw(std::vector<int>{9, 0, 0, 9, 0, 0})));
        sink = write_scratch(tag + "_t.npy", npy_bytes("<i4", shape, raw(std::vector<int>{0, 0, 9, 0, 0, 9})));
        right = write_scratch(tag + "_r.npy", npy_bytes("<i4", shape, raw(std::vector<int>{5, 1, 0, 5, 1, 0})));
        down = write_scratch(tag + "_d.npy", npy_bytes("<i4", shape, raw(std::vector<int>{0, 0, 0, 0, 0, 0})));
        cross = write_scratch(tag + "_x.npy",
                              npy_bytes("|u1", {3, 3}, raw(std::vector<unsigned char>{0, 1, 0, 1, 0, 1, 0, 1, 0})));
    }
    std::string arguments() const
    {
        return "--shape 2,3 --source " + source + " --sink " + sink + " --weights " + right + "," + down;
    }
};

// On one thread, and on two in slabs (one row each) merged.
TEST(MaxflowGrid, PrintsTheFlowAndWritesTheCut)
{
    const SmallGrid grid("cut");
    for (const std::string threads : {"1", "2"}) {
        SCOPED_TRACE(threads + " threads");
        const std::string segments = testing::TempDir() + "maxflow_grid_segments_" + threads + ".npy";
        std::remove(segments.c_str());
        const ProgramRun run =
            run_tool("cut" + threads, grid.arguments() + " --segments " + segments + " --stats --threads " + threads);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out.substr(0, run.out.find('\n') + 1), "flow 2\n");
        EXPECT_NE(run.out.find("\npeak memory "), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
        const NpyArray cut(segments);
        EXPECT_EQ(cut.type(), NpyType::boolean);
        EXPECT_EQ(cut.shape(), (std::vector<long long>{2, 3}));
        for (std::size_t p = 0; p < 6; p++) EXPECT_EQ(cut.real(p), p % 3 == 2 ? 1.0 : 0.0) << p;
    }
}

// The same offsets from a structure array: the same flow, on one thread
// and in slabs.
TEST(MaxflowGrid, TakesTheNeighbourhoodAsAStructure)
{
    const SmallGrid grid("structure");
    for (const std::string threads : {"1", "2"}) {
        const ProgramRun run =
            run_tool("structure" + threads, grid.arguments() + " --structure " + grid.cross + " --threads " + threads);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, "flow 2\n") << threads << " threads";
        EXPECT_EQ(run.err, "");
    }
}

struct CommandCase {
    const char* name;
    std::string arguments;
    int status;
    std::string stderr_part;
};

TEST(MaxflowGrid, RefusesBadRunsWithOneLine)
{
    const SmallGrid grid("refused");
    const std::string missing_folder = testing::TempDir() + "maxflow_grid_no_folder/cut.npy";
    const std::string socket = testing::TempDir() + "maxflow_grid_socket";
    std::remove(socket.c_str());
    ASSERT_TRUE(make_socket(socket));
    const CommandCase cases[] = {
        {"NoShape", "--source " + grid.source + " --sink " + grid.sink + " --weights " + grid.right, 2,
         "--shape is missing"},
        {"BadShape", "--shape 2,x --source a --sink b --weights c", 2, "--shape takes 2 or 3 positive extents"},
        // In the words the library refuses a shape with.
        {"FourAxes", "--shape 2,2,2,2 --source a --sink b --weights c", 2,
         "--shape: a grid has 2 or 3 axes, this shape has 4"},
        {"TooManyCells", "--shape 65536,65536 --source a --sink b --weights c", 2,
         "--shape: the grid has more cells than an int can count"},
        {"UnknownOption", grid.arguments() + " --slabs 2", 2, "unknown option --slabs"},
        {"NoThreads", grid.arguments() + " --threads 0", 2, "--threads takes a number from 1 to 256, not '0'"},
        {"TooManyThreads", grid.arguments() + " --threads 257", 2, "--threads takes a number from 1 to 256"},
        {"MissingFile", "--shape 2,3 --source " + grid.source + " --sink nowhere.npy --weights " + grid.right, 1,
         "nowhere.npy: No such file or directory"},
        {"ShapeMismatch", "--shape 3,2 --source " + grid.source + " --sink " + grid.sink + " --weights " + grid.right,
         1, "shape (2, 3), the grid needs (3, 2)"},
        {"SegmentsInAMissingFolder", grid.arguments() + " --segments " + missing_folder, 1, "cannot create the file"},
        {"SegmentsOverAnInput", grid.arguments() + " --segments " + grid.sink, 1,
         "the segments would overwrite an input"},
        {"StructureAndNeighbourhood", grid.arguments() + " --structure " + grid.cross + " --neighbourhood 4", 2,
         "--structure and --neighbourhood both name the neighbours: give one"},
        {"SegmentsOverTheStructure", grid.arguments() + " --structure " + grid.cross + " --segments " + grid.cross, 1,
         "the segments would overwrite an input"},
        // Refused before any input is read, and never replaced by a file.
        {"SegmentsOnASocket", "--shape 2,3 --source nowhere.npy --sink " + grid.sink + " --weights " + grid.right +
         " --segments " + socket, 1, socket + ": cannot create the file: File exists"},
    };
    for (const CommandCase& c : cases) {
        const ProgramRun run = run_tool(c.name, c.arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_NE(run.err.find(c.stderr_part), std::string::npos) << c.name << ": " << run.err;
        EXPECT_EQ(run.err.rfind("maxflow_grid: ", 0), 0u) << c.name << ": " << run.err;
    }
    // The input the refused run named as its output is untouched.
    const NpyArray sink(grid.sink);
    EXPECT_EQ(sink.real(2), 9.0);
    struct stat info;
    EXPECT_TRUE(stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode));
}

// Run in this process, so that an input is cut short between its size
// check and its read: one line naming it, status 1, and no temporary file
// of the segments left beside them (a mapped input ended the run with SIGBUS).
TEST(MaxflowGrid, NamesAnInputThatShrinksWhileItIsRead)
{
    const SmallGrid grid("shrinking");
    const std::string folder = testing::TempDir() + "maxflow_grid_shrinking";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    GridCommand command;
    command.grid.shape = {2, 3};
    command.grid.connectivity = 4;
    command.grid.source = grid.source;
    command.grid.sink = grid.sink;
    command.grid.weights = {grid.right, grid.down};
    command.segments = folder + "/cut.npy";
    const ShrinkWhenRead shrinking(grid.sink);
    testing::internal::CaptureStderr();
    EXPECT_EQ(run_grid_command(command), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "maxflow_grid: " + grid.sink + ": the file shrank while it was read\n");
    EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a temporary file of the segments was left";
    std::filesystem::remove_all(folder);
}

// A device at the segments' path, such as /dev/null to discard them, is
// written in place: as root, a file renamed over it would delete it.
TEST(MaxflowGrid, WritesTheCutIntoADeviceInPlace)
{
    const SmallGrid grid("device");
    const std::string device = testing::TempDir() + "maxflow_grid_null_device";
    std::remove(device.c_str());
    if (!make_null_device(device)) GTEST_SKIP() << "this machine cannot make a device node here";
    const ProgramRun run = run_tool("device", grid.arguments() + " --segments " + device);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "flow 2\n");
    EXPECT_TRUE(is_null_device(device));
    std::remove(device.c_str());
}

} // namespace
