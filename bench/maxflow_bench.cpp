// Each solver on each instance: the solve time is the benchmark's time, the
// build time a counter beside it. A solver whose flow differs from the
// first solver's on the same instance fails its benchmark and the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>

#include "grid_builder.h"
#include "instances.h"
#include "solvers.h"
#include "stereo_comparison.h"
#include "tree_reuse.h"

namespace {

bool flows_disagree = false;

// Generating the large instances takes seconds, so the current one is kept
// while all solvers run on it; benchmarks run in registration order.
const Network& network_of(const Instance& instance)
{
    static std::string name;
    static std::unique_ptr<Network> network;
    if (name != instance.name) {
        network.reset();
        network = std::make_unique<Network>(instance.make());
        name = instance.name;
    }
    return *network;
}

void check_agreement(benchmark::State& state, const std::string& instance, long long flow)
{
    static std::map<std::string, long long> first_flow;
    const auto known = first_flow.emplace(instance, flow).first;
    if (known->second != flow) {
        flows_disagree = true;
        state.SkipWithError(("flow " + std::to_string(flow) + " differs from " +
                             std::to_string(known->second)).c_str());
    }
}

void run_solver(benchmark::State& state, const Instance* instance, const Solver* solver)
{
    const Network& network = network_of(*instance);
    double build_seconds = 0;
    long long flow = 0;
    for (auto _ : state) {
        const SolverRun run = solver->solve(network);
        state.SetIterationTime(run.solve_seconds);
        build_seconds += run.build_seconds;
        flow = run.flow;
    }
    state.counters["build_ms"] = 1e3 * build_seconds / static_cast<double>(state.iterations());
    state.counters["flow"] = static_cast<double>(flow);
    state.counters["nodes"] = network.node_count;
    state.counters["edges"] = static_cast<double>(network.edges.size());
    check_agreement(state, instance->name, flow);
}

void register_solver_benchmarks()
{
    for (const Instance& instance : all_instances())
        for (const Solver& solver : all_solvers()) {
            if (!runs_on(solver, instance)) continue;
            benchmark::RegisterBenchmark((instance.name + "/" + solver.name).c_str(), run_solver, &instance,
                                         &solver)
                ->UseManualTime()
                ->Iterations(std::min(instance.iterations, solver.max_iterations))
                ->Unit(benchmark::kMillisecond);
        }
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    register_solver_benchmarks();
    register_tree_reuse_benchmarks();
    register_grid_builder_benchmarks();
    register_stereo_comparison_benchmarks();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const bool maps_written = write_stereo_maps();
    return flows_disagree || !maps_written ? 1 : 0;
}
