// The grid solver on threads against one thread: a 256 x 256 x 256
// segmentation volume, 6-connected, and a 2048 x 2048 segmentation image,
// 4-connected. Each solve is a fresh GridGraph of the same description;
// the thread counts take turns, round after round, so that a slow spell of
// the machine falls on all of them, and the median of the rounds counts.
// Prints a Markdown table; exits 1 when a thread count finds another flow.
#include <algorithm>
#include <cstdio>
#include <vector>

#include "generators.h"
#include "grid_description.h"
#include "maxflow/grid_graph.h"
#include "stopwatch.h"

namespace {

struct Instance {
    const char* name;
    Network network;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main()
{
    const unsigned seed = 20261215;  // the benchmark instances' seed
    const int rounds = 5;
    const int thread_counts[] = {1, 2, 4};
    const Instance instances[] = {
        {"3-D 256^3, 6-connected", segmentation_volume(256, seed)},
        {"2-D 2048^2, 4-connected", segmentation_grid_2d(2048, 2048, 4, seed)},
    };

    std::printf("## Grid solver on threads\n\n");
    std::printf("Fresh solves of one segmentation instance each (the grid families' generators); median of %d "
                "rounds, the thread counts taking turns. Threads cut the grid into four slabs each along its first "
                "axis and merge them pairwise; speed-up = one thread's time / this one's.\n\n",
                rounds);
    std::printf("| Instance | Threads | Solve s | Speed-up | Flow |\n");
    std::printf("|---|---|---|---|---|\n");
    for (const Instance& instance : instances) {
        const maxflow::GridDescription<int, int> grid = grid_description_of(instance.network);

        std::vector<std::vector<double>> seconds(std::size(thread_counts));
        std::vector<long long> flows(std::size(thread_counts));
        for (int round = 0; round < rounds; round++)
            for (std::size_t t = 0; t < std::size(thread_counts); t++) {
                maxflow::GridGraph<int, int, long long> solver(grid);
                solver.set_threads(thread_counts[t]);
                const Stopwatch solve;
                const long long flow = solver.maxflow();
                seconds[t].push_back(solve.seconds());
                if (round > 0 && flow != flows[t]) return 1;
                flows[t] = flow;
            }
        const double serial = median(seconds[0]);
        for (std::size_t t = 0; t < std::size(thread_counts); t++) {
            if (flows[t] != flows[0]) {
                std::fprintf(stderr, "%s: %d threads find flow %lld, one thread %lld\n", instance.name,
                             thread_counts[t], flows[t], flows[0]);
                return 1;
            }
            const double time = median(seconds[t]);
            std::printf("| %s | %d | %.3f | %.2f | %lld |\n", instance.name, thread_counts[t], time, serial / time,
                        flows[t]);
        }
    }
    return 0;
}
