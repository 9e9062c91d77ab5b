#include "solvers.h"

#include <climits>

const std::vector<Solver>& all_solvers()
{
    static const std::vector<Solver> solvers = {
        {"ours", solve_ours, INT_MAX, INT_MAX},
        {"boost_push_relabel", solve_boost_push_relabel, 2, INT_MAX},
        // Preflow has no global relabelling; on the 1024 x 1024 grid its
        // first phase alone took 213 s here.
        {"lemon_preflow", solve_lemon_preflow, 1, 300000},
    };
    return solvers;
}
