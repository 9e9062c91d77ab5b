// The grid builder against the loop of add_node, add_tweights and add_edge
// calls it replaces: the same records arc by arc, the same flow as the
// reference solver, the same cut and the same residual network after a
// solve (which only holds when the out-lists, the order the solver scans
// arcs in, are the same too). Then every refusal of a bad description.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "death_patterns.h"
#include "graph_types.h"
#include "grid_cases.h"
#include "maxflow/grid.h"
#include "network_data.h"
#include "reference_maxflow.h"
#include "same_records.h"

namespace {

template <class G> std::vector<typename G::termtype> segments_of(const G& g, typename G::termtype default_segment)
{
    std::vector<typename G::termtype> result;
    for (int i = 0; i < g.get_node_num(); i++) result.push_back(g.what_segment(i, default_segment));
    return result;
}

template <class G> class GridBuild : public testing::Test {
protected:
    // Builds `drawn` both ways into `built` and `called` (both empty) and
    // compares them before and after a solve.
    void expect_same_network(const DrawnGrid<G>& drawn, G& built, G& called)
    {
        maxflow::build_grid(built, drawn.grid);
        const NetworkData net = loop_of_calls(drawn.grid);
        build(called, net);
        expect_same_records(built, called);

        typedef typename ReferenceValue<G>::type Value;
        ReferenceMaxflow<Value> reference(net.node_count);
        build(reference, net);
        const auto flow = built.maxflow();
        EXPECT_EQ(reference.solve(), static_cast<Value>(flow));
        EXPECT_EQ(called.maxflow(), flow);
        EXPECT_EQ(maxflow::grid_segments(built, G::SOURCE), segments_of(called, G::SOURCE));
        EXPECT_EQ(maxflow::grid_segments(built, G::SINK), segments_of(called, G::SINK));
        expect_same_records(built, called);
    }

    std::mt19937 rng{20261216};
};

TYPED_TEST_SUITE(GridBuild, AllGraphs);

TYPED_TEST(GridBuild, EqualsTheLoopOfCalls)
{
    for (const GridCase& c : grid_cases())
        for (int draw = 0; draw < 3; draw++) {
            SCOPED_TRACE(std::string(c.name) + ", draw " + std::to_string(draw));
            const DrawnGrid<TypeParam> drawn(c, this->rng);
            TypeParam built(0, 0), called(0, 0);
            this->expect_same_network(drawn, built, called);
        }
}

// After reset the arrays keep their room: a smaller grid fits in them, a
// larger one replaces them; either way the records are those of the calls.
TYPED_TEST(GridBuild, RebuildsAfterReset)
{
    const GridCase& small = grid_cases()[0];
    const GridCase& large = grid_cases()[4];
    TypeParam built(0, 0);
    for (const GridCase* c : {&large, &small, &large}) {
        SCOPED_TRACE(c->name);
        const DrawnGrid<TypeParam> drawn(*c, this->rng);
        TypeParam called(0, 0);
        built.reset();
        this->expect_same_network(drawn, built, called);
    }
}

// Sized by the caller from the description's counts, no array moves.
TYPED_TEST(GridBuild, FillsAGraphSizedByItsCounts)
{
    const DrawnGrid<TypeParam> drawn(grid_cases()[2], this->rng);
    TypeParam built(drawn.grid.cell_count(), static_cast<int>(drawn.grid.edge_count())), called(0, 0);
    this->expect_same_network(drawn, built, called);
}

struct OffsetCase {
    int rank, connectivity;
    int steps;  // the most axes an offset moves along; 0 for an unknown neighbourhood
};

// Each offset and its negation together reach every cell of the 3^rank
// block around a centre that lies within `steps` axis moves, once.
TEST(GridOffsets, NameEachNeighbourPairOnce)
{
    const OffsetCase cases[] = {{2, 4, 1}, {2, 8, 2}, {3, 6, 1}, {3, 18, 2}, {3, 26, 3},
                                {2, 6, 0}, {3, 4, 0}, {3, 8, 0}, {1, 2, 0}, {4, 8, 0}};
    for (const OffsetCase& c : cases) {
        SCOPED_TRACE("rank " + std::to_string(c.rank) + ", connectivity " + std::to_string(c.connectivity));
        const std::vector<std::vector<int>> offsets = maxflow::grid_offsets(c.rank, c.connectivity);
        std::multiset<std::vector<int>> reached;
        for (std::vector<int> o : offsets) {
            reached.insert(o);
            for (int& d : o) d = -d;
            reached.insert(o);
        }
        std::multiset<std::vector<int>> expected;
        const int rank = c.steps ? c.rank : 0;
        for (int code = 0; code < (rank == 3 ? 27 : rank == 2 ? 9 : 0); code++) {
            std::vector<int> d;
            int steps = 0;
            for (int a = 0, rest = code; a < rank; a++, rest /= 3) {
                d.insert(d.begin(), rest % 3 - 1);
                steps += d.front() != 0;
            }
            if (steps >= 1 && steps <= c.steps) expected.insert(d);
        }
        EXPECT_EQ(expected, reached);
    }
}

// ---- Refusals ---------------------------------------------------------------

// A valid 3 x 4 grid with an array or a constant in every field, for a
// refusal to break one thing.
template <class T> struct SmallGrid {
    std::vector<T> source = std::vector<T>(12, 1), sink = std::vector<T>(12, 2);
    std::vector<T> weight = std::vector<T>(12, 3), reverse = std::vector<T>(12, 4);
    maxflow::GridDescription<T, T> grid;

    SmallGrid()
    {
        grid.shape = {3, 4};
        grid.source_caps = maxflow::GridField<T>::array(source);
        grid.sink_caps = maxflow::GridField<T>::array(sink);
        grid.neighbours = {{{0, 1}, maxflow::GridField<T>::array(weight), maxflow::GridField<T>::array(reverse)},
                           {{1, 0}, maxflow::GridField<T>::constant(5), {}}};
    }
    SmallGrid(const SmallGrid&) = delete;
};

struct RefusalCase {
    const char* name;
    std::string (*problem)();  // validate() of a broken SmallGrid
    const char* expected;
};

template <class T, class Break> std::string problem_after(Break breaks)
{
    SmallGrid<T> g;
    breaks(g);
    return g.grid.validate();
}

const RefusalCase refusal_cases[] = {
    {"OneAxis", [] { return problem_after<int>([](SmallGrid<int>& g) { g.grid.shape = {12}; }); },
     "a grid has 2 or 3 axes, this shape has 1"},
    {"FourAxes", [] { return problem_after<int>([](SmallGrid<int>& g) { g.grid.shape = {1, 3, 4, 1}; }); },
     "a grid has 2 or 3 axes, this shape has 4"},
    {"ZeroExtent", [] { return problem_after<int>([](SmallGrid<int>& g) { g.grid.shape = {3, 0}; }); },
     "extent 0 of axis 1 is not positive"},
    {"NegativeExtent", [] { return problem_after<int>([](SmallGrid<int>& g) { g.grid.shape = {-3, 1, 4}; }); },
     "extent -3 of axis 0 is not positive"},
    {"CellsBeyondInt", [] { return problem_after<int>([](SmallGrid<int>& g) { g.grid.shape = {65536, 32768}; }); },
     "the grid has more cells than an int can count"},
    {"PairsBeyondTheArcArray",
     [] {
         return problem_after<int>([](SmallGrid<int>& g) {
             g.grid.shape = {1, 1 << 30};
             g.grid.neighbours = {{{0, 1}, maxflow::GridField<int>::constant(1), {}}, {{0, 2}, maxflow::GridField<int>::constant(1), {}}};
         });
     },
     "the grid has more than 1073741823 neighbour pairs, more than a Graph holds"},
    {"ShortSourceArray", [] { return problem_after<int>([](SmallGrid<int>& g) { g.grid.source_caps.size = 11; }); },
     "source_caps has 11 values for a grid of 12 cells"},
    {"SinkSizeWithoutData",
     [] { return problem_after<int>([](SmallGrid<int>& g) { g.grid.sink_caps = maxflow::GridField<int>{nullptr, 12, 0}; }); },
     "sink_caps has a size of 12 but no data"},
    {"LongWeightArray", [] { return problem_after<int>([](SmallGrid<int>& g) { g.grid.neighbours[0].weight.size = 13; }); },
     "the weight of neighbour 0 has 13 values for a grid of 12 cells"},
    {"ShortReverseArray",
     [] { return problem_after<int>([](SmallGrid<int>& g) { g.grid.neighbours[0].reverse_weight->size = 4; }); },
     "the reverse weight of neighbour 0 has 4 values for a grid of 12 cells"},
    {"OffsetOfThreeAxesIn2d",
     [] { return problem_after<int>([](SmallGrid<int>& g) { g.grid.neighbours[1].offset = {1, 0, 0}; }); },
     "neighbour 1 (offset {1, 0, 0}) has 3 entries for a grid of 2 axes"},
    {"ZeroOffset", [] { return problem_after<int>([](SmallGrid<int>& g) { g.grid.neighbours[1].offset = {0, 0}; }); },
     "neighbour 1 (offset {0, 0}) is zero"},
    {"RepeatedOffset", [] { return problem_after<int>([](SmallGrid<int>& g) { g.grid.neighbours[1].offset = {0, 1}; }); },
     "neighbour 1 (offset {0, 1}) repeats neighbour 0"},
    {"NegatedOffset", [] { return problem_after<int>([](SmallGrid<int>& g) { g.grid.neighbours[1].offset = {0, -1}; }); },
     "neighbour 1 (offset {0, -1}) is the negation of neighbour 0: give each pair once, the other direction as its "
     "reverse weight"},
    // Not a refusal: an offset far outside the grid makes no pairs, and
    // comparing it with the others must not overflow.
    {"OffsetAtTheIntLimitIsAccepted",
     [] { return problem_after<int>([](SmallGrid<int>& g) { g.grid.neighbours[1].offset = {INT_MIN, 0}; }); },
     ""},
    {"NegativeSourceCapacity", [] { return problem_after<int>([](SmallGrid<int>& g) { g.source[5] = -1; }); },
     "source_caps at cell 5 is negative or not finite (-1)"},
    {"NegativeConstantWeight",
     [] { return problem_after<int>([](SmallGrid<int>& g) { g.grid.neighbours[1].weight.value = -2; }); },
     "the weight of neighbour 1 is negative or not finite (-2)"},
    {"NaNReverseWeight",
     [] {
         return problem_after<float>([](SmallGrid<float>& g) { g.reverse[11] = std::numeric_limits<float>::quiet_NaN(); });
     },
     "the reverse weight of neighbour 0 at cell 11 is negative or not finite (nan)"},
    {"InfiniteSinkCapacity",
     [] {
         return problem_after<double>([](SmallGrid<double>& g) {
             g.grid.sink_caps = maxflow::GridField<double>::constant(std::numeric_limits<double>::infinity());
         });
     },
     "sink_caps is negative or not finite (inf)"},
    // The solvers move residual between the two arcs of a pair, so their sum must fit too.
    {"PairSumBeyondShort",
     [] {
         return problem_after<short>([](SmallGrid<short>& g) {
             g.weight[6] = 20000;
             g.reverse[6] = 12768;
         });
     },
     "the weight and the reverse weight of neighbour 0 at cell 6 sum beyond the capacity type"},
    {"PairSumOfAFullShortFits",
     [] {
         return problem_after<short>([](SmallGrid<short>& g) {
             g.weight[6] = 20000;
             g.reverse[6] = 12767;
         });
     },
     ""},
    // An offset longer than the grid along its last axis makes no pairs to sum.
    {"PairSumsOfNoPairs",
     [] {
         return problem_after<short>([](SmallGrid<short>& g) {
             g.grid.neighbours[0].offset = {1, 7};
             g.weight[0] = g.reverse[0] = 32767;
         });
     },
     ""},
    {"ConstantPairSumBeyondFloat",
     [] {
         return problem_after<float>(
             [](SmallGrid<float>& g) { g.grid.neighbours[1].weight.value = std::numeric_limits<float>::max(); });
     },
     "the weight and the reverse weight of neighbour 1 at cell 0 sum beyond the capacity type"},
    // The structure is checked before the values.
    {"StructureBeforeValues",
     [] {
         return problem_after<int>([](SmallGrid<int>& g) {
             g.source[0] = -1;
             g.grid.neighbours[1].offset = {0, 0};
         });
     },
     "neighbour 1 (offset {0, 0}) is zero"},
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NamesTheProblem)
{
    EXPECT_EQ(GetParam().expected, GetParam().problem());
}

INSTANTIATE_TEST_SUITE_P(GridDescription, Refusal, testing::ValuesIn(refusal_cases),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(GridRefusal, ValidDescriptionHasNoProblem)
{
    SmallGrid<short> g;
    EXPECT_EQ("", g.grid.validate());
}

// build_grid on a description with one problem, or on a graph that is not
// empty: the process stops with the problem, as validate() words it, or
// with the failed check.
struct BuildStopCase {
    const char* name;
    void (*build)();
    std::string pattern;
};

std::string invalid_grid(const std::string& problem)
{
    return "grid\\.cpp:[0-9]+: .*build.*: Invalid grid: " + regex_escaped(problem);
}

const BuildStopCase build_stop_cases[] = {
    {"NegatedOffset",
     [] {
         SmallGrid<int> g;
         g.grid.neighbours[1].offset = {0, -1};
         Graph<int, int, int> graph(0, 0);
         maxflow::build_grid(graph, g.grid);
     },
     invalid_grid("neighbour 1 (offset {0, -1}) is the negation of neighbour 0")},
    {"NegativeWeight",
     [] {
         SmallGrid<float> g;
         g.weight[3] = -0.5f;
         Graph<float, float, float> graph(0, 0);
         maxflow::build_grid(graph, g.grid);
     },
     invalid_grid("the weight of neighbour 0 at cell 3 is negative or not finite (-0.500000)")},
    {"SettledFlowBeyondInt",
     [] {
         SmallGrid<int> g;
         g.grid.source_caps = g.grid.sink_caps = maxflow::GridField<int>::constant(INT_MAX / 4);
         Graph<int, int, int> graph(0, 0);
         maxflow::build_grid(graph, g.grid);
     },
     invalid_grid("the flow the terminal capacities settle exceeds the flow type")},
    // Two cells of 3e38 each way: add_tweights would stop on the second, whose
    // settled flow rounds to infinity.
    {"SettledFlowInfiniteInFloat",
     [] {
         maxflow::GridDescription<float, float> grid;
         grid.shape = {1, 2};
         grid.source_caps = grid.sink_caps = maxflow::GridField<float>::constant(3e38f);
         Graph<float, float, float> graph(0, 0);
         maxflow::build_grid(graph, grid);
     },
     invalid_grid("the flow the terminal capacities settle exceeds the flow type")},
    {"SettledFlowInfiniteInDouble",
     [] {
         maxflow::GridDescription<double, double> grid;
         grid.shape = {1, 2};
         grid.source_caps = grid.sink_caps = maxflow::GridField<double>::constant(1e308);
         Graph<double, double, double> graph(0, 0);
         maxflow::build_grid(graph, grid);
     },
     invalid_grid("the flow the terminal capacities settle exceeds the flow type")},
    {"GraphNotEmpty",
     [] {
         SmallGrid<int> g;
         Graph<int, int, int> graph(0, 0);
         graph.add_node(1);
         maxflow::build_grid(graph, g.grid);
     },
     failed_check("grid", "build", "g.node_num == 0 && g.arc_last == g.arcs")},
};

class BuildStopDeathTest : public testing::TestWithParam<BuildStopCase> {};

TEST_P(BuildStopDeathTest, StopsWithTheProblem)
{
    EXPECT_DEATH(GetParam().build(), GetParam().pattern);
}

INSTANTIATE_TEST_SUITE_P(GridBuild, BuildStopDeathTest, testing::ValuesIn(build_stop_cases),
                         [](const testing::TestParamInfo<BuildStopCase>& info) { return info.param.name; });

}  // namespace
