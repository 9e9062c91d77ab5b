#include "solvers.h"

#include <climits>

#include "instances.h"

const std::vector<Solver>& all_solvers()
{
    static const std::vector<Solver> solvers = {
        {"ours", solve_ours, INT_MAX, INT_MAX, false},
        {"grid_solver", solve_grid_solver, INT_MAX, INT_MAX, true},
        {"boost_push_relabel", solve_boost_push_relabel, 2, INT_MAX, false},
        // Preflow has no global relabelling; on the 1024 x 1024 grid its
        // first phase alone took 213 s here.
        {"lemon_preflow", solve_lemon_preflow, 1, 300000, false},
    };
    return solvers;
}

bool runs_on(const Solver& solver, const Instance& instance)
{
    return instance.node_count <= solver.node_limit && (!solver.grids_only || instance.is_grid);
}
