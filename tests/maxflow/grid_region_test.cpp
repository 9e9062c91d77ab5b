// Region discharge in one process: a grid cut in 1 to 4 slabs (GridRegion,
// trading through memory) ends at GridGraph's flow and segments on the
// whole grid; slabs that cannot be cut apart are refused.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "death_patterns.h"
#include "grid_cases.h"
#include "in_memory_slabs.h"
#include "maxflow/grid_graph.h"
#include "maxflow/grid_region.h"

namespace {

typedef maxflow::GridGraph<int, int, long long> IntGrid;
typedef maxflow::GridRegion<int, int, long long> IntRegion;

// Symmetric weights: a pair across a cut has one capacity both ways.
// Shapes with a few layers per slab, so that flow and labels cross several
// cuts; weak arcs saturate, sending much of the flow from slab to slab.
const std::vector<GridCase> slab_cases = {
    {"FourConnected", {12, 10}, maxflow::grid_offsets(2, 4), false, Reverse::symmetric, Values::random},
    {"EightConnected", {9, 7}, maxflow::grid_offsets(2, 8), false, Reverse::symmetric, Values::random},
    {"EightConnectedWeakArcs", {12, 10}, maxflow::grid_offsets(2, 8), false, Reverse::symmetric, Values::weak_arcs},
    {"OneLayerPerSlab", {4, 9}, maxflow::grid_offsets(2, 8), false, Reverse::symmetric, Values::weak_arcs},
    // Pairs that cross a cut far to the side, and one reaching past the row.
    {"LongOffsets", {8, 8}, {{0, 2}, {1, -3}, {1, 0}, {1, 9}}, false, Reverse::symmetric, Values::weak_arcs},
    {"ConstantWeights", {8, 6}, maxflow::grid_offsets(2, 8), true, Reverse::symmetric, Values::weak_arcs},
    {"SixConnected", {6, 5, 4}, maxflow::grid_offsets(3, 6), false, Reverse::symmetric, Values::random},
    {"SixConnectedWeakArcs", {6, 5, 4}, maxflow::grid_offsets(3, 6), false, Reverse::symmetric, Values::weak_arcs},
    {"EighteenConnectedWeakArcs", {6, 4, 5}, maxflow::grid_offsets(3, 18), false, Reverse::symmetric, Values::weak_arcs},
    {"TwentySixConnectedWeakArcs", {5, 4, 4}, maxflow::grid_offsets(3, 26), false, Reverse::symmetric, Values::weak_arcs},
};

// Draws `c` four times, cuts each draw in `slabs` slabs of Grid's type and
// compares the slabs' flow and sides with Grid's on the whole grid.
template <class Grid> void expect_slabs_end_as_the_whole_grid(const GridCase& c, int slabs)
{
    typedef typename Grid::capacity_type captype;
    typedef typename Grid::terminal_capacity_type tcaptype;
    typedef typename Grid::flow_type flowtype;
    std::mt19937 rng(static_cast<unsigned>(slabs));
    for (int draw = 0; draw < 4; draw++) {
        SCOPED_TRACE("draw " + std::to_string(draw));
        const DrawnGrid<Grid> drawn(c, rng);
        Grid whole(drawn.grid);
        const flowtype flow = whole.maxflow();
        const SlabsCut<flowtype> cut = cut_in_slabs<captype, tcaptype, flowtype>(drawn.grid, slabs);
        EXPECT_EQ(flow, cut.flow);
        ASSERT_EQ(static_cast<std::size_t>(whole.cell_count()), cut.sink_side.size());
        for (int p = 0; p < whole.cell_count(); p++)
            EXPECT_EQ(whole.what_segment(p) == Grid::SINK, cut.sink_side[static_cast<std::size_t>(p)])
                << "cell " << p;
        if (slabs == 1) {
            EXPECT_EQ(0, cut.sweeps);  // one slab has no excess left after its first solve
        }
    }
}

class SlabsOfAGrid : public testing::TestWithParam<std::tuple<GridCase, int>> {};

TEST_P(SlabsOfAGrid, EndAtTheWholeGridsFlowAndSegments)
{
    expect_slabs_end_as_the_whole_grid<IntGrid>(std::get<0>(GetParam()), std::get<1>(GetParam()));
}

// Every triple GridGraph is built for has its region solver: 16-bit arcs,
// whose boundary residuals a slab keeps in captype, included.
TEST(ShortCapacitySlabs, EndAtTheWholeGridsFlowAndSegments)
{
    for (const GridCase& c : {slab_cases[2], slab_cases[7]}) {
        SCOPED_TRACE(c.name);
        expect_slabs_end_as_the_whole_grid<maxflow::GridGraph<short, int, long long>>(c, 3);
    }
}

INSTANTIATE_TEST_SUITE_P(GridRegion, SlabsOfAGrid,
                         testing::Combine(testing::ValuesIn(slab_cases), testing::Range(1, 5)),
                         [](const testing::TestParamInfo<SlabsOfAGrid::ParamType>& info) {
                             return std::string(std::get<0>(info.param).name) + "In" +
                                    std::to_string(std::get<1>(info.param)) + "Slabs";
                         });

// A slab whose boundary arcs the method cannot represent: each refused by
// the check that names the reason.
struct RefusedSlab {
    const char* name;
    std::vector<int> offset;
    bool reverse_weight;
    std::size_t below_offsets;  // per offset of the slab, weights of the layer before
    std::size_t below_cells;    // in each
    const char* expression;
};

const RefusedSlab refused_slabs[] = {
    {"StepBackAlongTheFirstAxis", {-1, 1}, false, 0, 0, "n.offset[0] == 0 || n.offset[0] == 1"},
    {"StepOverALayer", {2, 0}, false, 0, 0, "n.offset[0] == 0 || n.offset[0] == 1"},
    {"ReverseWeightAcrossTheCut", {1, 0}, true, 0, 0, "n.offset[0] == 0 || !n.reverse_weight"},
    {"LayerBeforeForTooFewOffsets", {1, 0}, false, 2, 3,
     "below.empty() || below.size() == slab.neighbours.size()"},
    {"LayerBeforeOfTheWrongWidth", {1, 0}, false, 1, 2,
     "n.offset[0] == 0 || below.empty() || below[k].size() == static_cast<std::size_t>(layer_cells)"},
};

class RefusedSlabs : public testing::TestWithParam<RefusedSlab> {};

TEST_P(RefusedSlabs, StopWithTheirCheck)
{
    const RefusedSlab& c = GetParam();
    IntRegion::Description slab;
    slab.shape = {2, 3};
    slab.source_caps = maxflow::GridField<int>::constant(1);
    slab.sink_caps = maxflow::GridField<int>::constant(1);
    maxflow::GridNeighbour<int> n{c.offset, maxflow::GridField<int>::constant(1), std::nullopt};
    if (c.reverse_weight) n.reverse_weight = maxflow::GridField<int>::constant(2);
    slab.neighbours = {n};
    const std::vector<std::vector<int>> below(c.below_offsets, std::vector<int>(c.below_cells, 1));
    EXPECT_DEATH(IntRegion(slab, below, true), failed_check("grid_region", "GridRegion", c.expression));
}

INSTANTIATE_TEST_SUITE_P(GridRegion, RefusedSlabs, testing::ValuesIn(refused_slabs),
                         [](const testing::TestParamInfo<RefusedSlab>& info) { return std::string(info.param.name); });

} // namespace
