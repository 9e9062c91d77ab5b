// Tree reuse: after a solve, 100 terminal capacities change; a solve that
// continues from the previous trees against a fresh solve of the changed
// network.
#ifndef BENCH_TREE_REUSE_H
#define BENCH_TREE_REUSE_H

/// Registers tree_reuse_grid2d_4conn_1024x1024/{reuse,fresh}_solve_after_100_changes.
void register_tree_reuse_benchmarks();

#endif
