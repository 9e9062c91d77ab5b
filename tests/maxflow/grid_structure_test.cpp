// Structure arrays: the arc pairs they name (the standard neighbourhoods
// from arrays of ones, one-sided and weighted entries, any number of
// axes), the capacities a pair's entries give, and the refusal of arrays
// that cannot be structures.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "maxflow/grid.h"
#include "maxflow/grid_structure.h"

namespace {

// One arc pair as the expected tables spell it: `forward` is the entry at `offset` from the
// centre, `backward` the entry at the negated offset. Exact comparison of the doubles is sound
// because the tables hold only small whole numbers.
struct NamedPair {
    std::vector<int> offset;
    double forward, backward;
    bool operator==(const NamedPair& o) const
    {
        return offset == o.offset && forward == o.forward && backward == o.backward;
    }
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// NamedPair; otherwise a failed comparison prints raw bytes.
void PrintTo(const NamedPair& pair, std::ostream* out)
{
    *out << "{";
    for (int d : pair.offset) *out << d << " ";
    *out << ": " << pair.forward << ", " << pair.backward << "}";
}

struct StructureCase {
    const char* name;
    std::vector<int> extents;
    // Must hold the product of `extents` values, as only a bare pointer to them is passed on.
    std::vector<double> entries;  // row-major
    std::vector<NamedPair> expected;
};

// In OppositeEntriesKeepTheirOwnValues the centre is index 2 of {4, 0, 7, 3, 5}. Offset {0, 1}
// takes 3 ahead and 0 behind, {0, 2} takes 5 ahead and 4 behind, and the 7 is dropped. A pair is
// expected as soon as one of its two entries is nonzero; the corners of the cross, zero on both
// sides, give none.
const StructureCase structure_cases[] = {
    {"CrossIsTheFourNeighbourhood", {3, 3}, {0, 1, 0, 1, 0, 1, 0, 1, 0}, {{{0, 1}, 1, 1}, {{1, 0}, 1, 1}}},
    {"OnesAreTheEightNeighbourhoodInRowMajorOrder",
     {3, 3},
     {1, 1, 1, 1, 1, 1, 1, 1, 1},
     {{{0, 1}, 1, 1}, {{1, -1}, 1, 1}, {{1, 0}, 1, 1}, {{1, 1}, 1, 1}}},
    {"AnEntryBeforeTheCentreNamesTheOppositeOffset", {3, 3}, {0, 0, 0, 2, 0, 0, 0, 0, 0}, {{{0, 1}, 0, 2}}},
    {"OppositeEntriesKeepTheirOwnValues", {1, 5}, {4, 0, 7, 3, 5}, {{{0, 1}, 3, 0}, {{0, 2}, 5, 4}}},
    {"TheCentreNamesNothing", {3, 3}, {0, 0, 0, 0, 9, 0, 0, 0, 0}, {}},
    {"OneAxis", {5}, {0, 1, 0, 0, 2}, {{{1}, 0, 1}, {{2}, 2, 0}}},
    {"ThinThreeAxes", {3, 1, 3}, {0, 0, 0, 0, 1, 1, 0, 0, 1}, {{{0, 0, 1}, 1, 0}, {{1, 0, 1}, 1, 0}}},
};

// Copies each StructureOffset into a NamedPair, in the order returned, to gain its equality and
// printing.
std::vector<NamedPair> named_pairs(const StructureCase& c)
{
    std::vector<NamedPair> pairs;
    for (const maxflow::StructureOffset<double>& s : maxflow::structure_offsets(c.extents, c.entries.data()))
        pairs.push_back({s.offset, s.forward, s.backward});
    return pairs;
}

class StructureOffsets : public testing::TestWithParam<StructureCase> {};

// Vector equality also fixes the order of the pairs, which the tables list by row-major position
// of the offset.
TEST_P(StructureOffsets, NameEachPairOnceAfterTheCentre)
{
    EXPECT_EQ(named_pairs(GetParam()), GetParam().expected);
}

// The row's name becomes part of the test's name, so it must be unique in its table and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Structures, StructureOffsets, testing::ValuesIn(structure_cases),
                         [](const testing::TestParamInfo<StructureCase>& info) { return std::string(info.param.name); });

// A box of ones names every neighbour of the standard neighbourhood of
// the same reach, with the offsets' signs the grid builder's lists use.
TEST(StructureOffsets, BoxesOfOnesAreTheFullNeighbourhoods)
{
    for (const auto& [extents, connectivity] :
         {std::pair<std::vector<int>, int>{{3, 3}, 8}, std::pair<std::vector<int>, int>{{3, 3, 3}, 26}}) {
        SCOPED_TRACE(connectivity);
        // One entry per cell of the box: 3 * 3 = 9 or 3 * 3 * 3 = 27.
        const std::vector<int> ones(extents.size() == 2 ? 9 : 27, 1);
        // A set, because the two lists need not agree in order; a repeated offset would go
        // unnoticed here.
        std::set<std::vector<int>> named;
        for (const maxflow::StructureOffset<int>& s : maxflow::structure_offsets(extents, ones.data()))
            named.insert(s.offset);
        const std::vector<std::vector<int>> standard = maxflow::grid_offsets(static_cast<int>(extents.size()), connectivity);
        EXPECT_EQ(named, std::set<std::vector<int>>(standard.begin(), standard.end()));
    }
}

// Weights `there` and `back` of a pair, the entries that scale them, and the capacities expected
// from the two products.
struct CapacityCase {
    const char* name;
    int there, back, forward_entry, backward_entry;
    bool symmetric;
    bool fits;
    int forward, reverse;  // when it fits
};

// With weights 3, 5 and entries 2, 7 the products are 6 and 35; a symmetric pair gets 6 + 35 = 41
// both ways. INT_MAX / 2 + 1 doubled is one past INT_MAX. The last two rows share their numbers:
// INT_MAX - 1 and 2 fit singly, but their sum does not.
const CapacityCase capacity_cases[] = {
    {"EachArcItsOwnWeightTimesItsEntry", 3, 5, 2, 7, false, true, 6, 35},
    {"SymmetricArcsAddTheOthersProduct", 3, 5, 2, 7, true, true, 41, 41},
    {"AZeroEntryLeavesNoArc", 3, 5, 0, 7, false, true, 0, 35},
    {"ProductBeyondTheType", INT_MAX / 2 + 1, 1, 2, 1, false, false, 0, 0},
    {"BackProductBeyondTheType", 1, INT_MAX, 1, 2, false, false, 0, 0},
    {"SumFitsOnlyOneWay", INT_MAX - 1, 2, 1, 1, false, true, INT_MAX - 1, 2},
    {"SymmetricSumBeyondTheType", INT_MAX - 1, 2, 1, 1, true, false, 0, 0},
};

class StructureCapacities : public testing::TestWithParam<CapacityCase> {};

TEST_P(StructureCapacities, MultiplyTheWeightsByTheEntries)
{
    const CapacityCase& c = GetParam();
    const maxflow::StructureOffset<int> pair{{0, 1}, c.forward_entry, c.backward_entry};
    // No row expects -1, so an output left unwritten shows up as a failure.
    int forward = -1, reverse = -1;
    ASSERT_EQ(pair.capacities(c.there, c.back, c.symmetric, forward, reverse), c.fits);
    // Refused rows carry placeholder zeros, which must not be compared.
    if (!c.fits) return;
    EXPECT_EQ(forward, c.forward);
    EXPECT_EQ(reverse, c.reverse);
}

INSTANTIATE_TEST_SUITE_P(Pairs, StructureCapacities, testing::ValuesIn(capacity_cases),
                         [](const testing::TestParamInfo<CapacityCase>& info) { return std::string(info.param.name); });

TEST(StructureCapacities, FloatingProductsThatOverflowAreRefused)
{
    const double big = std::numeric_limits<double>::max();
    const maxflow::StructureOffset<double> pair{{1}, 2.0, 1.0};
    double forward, reverse;
    EXPECT_FALSE(pair.capacities(big, 1.0, false, forward, reverse));
    EXPECT_TRUE(pair.capacities(1.0, big, false, forward, reverse));
    // Both products, big / 2 * 2 and big * 1, are finite; only adding them overflows.
    EXPECT_FALSE(pair.capacities(big / 2, big, true, forward, reverse));  // the sums round to infinity
    // 0.5 * 2 + 0.25 * 1 = 1.25, exact in binary, so plain equality holds.
    ASSERT_TRUE(pair.capacities(0.5, 0.25, true, forward, reverse));
    EXPECT_EQ(forward, 1.25);
    EXPECT_EQ(reverse, 1.25);
}

// An empty `problem` means the shape is accepted for a grid of `rank` axes.
struct ShapeCase {
    const char* name;
    std::vector<long long> extents;
    std::size_t rank;
    std::string problem;
};

// An extent of 1 is odd and passes; 0 counts as even, so an empty axis gets the same message as an
// extent of 4.
const ShapeCase shape_cases[] = {
    {"Sound", {3, 1, 5}, 3, ""},
    {"FewerAxesThanTheGrid", {3, 3}, 3, "a structure has one axis per axis of the grid: this one has 2 for a grid of 3"},
    {"MoreAxesThanTheGrid", {3, 3, 3}, 2,
     "a structure has one axis per axis of the grid: this one has 3 for a grid of 2"},
    {"EvenExtent", {3, 4}, 2, "extent 4 of axis 1 of the structure is not odd: its centre must be the cell itself"},
    {"EmptyAxis", {0, 3}, 2, "extent 0 of axis 0 of the structure is not odd: its centre must be the cell itself"},
};

class StructureShape : public testing::TestWithParam<ShapeCase> {};

TEST_P(StructureShape, NamesTheProblem)
{
    EXPECT_EQ(maxflow::structure_shape_problem(GetParam().extents, GetParam().rank), GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(Structures, StructureShape, testing::ValuesIn(shape_cases),
                         [](const testing::TestParamInfo<ShapeCase>& info) { return std::string(info.param.name); });

// The centre is checked too, though it names no pair: in the second row the refused entry 1 is the
// middle of three. The last row has two bad entries and must report the earlier one.
TEST(StructureEntries, NameTheFirstThatCannotWeighAnArc)
{
    const std::vector<int> extents{1, 3};
    const double nan = std::nan(""), inf = std::numeric_limits<double>::infinity();
    const struct {
        std::vector<double> entries;
        std::string problem;
    } cases[] = {
        {{0, 1, 2.5}, ""},
        {{1, -1, 2}, "entry 1 of the structure is negative or not finite (-1.000000)"},
        {{1, 1, nan}, "entry 2 of the structure is negative or not finite (nan)"},
        {{inf, -1, 1}, "entry 0 of the structure is negative or not finite (inf)"},
    };
    for (const auto& c : cases) EXPECT_EQ(maxflow::structure_entries_problem(extents, c.entries.data()), c.problem);
}

}  // namespace
