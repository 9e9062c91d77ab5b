#include "tree_reuse.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>

#include "maxflow/graph.h"
#include "instances.h"
#include "solvers.h"
#include "stopwatch.h"

namespace {

typedef Graph<int, int, int> GraphType;

// The 1024 x 1024 4-connected grid of the solver benchmarks.
const char* const grid = "grid2d_4conn_1024x1024";
const int changes_per_round = 100;

// One change: more capacity from the source or to the sink at one node.
struct Change {
    int node;
    int source_extra;
    int sink_extra;
};

Change random_change(std::mt19937& rng, int node_count)
{
    const int node = static_cast<int>(rng() % node_count);
    const int amount = 1 + static_cast<int>(rng() % 50);
    return (rng() & 1) ? Change{node, amount, 0} : Change{node, 0, amount};
}

void apply(Network& network, const Change& c)
{
    network.source_cap[c.node] += c.source_extra;
    network.sink_cap[c.node] += c.sink_extra;
}

std::unique_ptr<GraphType> build(const Network& network)
{
    auto graph = std::make_unique<GraphType>(network.node_count, static_cast<int>(network.edges.size()));
    graph->add_node(network.node_count);
    for (int i = 0; i < network.node_count; i++) graph->add_tweights(i, network.source_cap[i], network.sink_cap[i]);
    for (const Network::Edge& e : network.edges) graph->add_edge(e.from, e.to, e.cap, e.rev_cap);
    return graph;
}

// Every round adds its changes to the solved network through add_tweights
// (which folds them into the residual capacities), marks the nodes and
// solves with tree reuse. At the end a fresh solve of the network with all
// changes must give the same flow.
void reuse_solve(benchmark::State& state)
{
    Network network = find_instance(grid)->make();
    const std::unique_ptr<GraphType> graph = build(network);
    graph->maxflow();
    std::mt19937 rng(7);
    long long flow = 0;
    for (auto _ : state) {
        for (int k = 0; k < changes_per_round; k++) {
            const Change c = random_change(rng, network.node_count);
            apply(network, c);
            graph->add_tweights(c.node, c.source_extra, c.sink_extra);
            graph->mark_node(c.node);
        }
        Stopwatch solve;
        flow = graph->maxflow(true);
        state.SetIterationTime(solve.seconds());
    }
    state.counters["flow"] = static_cast<double>(flow);
    if (solve_ours(network).flow != flow) state.SkipWithError("reuse solve differs from a fresh solve");
}

void fresh_solve(benchmark::State& state)
{
    Network network = find_instance(grid)->make();
    std::mt19937 rng(7);
    double build_seconds = 0;
    for (auto _ : state) {
        for (int k = 0; k < changes_per_round; k++) apply(network, random_change(rng, network.node_count));
        const SolverRun run = solve_ours(network);
        state.SetIterationTime(run.solve_seconds);
        build_seconds += run.build_seconds;
    }
    state.counters["build_ms"] = 1e3 * build_seconds / static_cast<double>(state.iterations());
}

}  // namespace

void register_tree_reuse_benchmarks()
{
    const std::string family = std::string("tree_reuse_") + grid;
    benchmark::RegisterBenchmark((family + "/reuse_solve_after_100_changes").c_str(), reuse_solve)
        ->UseManualTime()
        ->Iterations(20)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((family + "/fresh_solve_after_100_changes").c_str(), fresh_solve)
        ->UseManualTime()
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
}
