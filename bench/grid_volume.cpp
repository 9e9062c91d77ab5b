// The grid solver on one large segmentation volume, generated like the 3-D
// grid family (a bright ball in a dark cube, 6-connected) but straight into
// the grid arrays: at 512 x 512 x 512 the edge list alone would take more
// memory than the solver. Kept apart from maxflow_bench, whose run it would
// lengthen by minutes.
// Prints one line: side, cells, flow, generation, build and solve seconds,
// and the peak resident memory the solver added (build and solve) in kB.
// Usage: maxflow_grid_volume [SIDE]   (512 by default)
#include <cstdio>
#include <cstdlib>
#include <string>

#include "generators.h"
#include "grid_description.h"
#include "maxflow/grid_graph.h"
#include "memory_use.h"
#include "stopwatch.h"

int main(int argc, char** argv)
{
    const int side = argc > 1 ? std::atoi(argv[1]) : 512;
    if (argc > 2 || side < 2 || side > 1290) {
        std::fprintf(stderr, "usage: maxflow_grid_volume [SIDE], SIDE from 2 to 1290\n");
        return 2;
    }
    const unsigned seed = 20261215;  // the benchmark instances' seed

    Stopwatch generation;
    const Network volume = segmentation_volume(side, seed);
    const double generation_seconds = generation.seconds();

    const maxflow::GridDescription<int, int> grid = grid_description_of(volume);

    const long before_kb = start_peak_measurement();
    Stopwatch build;
    maxflow::GridGraph<int, int, long long> solver(grid);
    const double build_seconds = build.seconds();
    Stopwatch solve;
    const long long flow = solver.maxflow();
    const double solve_seconds = solve.seconds();
    const long peak_kb = status_kb("VmHWM");
    if (before_kb < 0 || peak_kb < 0) {
        std::fprintf(stderr, "maxflow_grid_volume: /proc/self/status gives no VmRSS or VmHWM\n");
        return 1;
    }
    std::printf("side %d cells %d flow %lld generation_s %.2f build_s %.2f solve_s %.2f solver_peak_kb %ld\n", side,
                solver.cell_count(), flow, generation_seconds, build_seconds, solve_seconds, peak_kb - before_kb);
    return 0;
}
