// The solvers compared, each building a Network through its own public
// interface and then computing the maximum flow value. Every function times
// the two phases separately.
#ifndef BENCH_SOLVERS_H
#define BENCH_SOLVERS_H

#include <string>
#include <vector>

#include "network.h"

/// This project's Graph<int,int,int>, sized up front.
SolverRun solve_ours(const Network& network);
/// This project's GridGraph<int,int,long long>, built from the grid arrays
/// of a grid instance (Network::grid).
SolverRun solve_grid_solver(const Network& network);
/// Boost.Graph push_relabel_max_flow on an adjacency_list with explicit terminals.
SolverRun solve_boost_push_relabel(const Network& network);
/// LEMON Preflow, first phase only (it settles the cut value), on a SmartDigraph.
SolverRun solve_lemon_preflow(const Network& network);

typedef SolverRun (*SolverFunction)(const Network&);

struct Solver {
    const char* name;
    SolverFunction solve;
    int max_iterations;  // timed runs per instance at most: the peers take seconds on the large ones
    int node_limit;  // instances with more nodes are left out: beyond it a run takes minutes
    bool grids_only; // runs on the grid families alone
};

/// All solvers, ours first.
const std::vector<Solver>& all_solvers();

struct Instance;
/// Whether `solver` runs on `instance`.
bool runs_on(const Solver& solver, const Instance& instance);

#endif
