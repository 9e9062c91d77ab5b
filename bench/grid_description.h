// The grid arrays of a grid instance as a GridDescription, for the grid
// solver. The description reads the network's arrays in place, so the
// network must outlive it.
#ifndef BENCH_GRID_DESCRIPTION_H
#define BENCH_GRID_DESCRIPTION_H

#include <optional>

#include "maxflow/grid.h"
#include "network.h"

inline maxflow::GridDescription<int, int> grid_description_of(const Network& network)
{
    maxflow::GridDescription<int, int> grid;
    grid.shape = network.grid.shape;
    grid.source_caps = maxflow::GridField<int>::array(network.source_cap);
    grid.sink_caps = maxflow::GridField<int>::array(network.sink_cap);
    for (std::size_t k = 0; k < network.grid.offsets.size(); k++)
        grid.neighbours.push_back(
            {network.grid.offsets[k], maxflow::GridField<int>::array(network.grid.weights[k]), std::nullopt});
    return grid;
}

#endif
