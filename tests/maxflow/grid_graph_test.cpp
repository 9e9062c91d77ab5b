// The grid solver against Graph on the same descriptions, on one thread and
// on 2 to 4 (in 2 to 16 slabs, at most one a layer): the same flow (exact, since the test values are integers
// also in the floating types), the same cut under either default (the set
// of cells that can still reach the sink, and the set the source still
// reaches, are the same for every maximum flow), and a cut whose capacity
// equals the flow. Then tree reuse after edits against a fresh solve of the
// residual network, and every refusal and stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <iterator>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "death_patterns.h"
#include "grid_cases.h"
#include "maxflow/grid_graph.h"
#include "network_data.h"
#include "reference_maxflow.h"

namespace {

// A GridGraph and the Graph it is compared with; the Graph's capacity
// limits (TestCapacities) keep both exact.
template <class GridType, class GraphType> struct Solvers {
    typedef GridType Grid;
    typedef GraphType Reference;
};
typedef testing::Types<Solvers<maxflow::GridGraph<short, int, long long>, Graph<short, int, int>>,
                       Solvers<maxflow::GridGraph<int, int, long long>, Graph<int, int, long long>>,
                       Solvers<maxflow::GridGraph<long long, long long, long long>, Graph<long long, long long, long long>>,
                       Solvers<maxflow::GridGraph<float, float, double>, Graph<float, float, double>>,
                       Solvers<maxflow::GridGraph<double, double, double>, Graph<double, double, double>>>
    SolverPairs;

// Larger grids than the builder's cases, where paths are long and trees
// are rebuilt many times.
const std::vector<GridCase>& larger_cases()
{
    static const std::vector<GridCase> cases = {
        {"4-connected 40 x 50", {40, 50}, maxflow::grid_offsets(2, 4), false, Reverse::symmetric, Values::random},
        {"8-connected 30 x 30, asymmetric", {30, 30}, maxflow::grid_offsets(2, 8), false, Reverse::array, Values::random},
        {"6-connected 12 x 11 x 10", {12, 11, 10}, maxflow::grid_offsets(3, 6), false, Reverse::array, Values::random},
        {"26-connected 7 x 8 x 9", {7, 8, 9}, maxflow::grid_offsets(3, 26), false, Reverse::array, Values::random},
        {"6-connected saturated arcs", {10, 10, 10}, maxflow::grid_offsets(3, 6), false, Reverse::symmetric,
         Values::weak_arcs},
        // Two layers: two slabs whatever the number of threads.
        {"8-connected 2 x 40", {2, 40}, maxflow::grid_offsets(2, 8), false, Reverse::array, Values::random},
    };
    return cases;
}

template <class T> std::vector<int> as_ints(const std::vector<T>& segments)
{
    return std::vector<int>(segments.begin(), segments.end());
}

// The cell in `direction` of cell p (2k: p + offset k, 2k + 1: p - offset
// k), or -1 outside the grid.
int neighbour_of(const GridCase& c, int p, int direction)
{
    const std::size_t rank = c.shape.size();
    std::vector<long long> at(rank);
    for (std::size_t a = rank, rest = static_cast<std::size_t>(p); a-- > 0;) {
        at[a] = static_cast<long long>(rest % static_cast<std::size_t>(c.shape[a]));
        rest /= static_cast<std::size_t>(c.shape[a]);
    }
    long long q = 0;
    for (std::size_t a = 0; a < rank; a++) {
        const long long sign = direction % 2 ? -1 : 1;
        const long long v = at[a] + sign * c.offsets[static_cast<std::size_t>(direction / 2)][a];
        if (v < 0 || v >= c.shape[a]) return -1;
        q = q * c.shape[a] + v;
    }
    return static_cast<int>(q);
}

// The capacity of the cut `sink_side` in `net`: terminal links and arcs
// from the source side to the sink side, at the capacities first given.
long long cut_capacity(const NetworkData& net, const std::vector<int>& sink_side)
{
    long long cut = 0;
    for (const TerminalData& t : net.terminals) cut += sink_side[t.node] ? t.source_cap : t.sink_cap;
    for (const EdgeData& e : net.edges) {
        if (!sink_side[e.from] && sink_side[e.to]) cut += e.cap;
        if (sink_side[e.from] && !sink_side[e.to]) cut += e.rev_cap;
    }
    return cut;
}

template <class P> class GridSolver : public testing::Test {
protected:
    typedef typename P::Grid Grid;
    typedef typename P::Reference Reference;

    // Solves `drawn` with both classes, the grid on `threads`, and compares flow and cut.
    void expect_same_cut(const DrawnGrid<Reference>& drawn, int threads)
    {
        Reference graph(0, 0);
        maxflow::build_grid(graph, drawn.grid);
        Grid grid(drawn.grid);
        grid.set_threads(threads);
        const auto expected = graph.maxflow();
        const auto flow = grid.maxflow();
        grid.test_consistency();
        EXPECT_EQ(static_cast<long long>(expected), static_cast<long long>(flow));
        EXPECT_EQ(as_ints(maxflow::grid_segments(graph, Reference::SOURCE)), as_ints(maxflow::grid_segments(grid, Grid::SOURCE)));
        EXPECT_EQ(as_ints(maxflow::grid_segments(graph, Reference::SINK)), as_ints(maxflow::grid_segments(grid, Grid::SINK)));
        const NetworkData net = loop_of_calls(drawn.grid);
        EXPECT_EQ(static_cast<long long>(flow), cut_capacity(net, as_ints(grid.segments(Grid::SOURCE))));
        EXPECT_EQ(static_cast<long long>(flow), cut_capacity(net, as_ints(grid.segments(Grid::SINK))));
        for (int p = 0; p < grid.cell_count(); p++)
            ASSERT_EQ(grid.what_segment(p, Grid::SINK), grid.segments(Grid::SINK)[static_cast<std::size_t>(p)]);
    }

    // The residual network the grid holds now, cell numbers as node ids.
    static NetworkData residual_network(const Grid& grid, const GridCase& c)
    {
        NetworkData net;
        net.node_count = grid.cell_count();
        for (int p = 0; p < grid.cell_count(); p++) {
            const long long r = static_cast<long long>(grid.get_trcap(p));
            if (r) net.terminals.push_back({p, r > 0 ? r : 0, r < 0 ? -r : 0});
        }
        for (int p = 0; p < grid.cell_count(); p++)
            for (int d = 0; d < grid.direction_count(); d += 2) {
                const int q = neighbour_of(c, p, d);
                if (q >= 0)
                    net.edges.push_back({p, q, static_cast<long long>(grid.get_rcap(p, d)),
                                         static_cast<long long>(grid.get_rcap(q, d + 1))});
            }
        return net;
    }

    std::mt19937 rng{20261216};
};

TYPED_TEST_SUITE(GridSolver, SolverPairs);

TYPED_TEST(GridSolver, FindsGraphsFlowAndCut)
{
    typedef typename TypeParam::Reference Reference;
    for (const std::vector<GridCase>* cases : {&grid_cases(), &larger_cases()})
        for (const GridCase& c : *cases)
            for (int draw = 0; draw < 3; draw++) {
                const DrawnGrid<Reference> drawn(c, this->rng);
                for (int threads = 1; threads <= 4; threads++) {
                    SCOPED_TRACE(std::string(c.name) + ", draw " + std::to_string(draw) + ", " +
                                 std::to_string(threads) + " threads");
                    this->expect_same_cut(drawn, threads);
                }
            }
}

TYPED_TEST(GridSolver, TellsWhichCellsHaveNeighbours)
{
    typedef typename TypeParam::Reference Reference;
    for (const GridCase& c : grid_cases()) {
        SCOPED_TRACE(c.name);
        const DrawnGrid<Reference> drawn(c, this->rng);
        const typename TypeParam::Grid grid(drawn.grid);
        ASSERT_EQ(static_cast<int>(2 * c.offsets.size()), grid.direction_count());
        for (int p = 0; p < grid.cell_count(); p++)
            for (int d = 0; d < grid.direction_count(); d++)
                EXPECT_EQ(neighbour_of(c, p, d) >= 0, grid.has_neighbour(p, d)) << "cell " << p << ", direction " << d;
    }
}

// After a solve (on one thread, or on three in slabs, whose trees the reuse
// then continues from), terminal capacities and residuals are edited and
// the cells concerned marked; the solve with reuse must find what a fresh
// solve of the residual network finds, and report every cell whose side
// changed.
TYPED_TEST(GridSolver, ContinuesFromItsTreesAfterEdits)
{
    typedef typename TypeParam::Grid Grid;
    typedef typename TypeParam::Reference Reference;
    typedef typename Grid::capacity_type captype;
    typedef typename Grid::terminal_capacity_type tcaptype;
    const GridCase cases[] = {larger_cases()[0], larger_cases()[1], larger_cases()[3], grid_cases()[9],
                              grid_cases()[8]};
    for (const GridCase& c : cases)
        for (int draw = 0; draw < 2; draw++) {
            SCOPED_TRACE(std::string(c.name) + ", draw " + std::to_string(draw));
            const DrawnGrid<Reference> drawn(c, this->rng);
            Grid grid(drawn.grid);
            grid.set_threads(draw == 0 ? 1 : 3);
            auto flow = grid.maxflow();
            for (int round = 0; round < 4; round++) {
                const std::vector<int> before = as_ints(grid.segments(Grid::SOURCE));
                const int edits = 1 + grid.cell_count() / 10;
                for (int k = 0; k < edits; k++) {
                    const int p = std::uniform_int_distribution<int>(0, grid.cell_count() - 1)(this->rng);
                    const long long limit = TestCapacities<Reference>::terminal / 10;
                    if (k % 2) {
                        grid.set_trcap(p, static_cast<tcaptype>(random_capacity(this->rng, limit) -
                                                                random_capacity(this->rng, limit)));
                        grid.mark_cell(p);
                        continue;
                    }
                    const int d = std::uniform_int_distribution<int>(0, grid.direction_count() - 1)(this->rng);
                    const int q = neighbour_of(c, p, d);
                    if (q < 0) continue;
                    // The pair's sum must still fit captype.
                    const long long room = static_cast<long long>(std::numeric_limits<captype>::max()) -
                                           static_cast<long long>(grid.get_rcap(q, d ^ 1));
                    const long long arc_limit = std::min<long long>(TestCapacities<Reference>::arc, room);
                    grid.set_rcap(p, d, static_cast<captype>(random_capacity(this->rng, arc_limit)));
                    grid.mark_cell(p);
                    grid.mark_cell(q);
                }
                const NetworkData residual = this->residual_network(grid, c);
                Reference fresh(0, 0);
                build(fresh, residual);
                const auto increase = fresh.maxflow();

                Block<int> changed(64);
                const auto reused = grid.maxflow(true, &changed);
                grid.test_consistency();
                EXPECT_EQ(static_cast<long long>(increase), static_cast<long long>(reused - flow)) << "round " << round;
                flow = reused;
                EXPECT_EQ(as_ints(maxflow::grid_segments(fresh, Reference::SOURCE)), as_ints(grid.segments(Grid::SOURCE)));
                EXPECT_EQ(as_ints(maxflow::grid_segments(fresh, Reference::SINK)), as_ints(grid.segments(Grid::SINK)));

                std::set<int> reported(changed.begin(), changed.end());
                EXPECT_EQ(reported.size(), static_cast<std::size_t>(std::distance(changed.begin(), changed.end())));
                const std::vector<int> after = as_ints(grid.segments(Grid::SOURCE));
                for (int p = 0; p < grid.cell_count(); p++) {
                    const bool moved = before[static_cast<std::size_t>(p)] != after[static_cast<std::size_t>(p)];
                    EXPECT_TRUE(!moved || reported.count(p)) << "cell " << p << " changed side unreported";
                }
                for (int p : reported) grid.remove_from_changed_list(p);
            }
        }
}

// A reuse solve with nothing marked finds nothing and reports nothing.
TEST(GridSolverReuse, WithoutMarksChangesNothing)
{
    std::mt19937 rng(7);
    const DrawnGrid<Graph<int, int, long long>> drawn(grid_cases()[2], rng);
    maxflow::GridGraph<int, int, long long> grid(drawn.grid);
    const long long flow = grid.maxflow();
    const auto segments = grid.segments(maxflow::GridGraph<int, int, long long>::SINK);
    Block<int> changed(16);
    EXPECT_EQ(flow, grid.maxflow(true, &changed));
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(segments, grid.segments(maxflow::GridGraph<int, int, long long>::SINK));
}

// ---- Refusals ---------------------------------------------------------------

struct GridGraphRefusal {
    const char* name;
    std::string (*problem)();
    const char* expected;
};

template <class Grid> std::string problem_of(const typename Grid::Description& grid)
{
    return Grid::validate(grid);
}

template <class T> maxflow::GridDescription<T, T> constant_grid(std::vector<int> shape, T terminal, T weight,
                                                       std::vector<std::vector<int>> offsets)
{
    maxflow::GridDescription<T, T> grid;
    grid.shape = std::move(shape);
    grid.source_caps = grid.sink_caps = maxflow::GridField<T>::constant(terminal);
    for (std::vector<int>& o : offsets) grid.neighbours.push_back({o, maxflow::GridField<T>::constant(weight), std::nullopt});
    return grid;
}

const GridGraphRefusal grid_graph_refusals[] = {
    // The grid builder's own rules come first.
    {"GridBuildersRule",
     [] { return problem_of<maxflow::GridGraph<int, int, long long>>(constant_grid<int>({3, 0}, 1, 1, {{0, 1}})); },
     "extent 0 of axis 1 is not positive"},
    {"TooManyOffsets",
     [] {
         std::vector<std::vector<int>> offsets;
         for (int k = 1; k <= 127; k++) offsets.push_back({0, k});
         return problem_of<maxflow::GridGraph<int, int, long long>>(constant_grid<int>({2, 2}, 1, 1, offsets));
     },
     "a GridGraph takes at most 126 neighbour offsets, this grid has 127"},
    // 2^20 x 2047 cells fit an int, but a border of 2046 columns on each
    // side takes the widened grid past 2^32.
    {"WidenedGridBeyond32Bits",
     [] {
         return problem_of<maxflow::GridGraph<short, int, long long>>(
             maxflow::GridDescription<short, int>{{1 << 20, 2047}, maxflow::GridField<int>::constant(1), maxflow::GridField<int>::constant(1),
                                         {{{0, 2046}, maxflow::GridField<short>::constant(1), std::nullopt}}});
     },
     "the grid with its border of 0, 0 and 2046 cells per side has more cells than 32-bit indices reach"},
    {"PairSumBeyondShort",
     [] {
         std::vector<short> weight(6, 100), reverse(6, 100);
         reverse[4] = 32700;
         return problem_of<maxflow::GridGraph<short, int, long long>>(maxflow::GridDescription<short, int>{
             {2, 3}, maxflow::GridField<int>::constant(1), maxflow::GridField<int>::constant(1),
             {{{0, 1}, maxflow::GridField<short>::array(weight), maxflow::GridField<short>::array(reverse)}}});
     },
     "the weight and the reverse weight of neighbour 0 at cell 4 sum beyond the capacity type"},
    // A weight beyond half the range is fine where it has no pair: the
    // last column has no right-hand neighbour.
    {"LargeWeightWithoutPair",
     [] {
         std::vector<int> weight(6, 1);
         weight[2] = INT_MAX;
         return problem_of<maxflow::GridGraph<int, int, long long>>(maxflow::GridDescription<int, int>{
             {2, 3}, maxflow::GridField<int>::constant(1), maxflow::GridField<int>::constant(1),
             {{{0, 1}, maxflow::GridField<int>::array(weight), std::nullopt}}});
     },
     ""},
    {"SymmetricWeightBeyondHalf",
     [] { return problem_of<maxflow::GridGraph<int, int, long long>>(constant_grid<int>({2, 2}, 1, INT_MAX / 2 + 1, {{1, 0}})); },
     "the weight and the reverse weight of neighbour 0 at cell 0 sum beyond the capacity type"},
    {"SettledFlowBeyondLongLong",
     [] {
         return problem_of<maxflow::GridGraph<long long, long long, long long>>(
             constant_grid<long long>({2, 2}, LLONG_MAX / 3, 1, {{0, 1}}));
     },
     "the flow the terminal capacities may carry exceeds the flow type"},
    {"FlowBeyondLongLong",
     [] {
         maxflow::GridDescription<long long, long long> grid = constant_grid<long long>({2, 2}, 0, 1, {{0, 1}});
         grid.source_caps = maxflow::GridField<long long>::constant(LLONG_MAX / 3);
         grid.sink_caps = maxflow::GridField<long long>::constant(LLONG_MAX / 3 - 1);
         return problem_of<maxflow::GridGraph<long long, long long, long long>>(grid);
     },
     "the flow the terminal capacities may carry exceeds the flow type"},
    // All from the source and nothing to the sink: the flow stays 0.
    {"LargeSourceCapsWithoutSinkCaps",
     [] {
         maxflow::GridDescription<long long, long long> grid = constant_grid<long long>({2, 2}, 0, 1, {{0, 1}});
         grid.source_caps = maxflow::GridField<long long>::constant(LLONG_MAX / 2);
         return problem_of<maxflow::GridGraph<long long, long long, long long>>(grid);
     },
     ""},
    {"FloatSumsStayFinite",
     [] {
         return problem_of<maxflow::GridGraph<float, float, double>>(
             constant_grid<float>({2, 2}, 1, std::numeric_limits<float>::max(), {{0, 1}}));
     },
     "the weight and the reverse weight of neighbour 0 at cell 0 sum beyond the capacity type"},
};

// A GridGraph stores no arcs, so a Graph's limit on arc pairs is not its own:
// a 6-connected 720^3 cube has 1.1e9 neighbour pairs, more than a Graph's arc
// array holds, and 3.7e8 cells, well within 32-bit cell indices.
TEST(GridGraphLimits, AreCellIndicesNotArcPairs)
{
    const maxflow::GridDescription<int, int> cube = constant_grid<int>({720, 720, 720}, 1, 1, maxflow::grid_offsets(3, 6));
    EXPECT_NE(cube.validate(), "");
    EXPECT_EQ((problem_of<maxflow::GridGraph<int, int, long long>>(cube)), "");
}

class GridGraphRefusalTest : public testing::TestWithParam<GridGraphRefusal> {};

TEST_P(GridGraphRefusalTest, NamesTheProblem)
{
    EXPECT_EQ(GetParam().expected, GetParam().problem());
}

INSTANTIATE_TEST_SUITE_P(GridGraph, GridGraphRefusalTest, testing::ValuesIn(grid_graph_refusals),
                         [](const testing::TestParamInfo<GridGraphRefusal>& info) { return info.param.name; });

// ---- Stops ------------------------------------------------------------------

void no_reuse_on_first_solve()
{
    maxflow::GridGraph<int, int, long long> grid(constant_grid<int>({2, 2}, 1, 1, {{0, 1}}));
    grid.maxflow(true);
}

void changed_list_without_reuse()
{
    maxflow::GridGraph<int, int, long long> grid(constant_grid<int>({2, 2}, 1, 1, {{0, 1}}));
    Block<int> changed(16);
    grid.maxflow(false, &changed);
}

TEST(GridGraphDeathTest, StopsOnAnInvalidDescription)
{
    typedef maxflow::GridGraph<int, int, long long> Grid;
    EXPECT_DEATH(Grid grid(constant_grid<int>({2, 2}, 1, INT_MAX, {{0, 1}})),
                 "grid_graph\\.cpp:[0-9]+: .*GridGraph.*: Invalid grid: " +
                     regex_escaped("the weight and the reverse weight of neighbour 0 at cell 0 sum beyond the "
                                   "capacity type"));
}

TEST(GridGraphDeathTest, EndsOnMisusedReuse)
{
    EXPECT_EXIT(no_reuse_on_first_solve(), testing::ExitedWithCode(1), "");
    EXPECT_EXIT(changed_list_without_reuse(), testing::ExitedWithCode(1), "");
}

TEST(GridGraphDeathTest, ChecksCellsAndDirections)
{
    typedef maxflow::GridGraph<int, int, long long> Grid;
    const auto grid = [] { return std::make_unique<Grid>(constant_grid<int>({2, 3}, 1, 1, {{0, 1}})); };
    EXPECT_DEATH(grid()->get_trcap(6), failed_check("grid_graph", "get_trcap", "p >= 0 && p < cells"));
    EXPECT_DEATH(grid()->get_rcap(0, 2), failed_check("grid_graph", "has_neighbour",
                                                      "direction >= 0 && direction < direction_count()"));
    // The last column has no right-hand neighbour; the first no left-hand one.
    EXPECT_DEATH(grid()->set_rcap(2, 0, 1), failed_check("grid_graph", "checked_slot", "has_neighbour(p, direction)"));
    EXPECT_DEATH(grid()->get_rcap(3, 1), failed_check("grid_graph", "checked_slot", "has_neighbour(p, direction)"));
    EXPECT_DEATH(grid()->set_rcap(0, 0, INT_MAX), failed_check("grid_graph", "set_rcap", "Rules::can_add(value, reverse)"));
    EXPECT_DEATH(grid()->set_rcap(0, 0, -1), failed_check("grid_graph", "set_rcap", "value >= 0"));
    // The solver negates a residual to the sink: the lowest int has no negation.
    EXPECT_DEATH(grid()->set_trcap(0, INT_MIN), failed_check("grid_graph", "set_trcap", "Rules::can_negate(value)"));
    EXPECT_DEATH(grid()->add_tweights(0, INT_MIN, 0),
                 failed_check("grid_graph", "add_tweights", "can_negate(net)"));
    // The cell's residual joins the capacity on its own side: a residual from
    // the source cannot take the source capacity beyond int, one to the sink
    // the sink capacity.
    const auto add_twice = [&grid](int source_cap, int sink_cap) {
        const auto g = grid();
        g->add_tweights(0, source_cap, sink_cap);
        g->add_tweights(0, source_cap ? 1 : 0, sink_cap ? 1 : 0);
    };
    EXPECT_DEATH(add_twice(INT_MAX, 0), failed_check("grid_graph", "add_tweights", "can_add(source_cap, residual)"));
    EXPECT_DEATH(add_twice(0, INT_MAX), failed_check("grid_graph", "add_tweights", "can_subtract(sink_cap, residual)"));
    EXPECT_DEATH(grid()->remove_from_changed_list(0),
                 failed_check("grid_graph", "remove_from_changed_list",
                              "p >= 0 && p < cells && (cell(inner(p)).flags & IS_CHANGED)"));
}

}  // namespace
