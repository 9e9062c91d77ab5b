// One solver on one instance, once, in a process of its own, so that the
// process's peak resident memory belongs to that pair alone.
// Usage: maxflow_peak INSTANCE SOLVER|none
// With "none" only the instance is generated: the baseline to subtract.
#include <cstdio>
#include <cstring>

#include "instances.h"
#include "solvers.h"

int main(int argc, char** argv)
{
    const Instance* instance = argc == 3 ? find_instance(argv[1]) : nullptr;
    if (!instance) {
        std::fprintf(stderr, "usage: maxflow_peak INSTANCE SOLVER|none\n");
        return 2;
    }
    const Network network = instance->make();
    if (std::strcmp(argv[2], "none") == 0) return 0;
    for (const Solver& solver : all_solvers())
        if (std::strcmp(argv[2], solver.name) == 0) {
            const SolverRun run = solver.solve(network);
            std::printf("%s %s flow %lld build %.6f solve %.6f\n", instance->name.c_str(), solver.name,
                        run.flow, run.build_seconds, run.solve_seconds);
            return 0;
        }
    std::fprintf(stderr, "maxflow_peak: unknown solver '%s'\n", argv[2]);
    return 2;
}
