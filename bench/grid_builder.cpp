/*
 * Times three ways of getting the same grid network into a Graph and cross-checks the flows they
 * lead to. Registration ties each family to its runs; a run fetches the family's arrays from a
 * one-entry cache, reports its build through manual timing and hands its flow to a comparison
 * shared by the whole process. The cache and the flow record are function-level statics, so runs
 * of one family should stay next to each other to avoid generating an instance again.
 */
#include "grid_builder.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "instances.h"
#include "maxflow/grid.h"
#include "stopwatch.h"

namespace {

typedef Graph<int, int, int> GraphType;

struct GridFamily {
    const char* instance;
};

// Each name must be one that find_instance knows: it returns null for others, and its result is
// dereferenced both in GridArrays and at registration. The table has static storage because the
// registered benchmarks keep pointers to its elements.
const GridFamily families[] = {
    {"grid2d_4conn_512x512"},  {"grid2d_4conn_1024x1024"}, {"grid2d_8conn_512x512"},
    {"grid2d_8conn_1024x1024"}, {"grid3d_6conn_64x64x64"},  {"grid3d_6conn_128x128x128"},
};

// An instance's grid arrays, as the builder reads them.
struct GridArrays {
    std::vector<int> source, sink;
    std::vector<std::vector<int>> weights;  // one array per offset
    // Refers to the three vectors above, so they must stay alive and unresized as long as this is
    // in use; a copied GridArrays would still refer to the original's vectors.
    maxflow::GridDescription<int, int> grid;

    explicit GridArrays(const GridFamily& family)
    {
        // The network, with its edge list, is gone when the constructor ends, hence the copies
        // into members before any field is pointed at them.
        const Network network = find_instance(family.instance)->make();
        source = network.source_cap;
        sink = network.sink_cap;
        weights = network.grid.weights;
        grid.shape = network.grid.shape;
        grid.source_caps = maxflow::GridField<int>::array(source);
        grid.sink_caps = maxflow::GridField<int>::array(sink);
        for (std::size_t k = 0; k < weights.size(); k++)
            grid.neighbours.push_back({network.grid.offsets[k], maxflow::GridField<int>::array(weights[k]), {}});
    }
};

// Generating the large instances takes seconds: the current one is kept
// while both ways of building run on it.
const GridArrays& arrays_of(const GridFamily& family)
{
    static std::string name;
    static std::unique_ptr<GridArrays> arrays;
    if (name != family.instance) {
        // Frees the old arrays before the new instance is generated, so that two large ones are
        // never held together. References returned earlier for another family end here.
        arrays.reset();
        arrays = std::make_unique<GridArrays>(family);
        name = family.instance;
    }
    return *arrays;
}

// Processor seconds of the process (one thread here): on a shared machine
// a wall-clock build also counts the time other processes held the core.
double processor_seconds()
{
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Fails the run if its flow differs from the first one recorded for the instance, whichever run
// came first.
void check_agreement(benchmark::State& state, const std::string& instance, int flow)
{
    static std::map<std::string, int> first_flow;
    // emplace leaves an existing entry alone: with 100 recorded, a later 101 finds 100 here and is
    // reported as an error.
    const auto known = first_flow.emplace(instance, flow).first;
    if (known->second != flow)
        state.SkipWithError(("flow " + std::to_string(flow) + " differs from " + std::to_string(known->second)).c_str());
    state.counters["flow"] = flow;
}

// Builds into a new, empty graph in each iteration, so the cost of growing its memory is part of
// the build time. The solve has its own stopwatch and stays out of the reported iteration time.
void builder(benchmark::State& state, const GridFamily* family)
{
    const GridArrays& arrays = arrays_of(*family);
    double solve_seconds = 0, build_seconds = 0, build_processor_seconds = 0;
    int flow = 0;
    for (auto _ : state) {
        Stopwatch build;
        const double processor_start = processor_seconds();
        GraphType graph(0, 0);
        maxflow::build_grid(graph, arrays.grid);
        build_processor_seconds += processor_seconds() - processor_start;
        const double built = build.seconds();
        state.SetIterationTime(built);
        build_seconds += built;
        Stopwatch solve;
        flow = graph.maxflow();
        solve_seconds += solve.seconds();
    }
    state.counters["solve_ms"] = 1e3 * solve_seconds / static_cast<double>(state.iterations());
    // Ratio of wall-clock totals: 20 ms of building against 80 ms of solving gives 0.25.
    state.counters["build_share"] = build_seconds / solve_seconds;
    state.counters["build_cpu_ms"] = 1e3 * build_processor_seconds / static_cast<double>(state.iterations());
    check_agreement(state, family->instance, flow);
}

// The builder into the arrays of the previous build, after reset: what a
// program that rebuilds its grid pays once the memory is its own, without
// the first-touch page faults of fresh memory.
void builder_after_reset(benchmark::State& state, const GridFamily* family)
{
    const GridArrays& arrays = arrays_of(*family);
    GraphType graph(0, 0);
    // An untimed first build, so that the loop starts with a graph that already has its memory.
    maxflow::build_grid(graph, arrays.grid);
    double build_processor_seconds = 0;
    for (auto _ : state) {
        Stopwatch build;
        const double processor_start = processor_seconds();
        graph.reset();
        maxflow::build_grid(graph, arrays.grid);
        build_processor_seconds += processor_seconds() - processor_start;
        state.SetIterationTime(build.seconds());
    }
    state.counters["build_cpu_ms"] = 1e3 * build_processor_seconds / static_cast<double>(state.iterations());
    // Solved once, after the loop, which checks the last rebuild without adding to the build
    // times.
    check_agreement(state, family->instance, graph.maxflow());
}

// Today's way: one call per node, terminal pair and edge, into a graph sized
// up front, in the order the builder writes.
void per_call_loop(benchmark::State& state, const GridFamily* family)
{
    const GridArrays& arrays = arrays_of(*family);
    const maxflow::GridDescription<int, int>& grid = arrays.grid;
    const int cells = grid.cell_count();
    const bool flat = grid.shape.size() == 2;
    // A 2-D shape {height, width} is treated as a volume of depth 1, and its offsets {dy, dx} get
    // dz = 0, so one loop nest serves both cases.
    const int depth = flat ? 1 : grid.shape[0], height = grid.shape[flat ? 0 : 1], width = grid.shape.back();
    double solve_seconds = 0, build_processor_seconds = 0;
    int flow = 0;
    for (auto _ : state) {
        Stopwatch build;
        const double processor_start = processor_seconds();
        GraphType graph(cells, static_cast<int>(grid.edge_count()));
        graph.add_node(cells);
        for (int p = 0; p < cells; p++) graph.add_tweights(p, arrays.source[p], arrays.sink[p]);
        for (int z = 0; z < depth; z++)
            for (int y = 0; y < height; y++)
                for (int x = 0; x < width; x++) {
                    // Row-major index: in a 64 x 64 x 64 grid, z = 1, y = 2, x = 3 gives (64 + 2)
                    // * 64 + 3 = 4227.
                    const int p = (z * height + y) * width + x;
                    for (std::size_t k = 0; k < grid.neighbours.size(); k++) {
                        const std::vector<int>& o = grid.neighbours[k].offset;
                        const int dz = flat ? 0 : o[0], dy = o[flat ? 0 : 1], dx = o.back();
                        // Skips pairs that leave the grid; without the x test, offset {0, 1} at
                        // the last column would join the cell to the start of the next row.
                        if (z + dz < 0 || z + dz >= depth || y + dy < 0 || y + dy >= height || x + dx < 0 ||
                            x + dx >= width)
                            continue;
                        // The weights share the index k with the neighbours because GridArrays
                        // fills both in the same order.
                        const int w = arrays.weights[k][p];
                        graph.add_edge(p, ((z + dz) * height + y + dy) * width + x + dx, w, w);
                    }
                }
        build_processor_seconds += processor_seconds() - processor_start;
        state.SetIterationTime(build.seconds());
        Stopwatch solve;
        flow = graph.maxflow();
        solve_seconds += solve.seconds();
    }
    state.counters["solve_ms"] = 1e3 * solve_seconds / static_cast<double>(state.iterations());
    state.counters["build_cpu_ms"] = 1e3 * build_processor_seconds / static_cast<double>(state.iterations());
    check_agreement(state, family->instance, flow);
}

}  // namespace

void register_grid_builder_benchmarks()
{
    // By reference, since &family must point into the static table and not at a loop copy that is
    // gone when the benchmarks run.
    for (const GridFamily& family : families) {
        const std::string name = std::string("grid_build_") + family.instance;
        const int iterations = find_instance(family.instance)->iterations;
        benchmark::RegisterBenchmark((name + "/builder").c_str(), builder, &family)
            ->UseManualTime()
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/builder_after_reset").c_str(), builder_after_reset, &family)
            ->UseManualTime()
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((name + "/per_call_loop").c_str(), per_call_loop, &family)
            ->UseManualTime()
            ->Iterations(iterations)
            ->Unit(benchmark::kMillisecond);
    }
}
