// The same segmentation with the grid solver: the grid stays implicit, the
// description is the same, and the cut comes back as an array.
#include <cstdio>
#include <string>
#include <vector>

#include <maxflow/grid_graph.h>

typedef maxflow::GridGraph<int, int, long long> GridType;

int main()
{
    const std::vector<int> grey = {10, 12, 200, 190, 15, 11,    //
                                   14, 210, 205, 198, 20, 13,   //
                                   9,  195, 60,  202, 18, 16,   //
                                   12, 11,  190, 14,  10, 9};
    std::vector<int> object_cost, background_cost;
    for (int g : grey) {
        object_cost.push_back(255 - g);
        background_cost.push_back(g);
    }

    maxflow::GridDescription<int, int> grid;
    grid.shape = {4, 6};
    grid.source_caps = maxflow::GridField<int>::array(background_cost);
    grid.sink_caps = maxflow::GridField<int>::array(object_cost);
    for (const std::vector<int>& offset : maxflow::grid_offsets(2, 4))
        grid.neighbours.push_back({offset, maxflow::GridField<int>::constant(40), std::nullopt});

    const std::string problem = GridType::problem(grid);  // empty: the grid can be built
    if (!problem.empty()) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 1;
    }
    GridType g(grid);
    std::printf("energy %lld\n", g.maxflow());
    const std::vector<GridType::termtype> segments = g.segments();
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) std::putchar(segments[y * 6 + x] == GridType::SOURCE ? '#' : '.');
        std::putchar('\n');
    }
}
