/*
 * Solves a network once with the grid solver, timing construction and solve apart. The description
 * is made before the build timer starts, so it counts towards neither.
 */
#include "grid_description.h"
#include "maxflow/grid_graph.h"
#include "solvers.h"
#include "stopwatch.h"

SolverRun solve_grid_solver(const Network& network)
{
    typedef maxflow::GridGraph<int, int, long long> GridType;
    const maxflow::GridDescription<int, int> grid = grid_description_of(network);

    SolverRun run;
    Stopwatch build;
    GridType solver(grid);
    run.build_seconds = build.seconds();

    Stopwatch solve;
    // Adds the network's settled_flow to what the solver finds.
    run.flow = network.settled_flow + solver.maxflow();
    run.solve_seconds = solve.seconds();
    return run;
}
