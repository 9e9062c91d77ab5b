// LEMON calls its grid GridGraph too. Each library keeps its names in its
// own namespace, so either one can be pulled in with `using namespace` and
// the other still be named in full.
#include <lemon/grid_graph.h>
#include <maxflow/grid_graph.h>

#include <vector>

#include <gtest/gtest.h>

namespace {

// A 3 x 4 grid with 4-neighbours and no capacities: 12 cells.
maxflow::GridDescription<int, int> empty_grid()
{
    maxflow::GridDescription<int, int> grid;
    grid.shape = {3, 4};
    grid.source_caps = grid.sink_caps = maxflow::GridField<int>::constant(0);
    for (const std::vector<int>& offset : maxflow::grid_offsets(2, 4))
        grid.neighbours.push_back({offset, maxflow::GridField<int>::constant(1), std::nullopt});
    return grid;
}

}  // namespace

TEST(LemonBeside, UsingLemonLeavesOursToItsQualifiedName)
{
    using namespace lemon;
    GridGraph lattice(4, 3);  // LEMON's: width, height
    maxflow::GridGraph<int, int, long long> solver(empty_grid());
    EXPECT_EQ(12, countNodes(lattice));
    EXPECT_EQ(12u, solver.segments().size());
}

TEST(LemonBeside, UsingOursLeavesLemonsToItsQualifiedName)
{
    using namespace maxflow;
    lemon::GridGraph lattice(4, 3);
    GridGraph<int, int, long long> solver(empty_grid());
    EXPECT_EQ(12, lemon::countNodes(lattice));
    EXPECT_EQ(0, solver.maxflow());
}
