// The grid cut from files against an independent max-flow oracle, for every
// neighbourhood, weight file layout and choice of value type; and the
// refusals that come before any work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "grid_files.h"
#include "maxflow/grid.h"
#include "npy_array.h"
#include "npy_writer.h"
#include "grid_oracle.h"

namespace {

// Selects how the test writes the weights: a file per offset, a single file of the grid's shape
// shared by the offsets, or a single file with an extra leading axis that counts the offsets.
enum class Layout { per_offset, one_for_all, stacked };

// The name becomes both the test's name and the prefix of its scratch files, so it must be unique
// and made of letters and digits.
struct CutCase {
    const char* name;
    std::vector<int> shape;
    int connectivity;
    const char* terminal_descr; // the source and sink files' type
    const char* weight_descr;
    Layout layout;
    // Applies to integer files; a float file ignores it and holds quarters from 0 to 5.
    long long scale;        // capacities are up to 20 x scale
    const char* value_type; // the type the cut should choose
};

// The chosen type depends on the values as well as the files' types: "<i8" and "<u2" files with
// capacities up to 20 give "int", while a scale of 2^32 gives "int64". "<f4" terminals alone stay
// "float", but joined with "<i2" weights they give "double".
const CutCase cut_cases[] = {
    {"Int32In2D4", {9, 11}, 4, "<i4", "<i4", Layout::per_offset, 1, "int"},
    {"Uint8In2D8", {7, 6}, 8, "|u1", "|u1", Layout::one_for_all, 1, "int"},
    {"MixedIntegersIn3D6", {4, 5, 6}, 6, "<i8", "<u2", Layout::stacked, 1, "int"},
    {"Int64BeyondTwoTo30In3D18", {3, 4, 5}, 18, "<i8", "<i8", Layout::per_offset, 1LL << 32, "int64"},
    {"Float32In3D26", {3, 3, 4}, 26, "<f4", "<f4", Layout::per_offset, 1, "float"},
    {"Float64In2D4", {5, 8}, 4, "<f8", "<f8", Layout::stacked, 1, "double"},
    {"Float32WithIntegersIn2D8", {6, 6}, 8, "<f4", "<i2", Layout::one_for_all, 1, "double"},
    {"OneCell", {1, 1}, 4, "<i4", "<i4", Layout::per_offset, 1, "int"},
    {"OneRow", {1, 1, 7}, 6, "<i4", "<i4", Layout::per_offset, 1, "int"},
};

// The bytes of `values` as elements of `descr`.
std::string elements(const std::string& descr, const std::vector<double>& values)
{
    std::string bytes;
    for (double v : values) {
        // The cast at the call picks the type of x, and with it how many bytes are appended. A
        // descr without a branch of its own ends in the last one and is written as eight-byte
        // doubles, which is right for "<f8" alone.
        const auto put = [&](auto x) { bytes += raw(std::vector<decltype(x)>{x}); };
        if (descr == "|u1")
            put(static_cast<unsigned char>(v));
        else if (descr == "<u2")
            put(static_cast<unsigned short>(v));
        else if (descr == "<i2")
            put(static_cast<short>(v));
        else if (descr == "<i4")
            put(static_cast<int>(v));
        else if (descr == "<i8")
            put(static_cast<long long>(v));
        else if (descr == "<f4")
            put(static_cast<float>(v));
        else
            put(v);
    }
    return bytes;
}

// Carries nothing but the parameter. The instantiated suite is called Grids/CutGridFiles, so the
// plain TESTs below can use the bare name without a clash of fixtures.
class CutGridFiles : public ::testing::TestWithParam<CutCase> {};

// Draws random capacities, hands them to the cut as files and to the oracle as doubles, then
// compares the two flows. The returned cut is checked by its capacity and not cell by cell,
// because a network can have several minimum cuts.
TEST_P(CutGridFiles, GivesTheOraclesFlowAndACutOfThatCapacity)
{
    const CutCase& c = GetParam();
    const int rank = static_cast<int>(c.shape.size());
    // This order ties the parts together: weights[k], the k-th weight file or layer, and the
    // oracle's k-th offset must mean the same pairs.
    const std::vector<std::vector<int>> offsets = maxflow::grid_offsets(rank, c.connectivity);
    std::vector<long long> shape(c.shape.begin(), c.shape.end());
    std::size_t cells = 1;
    for (int e : c.shape) cells *= static_cast<std::size_t>(e);
    // The second character of a descr is its kind, so "<f4" and "<f8" count as real. One real file
    // is enough to make the flow real.
    const bool real = std::string(c.terminal_descr)[1] == 'f' || std::string(c.weight_descr)[1] == 'f';

    // The fixed seed gives the same capacities on each run. They depend on the order of the draws,
    // so a draw added or moved changes the data of what follows.
    std::mt19937 random(7);
    // Quarters in float arrays keep the sums exact; integers are scaled up.
    const auto value = [&](const char* descr) {
        // Gives 0 to 20, so some capacities are zero. A draw of 7 becomes 1.75 in a float file, 7
        // in an integer file of scale 1, and 7 x 2^32 in the int64 case. These and their sums fit
        // a double exactly, which the equality checks below rely on.
        const double v = static_cast<double>(random() % 21);
        return std::string(descr)[1] == 'f' ? v / 4 : v * static_cast<double>(c.scale);
    };
    std::vector<double> source(cells), sink(cells);
    for (std::size_t p = 0; p < cells; p++) source[p] = value(c.terminal_descr), sink[p] = value(c.terminal_descr);
    // Holds an entry for each cell, even where p + offset falls outside the grid; the oracle skips
    // those entries.
    std::vector<std::vector<double>> weights(offsets.size(), std::vector<double>(cells));
    for (auto& w : weights)
        for (double& x : w) x = value(c.weight_descr);
    // The single file holds weights[0], so the oracle must see those values for the other offsets
    // too.
    if (c.layout == Layout::one_for_all)
        for (auto& w : weights) w = weights[0];

    GridFiles files;
    files.shape = c.shape;
    files.connectivity = c.connectivity;
    // Keeps the files of different cases apart when they run at the same time.
    const std::string tag = c.name;
    files.source =
        write_scratch(tag + "_s.npy", npy_bytes(c.terminal_descr, shape, elements(c.terminal_descr, source)));
    files.sink = write_scratch(tag + "_t.npy", npy_bytes(c.terminal_descr, shape, elements(c.terminal_descr, sink)));
    // The files are listed in offset order; nothing in a file's header says which offset it
    // belongs to.
    if (c.layout == Layout::per_offset) {
        for (std::size_t k = 0; k < offsets.size(); k++)
            files.weights.push_back(
                write_scratch(tag + "_w" + std::to_string(k) + ".npy",
                              npy_bytes(c.weight_descr, shape, elements(c.weight_descr, weights[k]))));
    } else if (c.layout == Layout::one_for_all) {
        files.weights.push_back(
            write_scratch(tag + "_w.npy", npy_bytes(c.weight_descr, shape, elements(c.weight_descr, weights[0]))));
    } else {
        // The offset count goes in front of the grid's shape: {4, 5, 6} with 6 neighbours has 3
        // offsets, so the stack is (3, 4, 5, 6).
        std::vector<long long> stacked{static_cast<long long>(offsets.size())};
        stacked.insert(stacked.end(), shape.begin(), shape.end());
        // The leading axis varies slowest in row-major order, so appending whole arrays in offset
        // order gives the stacked layout.
        std::string data;
        for (const auto& w : weights) data += elements(c.weight_descr, w);
        files.weights.push_back(write_scratch(tag + "_w.npy", npy_bytes(c.weight_descr, stacked, data)));
    }

    const GridOracle oracle(shape, offsets, source, sink, weights);
    const double expected = oracle.flow();

    const GridCut cut = cut_grid_files(files, true);
    EXPECT_EQ(cut.value_type, c.value_type);
    // The flow arrives as text. Exact comparison is sound because the sums carry no rounding
    // error.
    EXPECT_EQ(std::strtod(cut.flow.c_str(), nullptr), expected) << cut.flow;
    // An integer flow must also be printed as plain digits, without a decimal point or an
    // exponent, which the parsed comparison would let through.
    if (!real) {
        EXPECT_EQ(cut.flow, std::to_string(static_cast<long long>(expected)));
    }
    // Stops here on a wrong size, since the lambda below indexes sink_side for every cell.
    ASSERT_EQ(cut.sink_side.size(), cells);
    // No cut has a capacity below the maximum flow, so equality shows both that the sides form a
    // minimum cut and that they agree with the reported flow.
    const double capacity = oracle.cut_capacity([&](std::size_t p) { return cut.sink_side[p] != 0; });
    EXPECT_EQ(capacity, expected);
}

// Names the tests after their cases in place of the default running index.
INSTANTIATE_TEST_SUITE_P(Grids, CutGridFiles, ::testing::ValuesIn(cut_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The shape and connectivity describe the grid asked for; weight_shape and weight_files describe
// what is supplied, and message_part is a piece the error text must contain.
struct FilesRefusal {
    const char* name;
    std::vector<int> shape;
    int connectivity;
    std::vector<long long> weight_shape;
    int weight_files;
    const char* message_part;
};

TEST(CutGridFiles, RefusesFilesThatDoNotFitTheGrid)
{
    // A 2-D grid with 4 neighbours has 2 offsets, so a stack of 3 layers is refused. A 3-D grid
    // with 6 has 3 offsets, so 2 files are neither one per offset nor one for all.
    const FilesRefusal cases[] = {
        {"WrongWeightShape", {3, 4}, 4, {4, 3}, 2, "shape (4, 3), the grid needs (3, 4)"},
        {"WrongStackedShape", {3, 4}, 4, {3, 3, 4}, 1, "the grid needs (2, 3, 4) (or (3, 4)"},
        {"TooFewWeightFiles", {2, 3, 4}, 6, {2, 3, 4}, 2, "has 3 offsets: give one weight file per offset, or one"},
        {"NoSuchNeighbourhood", {3, 4}, 6, {3, 4}, 1, "a 2-D grid has no neighbourhood 6"},
    };
    for (const FilesRefusal& c : cases) {
        std::vector<long long> shape(c.shape.begin(), c.shape.end());
        // Counted separately because a weight file must hold as much data as its own header
        // promises: the stack {3, 3, 4} needs 36 elements for a grid of 12 cells. Otherwise the
        // file itself would be at fault and not its fit to the grid.
        std::size_t cells = 1, weight_cells = 1;
        for (long long e : shape) cells *= static_cast<std::size_t>(e);
        for (long long e : c.weight_shape) weight_cells *= static_cast<std::size_t>(e);
        GridFiles files;
        files.shape = c.shape;
        files.connectivity = c.connectivity;
        files.source = files.sink =
            write_scratch("refusal_t.npy", npy_bytes("<i4", shape, raw(std::vector<int>(cells, 1))));
        for (int k = 0; k < c.weight_files; k++)
            files.weights.push_back(
                write_scratch(std::string(c.name) + std::to_string(k) + ".npy",
                              npy_bytes("<i4", c.weight_shape, raw(std::vector<int>(weight_cells, 1)))));
        try {
            cut_grid_files(files, false);
            // Reached when nothing was thrown; it records the failure and lets the remaining cases
            // run.
            ADD_FAILURE() << c.name << " was cut";
        } catch (const GridFilesError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos)
                << c.name << ": " << error.what();
        }
    }
}

// A structure file names the offsets in row-major order after its centre;
// the weight files follow that order, which the oracle is given by hand.
struct StructureCut {
    const char* name;
    std::vector<int> shape;
    const char* structure_descr;
    std::vector<long long> structure_shape;
    std::vector<double> structure;  // row-major
    // Written out by hand, so the order in which the structure is read is checked against
    // something other than the library.
    std::vector<std::vector<int>> offsets;
};

// An entry before the centre stands for the same pairs as its mirror image after it. In
// OneSidedIn2D the centre is entry 7: entry 5 is (0, -2) and counts as (0, 2), entry 10 is (1, -2)
// and entry 13 is (1, 1). An entry may be given on one side or on both, as in CrossIn2D, without
// adding a second offset.
const StructureCut structure_cuts[] = {
    {"CrossIn2D", {5, 6}, "|u1", {3, 3}, {0, 1, 0, 1, 0, 1, 0, 1, 0}, {{0, 1}, {1, 0}}},
    {"WideBoolIn2D", {4, 7}, "|b1", {1, 5}, {1, 0, 0, 1, 1}, {{0, 1}, {0, 2}}},
    {"OneSidedIn2D", {5, 5}, "<f8", {3, 5}, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0},
     {{0, 2}, {1, -2}, {1, 1}}},
    {"SparseIn3D", {3, 4, 4}, "<i4", {3, 3, 3},
     {0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0},
     {{0, 0, 1}, {1, -1, -1}, {1, 0, 0}}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the type's namespace.
// Without it a parameter would be printed as raw bytes.
void PrintTo(const StructureCut& c, std::ostream* out)
{
    *out << c.name;
}

class CutStructureFiles : public ::testing::TestWithParam<StructureCut> {};

TEST_P(CutStructureFiles, GivesTheOraclesFlowForTheOffsetsItNames)
{
    const StructureCut& c = GetParam();
    const std::vector<long long> shape(c.shape.begin(), c.shape.end());
    std::size_t cells = 1;
    for (int e : c.shape) cells *= static_cast<std::size_t>(e);
    std::mt19937 random(11);
    std::vector<double> source(cells), sink(cells);
    for (std::size_t p = 0; p < cells; p++) source[p] = random() % 21, sink[p] = random() % 21;
    std::vector<std::vector<double>> weights(c.offsets.size(), std::vector<double>(cells));
    for (auto& w : weights)
        for (double& x : w) x = random() % 9;

    // The connectivity is left unset, since the structure names the neighbours.
    GridFiles files;
    files.shape = c.shape;
    const std::string tag = c.name;
    files.source = write_scratch(tag + "_s.npy", npy_bytes("<i4", shape, elements("<i4", source)));
    files.sink = write_scratch(tag + "_t.npy", npy_bytes("<i4", shape, elements("<i4", sink)));
    for (std::size_t k = 0; k < weights.size(); k++)
        files.weights.push_back(write_scratch(tag + "_w" + std::to_string(k) + ".npy",
                                              npy_bytes("<i4", shape, elements("<i4", weights[k]))));
    const std::string descr = c.structure_descr;
    // A NumPy bool takes one byte, as "|u1" does. elements() has no branch for "|b1" and would
    // write eight-byte doubles under a one-byte header.
    files.structure = write_scratch(tag + "_structure.npy",
                                    npy_bytes(descr, c.structure_shape,
                                              elements(descr == "|b1" ? "|u1" : descr, c.structure)));

    const GridOracle oracle(shape, c.offsets, source, sink, weights);
    const GridCut cut = cut_grid_files(files, true);
    EXPECT_EQ(cut.flow, std::to_string(static_cast<long long>(oracle.flow())));
    EXPECT_EQ(oracle.cut_capacity([&](std::size_t p) { return cut.sink_side[p] != 0; }), oracle.flow());
}

INSTANTIATE_TEST_SUITE_P(Structures, CutStructureFiles, ::testing::ValuesIn(structure_cuts),
                         [](const auto& info) { return std::string(info.param.name); });

// Each case breaks one rule: EvenExtent has no middle entry, ReachesTwoLayers names (2, 0), and
// WrongWeightCount has 8 neighbours forming 4 pairs but brings 2 files.
TEST(CutStructureFiles, RefusesStructuresThatNameNoUsablePairs)
{
    const struct {
        const char* name;
        std::vector<int> shape;
        std::vector<long long> structure_shape;
        std::vector<int> structure;
        int weight_files;
        const char* message_part;
    } cases[] = {
        {"EvenExtent", {3, 4}, {3, 2}, {1, 1, 1, 1, 1, 1}, 1,
         "extent 2 of axis 1 of the structure is not odd: its centre must be the cell itself"},
        {"OtherRank", {2, 3, 4}, {3, 3}, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 1,
         "a structure has one axis per axis of the grid: this one has 2 for a grid of 3"},
        {"EntryOtherThanOne", {3, 4}, {1, 3}, {0, 0, 2}, 1,
         "entry 2 of the structure is 2: its entries are 0 or 1, the weight files give the capacities"},
        {"OnlyTheCentre", {3, 4}, {1, 3}, {0, 1, 0}, 1, "the structure has no entry but its centre"},
        {"ReachesTwoLayers", {6, 4}, {5, 1}, {0, 0, 0, 0, 1}, 1,
         "extent 5 of axis 0 of the structure is more than 3: a pair reaches one layer along the first axis"},
        {"WrongWeightCount", {3, 4}, {3, 3}, {1, 1, 1, 1, 1, 1, 1, 1, 1}, 2,
         "the structure names 4 offsets: give one weight file per offset, or one for all, not 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<long long> shape(c.shape.begin(), c.shape.end());
        std::size_t cells = 1;
        for (int e : c.shape) cells *= static_cast<std::size_t>(e);
        GridFiles files;
        files.shape = c.shape;
        files.source = files.sink =
            write_scratch("structure_refusal_t.npy", npy_bytes("<i4", shape, raw(std::vector<int>(cells, 1))));
        // Repeats one valid file of the grid's shape, so the number of weight files is what can be
        // wrong with them.
        files.weights.assign(c.weight_files, files.sink);
        files.structure =
            write_scratch(std::string(c.name) + "_structure.npy", npy_bytes("<i4", c.structure_shape, raw(c.structure)));
        try {
            cut_grid_files(files, false);
            ADD_FAILURE() << "it was cut";
        } catch (const GridFilesError& error) {
            EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
        }
    }
}

TEST(CutGridFiles, RefusesNegativeAndNonFiniteCapacities)
{
    const std::vector<long long> shape{2, 2};
    GridFiles files;
    files.shape = {2, 2};
    files.connectivity = 4;
    files.source = write_scratch("neg_s.npy", npy_bytes("<i4", shape, raw(std::vector<int>{1, -2, 3, 4})));
    files.sink = write_scratch("neg_t.npy", npy_bytes("<i4", shape, raw(std::vector<int>{1, 2, 3, 4})));
    // The sink file doubles as one weight array for both offsets; its values are positive, leaving
    // the source's -2 as the sole bad capacity.
    files.weights = {files.sink};
    EXPECT_THROW(cut_grid_files(files, false), GridFilesError);
    const double nan = std::nan("");
    // Replaces the source alone; NaN needs a float file, while the sink and weights stay integers.
    files.source = write_scratch("nan_s.npy", npy_bytes("<f8", shape, raw(std::vector<double>{1, nan, 3, 4})));
    EXPECT_THROW(cut_grid_files(files, false), GridFilesError);
}

} // namespace
