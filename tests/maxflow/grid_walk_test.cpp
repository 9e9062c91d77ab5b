// The N-d grid walk against coordinates worked out cell by cell, for any
// number of axes, and against the arc order of the grid builder, which a
// caller adding edges along the walk must reproduce.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "maxflow/grid.h"
#include "maxflow/grid_walk.h"

namespace {

typedef std::tuple<std::size_t, std::size_t, std::size_t> Pair;  // (p, q, offset k)

// The pairs of the grid by decoding each cell's coordinates and adding the
// offset in coordinates, in the walk's promised order.
std::vector<Pair> pairs_by_coordinates(const std::vector<int>& shape, const std::vector<std::vector<int>>& offsets)
{
    long long cells = 1;
    for (int e : shape) cells *= e;
    std::vector<Pair> pairs;
    for (long long p = 0; p < cells; p++) {
        std::vector<long long> x(shape.size());
        for (std::size_t a = shape.size(), rest = static_cast<std::size_t>(p); a-- > 0; rest /= shape[a])
            x[a] = static_cast<long long>(rest % shape[a]);
        for (std::size_t k = 0; k < offsets.size(); k++) {
            long long q = 0;
            bool inside = true;
            for (std::size_t a = 0; a < shape.size(); a++) {
                const long long y = x[a] + offsets[k][a];
                inside = inside && y >= 0 && y < shape[a];
                q = q * shape[a] + y;
            }
            if (inside) pairs.push_back({static_cast<std::size_t>(p), static_cast<std::size_t>(q), k});
        }
    }
    return pairs;
}

struct WalkCase {
    const char* name;
    std::vector<int> shape;
    std::vector<std::vector<int>> offsets;
};

const WalkCase walk_cases[] = {
    {"OneAxis", {5}, {{1}, {2}, {-3}}},
    {"TwoAxesWithDiagonals", {3, 4}, {{0, 1}, {1, 0}, {1, 1}, {1, -1}}},
    {"OffsetBeyondAnExtentHasNoPairs", {2, 3}, {{2, 0}, {0, 3}, {0, 1}}},
    {"NegativeOffsetsReachBack", {3, 3}, {{-1, 0}, {0, -2}, {-1, 1}}},
    {"ThreeAxes", {2, 3, 4}, {{0, 0, 1}, {1, -1, 0}, {1, 2, -3}}},
    {"FourAxes", {2, 2, 3, 2}, {{0, 0, 0, 1}, {1, 0, -1, 0}, {1, 1, 1, 1}}},
    {"SingleCell", {1, 1}, {{0, 1}, {1, 0}}},
};

class GridWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(GridWalk, VisitsThePairsInsideCellByCell)
{
    const WalkCase& c = GetParam();
    std::vector<Pair> walked;
    maxflow::for_each_grid_pair(c.shape, c.offsets,
                                [&](std::size_t p, std::size_t q, std::size_t k) { walked.push_back({p, q, k}); });
    const std::vector<Pair> expected = pairs_by_coordinates(c.shape, c.offsets);
    EXPECT_EQ(walked, expected);
    for (std::size_t k = 0; k < c.offsets.size(); k++) {
        long long at_k = 0;
        for (const Pair& pair : expected) at_k += std::get<2>(pair) == k;
        EXPECT_EQ(maxflow::grid_pair_count(c.shape, c.offsets[k]), at_k) << "offset " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, GridWalk, testing::ValuesIn(walk_cases),
                         [](const testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.name); });

// Arc pair k of a built grid joins the ends of the walk's pair k, forward
// arc first: adding edges along the walk builds the same network.
TEST(GridWalk, FollowsTheBuildersArcOrder)
{
    for (const std::vector<int>& shape : {std::vector<int>{3, 4}, std::vector<int>{2, 3, 3}}) {
        SCOPED_TRACE(shape.size() == 2 ? "2-D" : "3-D");
        const std::vector<std::vector<int>> offsets = maxflow::grid_offsets(static_cast<int>(shape.size()),
                                                                   shape.size() == 2 ? 8 : 26);
        maxflow::GridDescription<int, int> grid;
        grid.shape = shape;
        for (const std::vector<int>& o : offsets) grid.neighbours.push_back({o, maxflow::GridField<int>::constant(1), {}});
        Graph<int, int, long long> graph(0, 0);
        maxflow::build_grid(graph, grid);
        std::vector<std::pair<int, int>> walked;
        maxflow::for_each_grid_pair(shape, offsets, [&](std::size_t p, std::size_t q, std::size_t) {
            walked.push_back({static_cast<int>(p), static_cast<int>(q)});
        });
        ASSERT_EQ(2 * static_cast<int>(walked.size()), graph.get_arc_num());
        const auto* a = graph.get_first_arc();
        for (std::size_t k = 0; k < walked.size(); k++, a = graph.get_next_arc(graph.get_next_arc(a))) {
            int tail, head;
            graph.get_arc_ends(a, tail, head);
            EXPECT_EQ(std::make_pair(tail, head), walked[k]) << "pair " << k;
        }
    }
}

}  // namespace
