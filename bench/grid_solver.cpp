#include "maxflow/grid_graph.h"
#include "solvers.h"
#include "stopwatch.h"

SolverRun solve_grid_solver(const Network& network)
{
    typedef GridGraph<int, int, long long> GridType;
    const GridLayout& layout = network.grid;
    GridDescription<int, int> grid;
    grid.shape = layout.shape;
    grid.source_caps = GridField<int>::array(network.source_cap);
    grid.sink_caps = GridField<int>::array(network.sink_cap);
    for (std::size_t k = 0; k < layout.offsets.size(); k++)
        grid.neighbours.push_back({layout.offsets[k], GridField<int>::array(layout.weights[k]), std::nullopt});

    SolverRun run;
    Stopwatch build;
    GridType solver(grid);
    run.build_seconds = build.seconds();

    Stopwatch solve;
    run.flow = network.settled_flow + solver.maxflow();
    run.solve_seconds = solve.seconds();
    return run;
}
