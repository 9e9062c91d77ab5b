// Code written for the global names of earlier releases keeps compiling, and
// means the same, when it defines MAXFLOW_GLOBAL_NAMES before its first
// library include.
#define MAXFLOW_GLOBAL_NAMES
#include <maxflow/grid_region.h>
#include <maxflow/labelling.h>

#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

// The old names are deprecated on purpose; this file is their one user.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

static_assert(std::is_same_v<GridField<int>, maxflow::GridField<int>>);
static_assert(std::is_same_v<GridNeighbour<short>, maxflow::GridNeighbour<short>>);
static_assert(std::is_same_v<GridDescription<float, double>, maxflow::GridDescription<float, double>>);
static_assert(std::is_same_v<GridGraph<int, int, long long>, maxflow::GridGraph<int, int, long long>>);
static_assert(std::is_same_v<GridRegion<double, double, double>, maxflow::GridRegion<double, double, double>>);
static_assert(std::is_same_v<labelling::Problem<long long>, maxflow::labelling::Problem<long long>>);

namespace {

// A 2 x 3 grid whose left column belongs to the source and right column to
// the sink, 4-connected with weight 2: the cut crosses the two rows twice.
GridDescription<int, int> two_by_three(const std::vector<int>& source, const std::vector<int>& sink)
{
    GridDescription<int, int> grid;
    grid.shape = {2, 3};
    grid.source_caps = GridField<int>::array(source);
    grid.sink_caps = GridField<int>::array(sink);
    for (const std::vector<int>& offset : grid_offsets(2, 4))
        grid.neighbours.push_back({offset, GridField<int>::constant(2), std::nullopt});
    return grid;
}

}  // namespace

TEST(GlobalNames, OldStyleGridCodeSolvesAsBefore)
{
    const std::vector<int> source = {9, 0, 0, 9, 0, 0}, sink = {0, 0, 9, 0, 0, 9};
    const GridDescription<int, int> grid = two_by_three(source, sink);
    ASSERT_EQ("", grid.validate());

    Graph<int, int, int> graph(6, 14);
    build_grid(graph, grid);
    GridGraph<int, int, long long> solver(grid);
    EXPECT_EQ(4, graph.maxflow());
    EXPECT_EQ(4, solver.maxflow());
    const std::vector<Graph<int, int, int>::termtype> built = grid_segments(graph);
    const std::vector<GridGraph<int, int, long long>::termtype> solved = grid_segments(solver);
    for (int p = 0; p < 6; p++) EXPECT_EQ(static_cast<int>(built[p]), static_cast<int>(solved[p])) << "cell " << p;
    EXPECT_TRUE(maxflow_values::can_add(1, 2));
}

TEST(GlobalNames, OldStyleLabellingCodeFindsTheCheapestLabels)
{
    // Two cells, two labels, no pairs: each cell takes its cheaper label.
    const std::vector<long long> costs = {1, 5, 7, 2};
    labelling::Problem<long long> problem;
    problem.labels = 2;
    problem.data = labelling::DataCosts<long long>::array(costs.data(), costs.size());
    problem.pairwise = labelling::Pairwise<long long>::potts();
    problem.shape = {1, 2};
    const labelling::Result<long long> result = labelling::expansion(problem);
    EXPECT_EQ((std::vector<int>{0, 1}), result.labels);
    EXPECT_EQ(3, result.energy.total);
}
