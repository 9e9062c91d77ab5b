// One solver on one instance, once, in a process of its own, so that the
// memory it measures belongs to that pair alone. Prints the flow and the
// peak resident memory the solver added to the process (build and solve),
// in kB: the generated instance, the program and its libraries are resident
// before and are not counted.
// Usage: maxflow_peak INSTANCE SOLVER
//        maxflow_peak --list     (the instance and solver pairs benchmarked)
#include <cstdio>
#include <cstring>
#include <string>

#include "instances.h"
#include "memory_use.h"
#include "solvers.h"

namespace {

void list_pairs()
{
    for (const Instance& instance : all_instances())
        for (const Solver& solver : all_solvers())
            if (runs_on(solver, instance)) std::printf("%s %s\n", instance.name.c_str(), solver.name);
}

const Solver* find_solver(const char* name)
{
    for (const Solver& solver : all_solvers())
        if (std::strcmp(name, solver.name) == 0) return &solver;
    return nullptr;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        list_pairs();
        return 0;
    }
    const Instance* instance = argc == 3 ? find_instance(argv[1]) : nullptr;
    const Solver* solver = argc == 3 ? find_solver(argv[2]) : nullptr;
    if (!instance || !solver) {
        std::fprintf(stderr, "usage: maxflow_peak INSTANCE SOLVER, or maxflow_peak --list\n");
        return 2;
    }
    const Network network = instance->make();
    const long before_kb = start_peak_measurement();
    const SolverRun run = solver->solve(network);
    const long peak_kb = status_kb("VmHWM");
    if (before_kb < 0 || peak_kb < 0) {
        std::fprintf(stderr, "maxflow_peak: /proc/self/status gives no VmRSS or VmHWM\n");
        return 1;
    }
    std::printf("flow %lld solver_peak_kb %ld\n", run.flow, peak_kb - before_kb);
    return 0;
}
