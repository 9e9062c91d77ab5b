// Segment a 4 x 6 image into a bright object and a dark background: each
// pixel pays for the label that does not fit its grey level, and each pair
// of 4-neighbours pays 40 when it is cut apart.
#include <cstdio>
#include <vector>

#include <maxflow/grid.h>

typedef Graph<int, int, int> GraphType;

int main()
{
    const std::vector<int> grey = {10, 12, 200, 190, 15, 11,    //
                                   14, 210, 205, 198, 20, 13,   //
                                   9,  195, 60,  202, 18, 16,   //
                                   12, 11,  190, 14,  10, 9};
    // Source side: the object. A pixel pays its distance from 255 to be
    // object (on the source side) and its grey level to be background.
    std::vector<int> object_cost, background_cost;
    for (int g : grey) {
        object_cost.push_back(255 - g);
        background_cost.push_back(g);
    }

    maxflow::GridDescription<int, int> grid;
    grid.shape = {4, 6};
    grid.source_caps = maxflow::GridField<int>::array(background_cost);  // paid on the sink side
    grid.sink_caps = maxflow::GridField<int>::array(object_cost);        // paid on the source side
    for (const std::vector<int>& offset : maxflow::grid_offsets(2, 4))
        grid.neighbours.push_back({offset, maxflow::GridField<int>::constant(40), std::nullopt});

    GraphType g(0, 0);
    maxflow::build_grid(g, grid);
    std::printf("energy %d\n", g.maxflow());
    const std::vector<GraphType::termtype> segments = maxflow::grid_segments(g);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 6; ++x) std::putchar(segments[y * 6 + x] == GraphType::SOURCE ? '#' : '.');
        std::putchar('\n');
    }
}
