// maxflow_grid under mpirun: the flow of 2 and 4 processes equals an
// independent oracle's, the segments equal the program's run alone (the
// cells that reach the sink, the same for every maximum flow) and their cut
// has the flow's capacity; and a refusal is one line with a non-zero status.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "maxflow/grid.h"
#include "grid_oracle.h"
#include "npy_array.h"
#include "npy_writer.h"
#include "program_run.h"

namespace {

// The program alone (processes 0) or under mpirun (which CI runs as root,
// refused unless allowed); a run that hangs is stopped after a minute.
// Under mpirun the sanitizer build's leak check is off: Open MPI keeps
// allocations until exit in plug-ins it has unloaded by then, which no
// suppression can name. The program alone is still checked.
// `launcher_options` go to mpirun.
ProgramRun run_grid(const std::string& tag, int processes, const std::string& arguments,
                    const std::string& launcher_options = "")
{
    const std::string launcher = processes ? std::string(MPIEXEC) +
                                                 " --oversubscribe --allow-run-as-root -x ASAN_OPTIONS=detect_leaks=0 " +
                                                 launcher_options + " -np " + std::to_string(processes) + " "
                                           : "";
    return run_program("mpi_" + tag, "timeout 60 " + launcher + MAXFLOW_GRID + " " + arguments);
}

// Text without a newline comes back whole, because find gives npos and substr then takes
// everything.
std::string first_line(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// The program's first line on standard error, or "": Open MPI may print
// lines of its own before it (hwloc's warning where a container has no /sys).
std::string program_line(const std::string& err)
{
    for (std::size_t at = 0; at < err.size();) {
        const std::size_t end = std::min(err.find('\n', at), err.size());
        if (err.compare(at, 14, "maxflow_grid: ") == 0) return err.substr(at, end - at);
        at = end + 1;
    }
    return std::string();
}

// How a case bends the random capacities. The test draws the random numbers first and then applies
// the pattern, so a pattern never shifts the random sequence of later cells.
enum class Capacities { random, zero_weights, saturated, all_source, all_sink, source_on_top };

struct GridCase {
    const char* name;
    std::vector<int> shape;
    int connectivity;
    Capacities capacities;
    const char* descr;  // the arrays' element type
    double scale;       // capacities are up to 20 x scale
    const char* value_type;  // what the processes cut in
    std::vector<int> box = {};  // extents of a structure of ones naming the neighbours instead, or none
};

const GridCase grid_cases[] = {
    {"Random2D4", {9, 7}, 4, Capacities::random, "<i4", 1, "int"},
    {"Random2D8", {10, 6}, 8, Capacities::random, "<i4", 1, "int"},
    {"Random3D6", {8, 5, 6}, 6, Capacities::random, "<i4", 1, "int"},
    {"Random3D18", {6, 4, 5}, 18, Capacities::random, "<i4", 1, "int"},
    {"Random3D26", {5, 4, 4}, 26, Capacities::random, "<i4", 1, "int"},
    {"ZeroWeights3D6", {6, 3, 4}, 6, Capacities::zero_weights, "<i4", 1, "int"},
    {"SaturatedWeights2D4", {8, 5}, 4, Capacities::saturated, "<i4", 1, "int"},
    {"AllSource3D26", {4, 3, 3}, 26, Capacities::all_source, "<i4", 1, "int"},
    {"AllSink2D8", {6, 4}, 8, Capacities::all_sink, "<i4", 1, "int"},
    // Every path crosses every cut: the flow needs sweeps back and forth.
    {"SourceOnTopSinkAtBottom2D4", {16, 3}, 4, Capacities::source_on_top, "<i4", 1, "int"},
    {"SlabsOfOneCell2D4", {4, 1}, 4, Capacities::random, "<i4", 1, "int"},
    {"SlabsOfOneLayer3D6", {4, 2, 3}, 6, Capacities::random, "<i4", 1, "int"},
    // Within int alone, but a boundary cell could gain more than int holds.
    {"LargeIntegers3D6", {6, 3, 3}, 6, Capacities::random, "<i4", 1 << 25, "int64"},
    {"Int64Values2D4", {7, 5}, 4, Capacities::random, "<i8", 4294967296.0, "int64"},
    // Quarters keep float sums exact in any order.
    {"Float32Quarters3D6", {6, 4, 3}, 6, Capacities::random, "<f4", 0.25, "float"},
    // Pairs that reach two cells sideways across the slabs' boundaries.
    {"WideStructure2D", {10, 7}, 0, Capacities::random, "<i4", 1, "int", {3, 5}},
    {"WideStructure3D", {6, 3, 5}, 0, Capacities::random, "<i4", 1, "int", {3, 1, 5}},
};

// The offsets a structure of ones of `box` names: every displacement after
// its centre in row-major order.
std::vector<std::vector<int>> box_offsets(const std::vector<int>& box)
{
    int size = 1;
    for (int e : box) size *= e;
    std::vector<std::vector<int>> offsets;
    for (int j = size / 2 + 1; j < size; j++) {
        std::vector<int> offset(box.size());
        for (std::size_t a = box.size(), rest = static_cast<std::size_t>(j); a-- > 0; rest /= box[a])
            offset[a] = static_cast<int>(rest % box[a]) - box[a] / 2;
        offsets.push_back(offset);
    }
    return offsets;
}

// The bytes of `values` as elements of `descr`.
std::string elements(const std::string& descr, const std::vector<double>& values)
{
    // The casts lose nothing for the table's values, which are whole numbers for the integer types
    // and quarters for "<f4". A type other than "<i4" and "<i8" is written as float, so a new
    // element type needs its own branch.
    std::string bytes;
    for (double v : values) {
        if (descr == "<i4") bytes += raw(std::vector<int>{static_cast<int>(v)});
        else if (descr == "<i8") bytes += raw(std::vector<long long>{static_cast<long long>(v)});
        else bytes += raw(std::vector<float>{static_cast<float>(v)});
    }
    return bytes;
}

// GoogleTest finds this by argument-dependent lookup and prints the case's name in messages
// instead of a dump of the struct's bytes.
void PrintTo(const GridCase& c, std::ostream* out)
{
    *out << c.name;
}

// Holds no state. The parameterized tests are registered as Grids/MpiGrid, so the plain tests
// named MpiGrid below form a separate suite.
class MpiGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P(MpiGrid, GivesTheOraclesFlowAndTheSegmentsOfTheProgramAlone)
{
    const GridCase& c = GetParam();
    const int rank = static_cast<int>(c.shape.size());
    const std::vector<std::vector<int>> offsets = c.box.empty() ? maxflow::grid_offsets(rank, c.connectivity) : box_offsets(c.box);
    const std::vector<long long> shape(c.shape.begin(), c.shape.end());
    std::size_t cells = 1;
    for (int e : c.shape) cells *= static_cast<std::size_t>(e);
    const std::size_t layer = cells / static_cast<std::size_t>(c.shape[0]);

    std::mt19937 random(11);
    const auto value = [&] { return static_cast<double>(random() % 21) * c.scale; };
    std::vector<double> source(cells), sink(cells);
    std::vector<std::vector<double>> weights(offsets.size(), std::vector<double>(cells));
    for (std::size_t p = 0; p < cells; p++) {
        source[p] = value();
        sink[p] = value();
        for (auto& w : weights) w[p] = value();
        switch (c.capacities) {
        case Capacities::zero_weights:
            for (auto& w : weights) w[p] = 0;
            break;
        case Capacities::saturated:
            source[p] *= 100;
            sink[p] *= 100;
            break;
        case Capacities::all_source:
            sink[p] = 0;
            break;
        case Capacities::all_sink:
            source[p] = 0;
            break;
        case Capacities::source_on_top:
            source[p] = p < layer ? 1000 : 0;
            sink[p] = p >= cells - layer ? 1000 : 0;
            break;
        case Capacities::random:
            break;
        }
    }

    const std::string tag = std::string("mpi_") + c.name;  // apart from the other tests' files
    const std::string s = write_scratch(tag + "_s.npy", npy_bytes(c.descr, shape, elements(c.descr, source)));
    const std::string t = write_scratch(tag + "_t.npy", npy_bytes(c.descr, shape, elements(c.descr, sink)));
    std::vector<long long> stacked{static_cast<long long>(offsets.size())};
    stacked.insert(stacked.end(), shape.begin(), shape.end());
    std::string data;
    for (const auto& w : weights) data += elements(c.descr, w);
    const std::string w = write_scratch(tag + "_w.npy", npy_bytes(c.descr, stacked, data));
    std::string extents;
    for (int e : c.shape) extents += (extents.empty() ? "" : ",") + std::to_string(e);
    std::string arguments = "--shape " + extents + " --source " + s + " --sink " + t + " --weights " + w;
    if (c.box.empty()) {
        arguments += " --neighbourhood " + std::to_string(c.connectivity);
    } else {
        int size = 1;
        for (int e : c.box) size *= e;
        const std::vector<long long> box(c.box.begin(), c.box.end());
        arguments += " --structure " + write_scratch(tag + "_box.npy", npy_bytes("<i4", box, raw(std::vector<int>(size, 1))));
    }

    const GridOracle oracle(shape, offsets, source, sink, weights);
    const double expected = oracle.flow();

    const std::string alone_segments = testing::TempDir() + tag + "_alone.npy";
    const ProgramRun alone = run_grid(tag + "_alone", 0, arguments + " --segments " + alone_segments);
    ASSERT_EQ(alone.status, 0) << alone.err;
    const NpyArray alone_cut(alone_segments);
    for (int processes : {2, 4}) {
        SCOPED_TRACE(std::to_string(processes) + " processes");
        const std::string segments = testing::TempDir() + tag + "_" + std::to_string(processes) + ".npy";
        const ProgramRun run = run_grid(tag + std::to_string(processes), processes,
                                    arguments + " --segments " + segments + " --stats");
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(first_line(run.out), first_line(alone.out));
        EXPECT_EQ(std::strtod(first_line(run.out).substr(5).c_str(), nullptr), expected) << run.out;
        EXPECT_NE(run.out.find(" sweeps, " + std::string(c.value_type) + " capacities\n"), std::string::npos)
            << run.out;
        for (int r = 0; r < processes; r++)
            EXPECT_NE(run.out.find("process " + std::to_string(r) + ": peak memory "), std::string::npos) << run.out;

        const NpyArray cut(segments);
        ASSERT_EQ(cut.shape(), shape);
        for (std::size_t p = 0; p < cells; p++) EXPECT_EQ(cut.real(p), alone_cut.real(p)) << "cell " << p;
        EXPECT_EQ(oracle.cut_capacity([&](std::size_t p) { return cut.real(p) != 0; }), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Grids, MpiGrid, ::testing::ValuesIn(grid_cases),
                         [](const testing::TestParamInfo<GridCase>& info) { return info.param.name; });

// One process under mpirun runs as the program alone: the same output.
TEST(MpiGrid, OneProcessIsTheProgramAlone)
{
    const std::vector<long long> shape{3, 4};
    const std::string s = write_scratch("mpi_one_s.npy", npy_bytes("<i4", shape, raw(std::vector<int>{5, 0, 0, 0, 5, 0, 0, 0, 5, 0, 0, 0})));
    const std::string t = write_scratch("mpi_one_t.npy", npy_bytes("<i4", shape, raw(std::vector<int>{0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4})));
    const std::string w = write_scratch("mpi_one_w.npy", npy_bytes("<i4", shape, raw(std::vector<int>(12, 1))));
    // Neither run names a neighbourhood or asks for --stats, so both use the same defaults and
    // their whole output can be compared.
    const std::string arguments = "--shape 3,4 --source " + s + " --sink " + t + " --weights " + w;
    const ProgramRun alone = run_grid("one_alone", 0, arguments);
    const ProgramRun one = run_grid("one_process", 1, arguments);
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out, alone.out);
    // rfind with position 0 matches only at the start. The parameterized test depends on this
    // prefix when it skips five characters.
    EXPECT_EQ(first_line(one.out).rfind("flow ", 0), 0u) << one.out;
}

struct Refusal {
    const char* name;
    int processes;
    std::string arguments;
    std::string message_part;
    const char* launcher_options = "";
};

TEST(MpiGrid, RefusesWithOneLineAndANonZeroStatusOnEveryProcess)
{
    const std::vector<long long> shape{3, 4};
    const std::string ints = raw(std::vector<int>(12, 1));
    const std::string s = write_scratch("mpi_refused_s.npy", npy_bytes("<i4", shape, ints));
    const std::string t = write_scratch("mpi_refused_t.npy", npy_bytes("<i4", shape, ints));
    const std::string w = write_scratch("mpi_refused_w.npy", npy_bytes("<i4", shape, ints));
    const std::string complex = write_scratch("mpi_refused_c.npy", npy_bytes("<c8", shape, ints + ints));
    const std::string wide = write_scratch("mpi_refused_wide.npy", npy_bytes("<i4", {3, 5}, ints + raw(std::vector<int>(3, 1))));
    const std::string huge = write_scratch("mpi_refused_huge.npy", npy_bytes("<i8", shape, raw(std::vector<long long>(12, 1LL << 60))));
    std::vector<int> one_negative(12, 1);
    one_negative[5] = -1;  // in the second process's slab, layers 1 and 2
    const std::string negative = write_scratch("mpi_refused_negative.npy", npy_bytes("<i4", shape, raw(one_negative)));
    const std::string good = " --source " + s + " --sink " + t + " --weights " + w;
    // Six layers of ten cells, element 30 (layer 3) beyond 64-bit integers:
    // in the slab of the second of three processes, the first of the third
    // of four.
    std::vector<unsigned long long> one_too_large(60, 1);
    one_too_large[30] = 1ULL << 63;
    const std::string too_large =
        write_scratch("mpi_refused_too_large.npy", npy_bytes("<u8", {6, 10}, raw(one_too_large)));
    const std::string tall = write_scratch("mpi_refused_tall.npy", npy_bytes("<i4", {6, 10}, raw(std::vector<int>(60, 1))));
    const std::string too_large_source = "--shape 6,10 --source " + too_large + " --sink " + tall + " --weights " + tall;
    const Refusal cases[] = {
        {"MoreProcessesThanLayers", 4, "--shape 3,4" + good, "4 processes need at least 4 layers along the grid's first axis; it has 3"},
        {"MissingFile", 2, "--shape 3,4 --source nowhere.npy --sink " + t + " --weights " + w,
         "nowhere.npy: No such file or directory"},
        {"WrongElementType", 2, "--shape 3,4 --source " + complex + " --sink " + t + " --weights " + w,
         "elements of type '<c8', not read"},
        {"WrongShape", 2, "--shape 3,4 --source " + wide + " --sink " + t + " --weights " + w,
         "shape (3, 5), the grid needs (3, 4)"},
        {"SegmentsInAMissingFolder", 2, "--shape 3,4" + good + " --segments " + testing::TempDir() + "no_folder/cut.npy",
         "cannot create the file"},
        {"WeightsBeyondWhatABoundaryCellHolds", 2, "--shape 3,4 --source " + s + " --sink " + t + " --weights " + huge,
         "cannot be cut in slabs: a boundary cell's residual could pass 64-bit integers"},
        {"NegativeCapacity", 2, "--shape 3,4 --source " + negative + " --sink " + t + " --weights " + w,
         "at cell 1 is negative or not finite (-1) (cells numbered within the slab of layers 1 to 2)"},
        {"CommandLine", 2, "--shape 3,4" + good + " --threads 0", "--threads takes a number from 1 to 256"},
        {"ElementNumberedInTheFileOfThreeSlabs", 3, too_large_source, too_large + ": element 30 is beyond 64-bit integers"},
        {"ElementNumberedInTheFileOfFourSlabs", 4, too_large_source, too_large + ": element 30 is beyond 64-bit integers"},
        // A line of Open MPI's own comes first: a variable to pass that is not set.
        {"AfterALineOfTheLaunchers", 2, "--shape 3,4" + good + " --threads 0", "--threads takes a number from 1 to 256",
         "-x MAXFLOW_TEST_VARIABLE_NOT_SET"},
    };
    for (const Refusal& c : cases) {
        const ProgramRun run = run_grid(c.name, c.processes, c.arguments, c.launcher_options);
        EXPECT_NE(run.status, 0) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_NE(program_line(run.err).find(c.message_part), std::string::npos) << c.name << ": " << run.err;
        // One line from the program, whatever the launcher adds about the status.
        std::size_t lines = 0;
        for (std::size_t at = run.err.find("maxflow_grid: "); at != std::string::npos;
             at = run.err.find("maxflow_grid: ", at + 1))
            lines++;
        EXPECT_EQ(lines, 1u) << c.name << ": " << run.err;
    }
}

} // namespace
