// The grid builder on the segmentation grid families: its build time
// against the loop of add_node, add_tweights and add_edge calls from the
// same arrays, and against the solve that follows.
#ifndef BENCH_GRID_BUILDER_H
#define BENCH_GRID_BUILDER_H

/// Registers grid_build_<instance>/{builder,builder_after_reset,per_call_loop}
/// for every grid instance. The time is the build; both report the solve that follows
/// (solve_ms), the builder's runs also build ÷ solve (build_share). A run
/// whose flow differs from the other's on the same instance fails.
void register_grid_builder_benchmarks();

#endif
