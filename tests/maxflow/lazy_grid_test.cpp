// The lazily built grid: what it builds equals build_grid's network of the
// same description, with the terminal capacities it copied (not the
// caller's arrays as they are later), none when none were set, and a
// refused description leaves the graph empty with the builder's sentence;
// only an extent that is not positive (which would make the cell count
// meaningless) stops the process at once.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "death_patterns.h"
#include "graph_types.h"
#include "maxflow/grid.h"
#include "maxflow/lazy_grid.h"
#include "same_records.h"

namespace {

template <class G> class LazyGridBuild : public testing::Test {};
TYPED_TEST_SUITE(LazyGridBuild, AllGraphs);

TYPED_TEST(LazyGridBuild, EqualsTheBuilderWithTheCopiedCapacities)
{
    typedef typename TypeParam::capacity_type captype;
    typedef typename TypeParam::terminal_capacity_type tcaptype;
    typedef typename TypeParam::flow_type flowtype;
    const std::vector<int> shape{2, 3};
    std::vector<tcaptype> source{4, 0, 2, 1, 3, 0}, sink{0, 5, 1, 1, 0, 2};
    const std::vector<captype> right{1, 2, 0, 3, 1, 0};
    const std::vector<maxflow::GridNeighbour<captype>> neighbours = {
        {{0, 1}, maxflow::GridField<captype>::array(right), maxflow::GridField<captype>::constant(2)},
        {{1, 0}, maxflow::GridField<captype>::constant(3), {}}};

    maxflow::GridDescription<captype, tcaptype> grid;
    grid.shape = shape;
    grid.source_caps = maxflow::GridField<tcaptype>::array(source);
    grid.sink_caps = maxflow::GridField<tcaptype>::array(sink);
    grid.neighbours = neighbours;
    TypeParam expected(0, 0);
    maxflow::build_grid(expected, grid);

    maxflow::LazyGrid<captype, tcaptype, flowtype> lazy(shape);
    EXPECT_EQ(lazy.cell_count(), 6u);
    EXPECT_FALSE(lazy.has_terminal_capacities());
    ASSERT_TRUE(lazy.set_terminal_capacities(maxflow::GridField<tcaptype>::array(source), maxflow::GridField<tcaptype>::array(sink)));
    EXPECT_TRUE(lazy.has_terminal_capacities());
    source.assign(6, 9);  // the caller reuses its arrays before the build
    sink.assign(6, 9);
    TypeParam built(0, 0);
    EXPECT_EQ(lazy.build(built, neighbours), "");
    expect_same_records(built, expected);
    EXPECT_EQ(built.get_flow(), expected.get_flow());
    EXPECT_EQ(built.maxflow(), expected.maxflow());
}

TYPED_TEST(LazyGridBuild, WithoutTerminalCapacitiesBuildsNodesOnly)
{
    typedef typename TypeParam::capacity_type captype;
    typedef typename TypeParam::terminal_capacity_type tcaptype;
    typedef typename TypeParam::flow_type flowtype;
    const maxflow::LazyGrid<captype, tcaptype, flowtype> lazy({2, 2, 3});
    TypeParam built(0, 0);
    EXPECT_EQ(lazy.build(built, {}), "");
    EXPECT_EQ(built.get_node_num(), 12);
    EXPECT_EQ(built.get_arc_num(), 0);
    for (int i = 0; i < 12; i++) EXPECT_EQ(built.get_trcap(i), 0) << i;
}

// Refused descriptions, and terminal capacities whose settled flow would
// leave the flow type, where build_grid would stop the process.
TEST(LazyGrid, RefusesWhatTheBuilderWouldStopOn)
{
    typedef Graph<int, int, int> G;
    const std::vector<maxflow::GridNeighbour<int>> zero_offset = {{{0, 0}, maxflow::GridField<int>::constant(1), {}}};
    struct {
        const char* name;
        std::vector<int> shape;
        std::vector<maxflow::GridNeighbour<int>> neighbours;
        std::string problem;
    } cases[] = {
        {"ZeroOffset", {2, 2}, zero_offset, "neighbour 0 (offset {0, 0}) is zero"},
        {"FourAxes", {1, 2, 2, 2}, {}, "a grid has 2 or 3 axes, this shape has 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const maxflow::LazyGrid<int, int, int> lazy(c.shape);
        G graph(0, 0);
        EXPECT_EQ(lazy.build(graph, c.neighbours), c.problem);
        EXPECT_EQ(graph.get_node_num(), 0);
    }

    maxflow::LazyGrid<int, int, int> narrow({1, 2});
    const std::vector<int> full{INT_MAX, INT_MAX};
    EXPECT_FALSE(narrow.set_terminal_capacities(maxflow::GridField<int>::array(full), maxflow::GridField<int>::array(full)));
    EXPECT_FALSE(narrow.has_terminal_capacities());
    EXPECT_TRUE(narrow.set_terminal_capacities(maxflow::GridField<int>::array(full), maxflow::GridField<int>::constant(1)));
    maxflow::LazyGrid<int, int, long long> wide({1, 2});
    EXPECT_TRUE(wide.set_terminal_capacities(maxflow::GridField<int>::array(full), maxflow::GridField<int>::array(full)));
}

TEST(LazyGridDeathTest, StopsOnAnExtentThatIsNotPositive)
{
    typedef maxflow::LazyGrid<int, int, int> Lazy;
    EXPECT_DEATH(Lazy({3, 0}), failed_check("lazy_grid", "LazyGrid", "extent > 0"));
}

}  // namespace
