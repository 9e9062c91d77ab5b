// The labelling engine on a 512 x 512 grid with 16 labels: a noisy image of
// 16 grey levels in wavy blocks, Potts and truncated linear smoothness.
// Prints, as a Markdown table: the time of the first expansion cycle (and
// the process's CPU time in it, which shows how much ran in parallel on a
// busy machine) and of the whole run with 1 and 2 threads, the cycles run,
// the peak memory the run added, and the energy reached against iterated
// conditional modes (ICM) from the same start (each cell's cheapest label).
// Times are the least of `repeats` runs, which on a shared machine is the
// one least disturbed.
// A second table: many labels on a small grid (16 x 16 cells, each cheap
// at a few of 10^4 labels, Potts), where a cycle of swap moves takes 5 x
// 10^7 label pairs, most held by no cell: the swap run with 1 and 4
// threads, and the checks of V (swap_problem, expansion_problem) for Potts
// at 10^4 labels and for a metric table of 400 labels, walked in L^3 steps.
// Usage: maxflow_labelling_bench [size [repeats [many_labels]]]   (default 512 3 10000)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "maxflow/labelling.h"
#include "memory_use.h"

namespace {

const int labels = 16;

struct Instance {
    const char* name;
    maxflow::labelling::Pairwise<long long> pairwise;
    long long weight;
};

// Data costs of a noisy observation of a 16-level image, truncated.
std::vector<long long> noisy_levels(int size)
{
    std::mt19937 random(2026);
    std::normal_distribution<double> noise(0.0, 24.0);
    std::vector<long long> costs(static_cast<std::size_t>(size) * size * labels);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            const int bx = static_cast<int>((x + 24 * std::sin(y / 31.0)) * 4 / size + 4) % 4;
            const int by = static_cast<int>((y + 24 * std::cos(x / 27.0)) * 4 / size + 4) % 4;
            const double observed = (by * 4 + bx) * 16 + 8 + noise(random);
            for (int l = 0; l < labels; l++)
                costs[(static_cast<std::size_t>(y) * size + x) * labels + l] =
                    std::min(48LL, std::llround(std::fabs(observed - (l * 16 + 8))));
        }
    return costs;
}

// The cost of cell p at label l with its 4-neighbours' labels in f: the
// terms of the energy that involve p.
long long local_cost(const maxflow::labelling::Problem<long long>& problem, const std::vector<int>& f, int size, int p,
                     int l)
{
    const int x = p % size, y = p / size;
    const long long w = problem.neighbours[0].weight.value;
    long long cost = problem.data.dense[static_cast<std::size_t>(p) * labels + l];
    if (x > 0) cost += w * problem.pairwise(l, f[p - 1], labels);
    if (x + 1 < size) cost += w * problem.pairwise(l, f[p + 1], labels);
    if (y > 0) cost += w * problem.pairwise(l, f[p - size], labels);
    if (y + 1 < size) cost += w * problem.pairwise(l, f[p + size], labels);
    return cost;
}

// The energy of f from its terms, independently of the engine's own sum:
// each pair is counted from both its cells, hence the halving.
long long grid_energy(const maxflow::labelling::Problem<long long>& problem, const std::vector<int>& f, int size)
{
    long long data = 0, both = 0;
    for (int p = 0; p < size * size; p++) {
        const long long d = problem.data.dense[static_cast<std::size_t>(p) * labels + f[p]];
        data += d;
        both += local_cost(problem, f, size, p, f[p]) - d;
    }
    return data + both / 2;
}

// Sweeps in raster order giving each cell its best label with its
// neighbours fixed, until a sweep changes nothing.
std::vector<int> icm(const maxflow::labelling::Problem<long long>& problem, std::vector<int> f, int size)
{
    for (bool changed = true; changed;) {
        changed = false;
        for (int p = 0; p < size * size; p++) {
            int best = f[p];
            long long best_cost = local_cost(problem, f, size, p, best);
            for (int l = 0; l < labels; l++) {
                const long long cost = local_cost(problem, f, size, p, l);
                if (cost < best_cost) {
                    best = l;
                    best_cost = cost;
                }
            }
            changed = changed || best != f[p];
            f[p] = best;
        }
    }
    return f;
}

struct Run {
    double first_cycle_s, first_cycle_cpu_s, total_s;
    int cycles;
    long long energy;
    long peak_kb;
};

// One run of expansion moves; stops the program when its energy is not the
// one recomputed from its labels.
Run expand(const maxflow::labelling::Problem<long long>& problem, int size, int threads)
{
    typedef std::chrono::steady_clock clock;
    maxflow::labelling::Options<long long> options;
    options.threads = threads;
    const clock::time_point start = clock::now();
    const std::clock_t cpu_start = std::clock();
    double first = 0, first_cpu = 0;
    options.progress = [&](const maxflow::labelling::Cycle<long long>& c) {
        if (c.cycle != 1) return;
        first = std::chrono::duration<double>(clock::now() - start).count();
        first_cpu = static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC;
    };
    const long base_kb = start_peak_measurement();
    const maxflow::labelling::Result<long long> result = maxflow::labelling::expansion(problem, options);
    const double total = std::chrono::duration<double>(clock::now() - start).count();
    if (result.energy.total != grid_energy(problem, result.labels, size)) {
        std::fprintf(stderr, "the engine reports energy %lld for labels of energy %lld\n", result.energy.total,
                     grid_energy(problem, result.labels, size));
        std::exit(1);
    }
    return Run{first, first_cpu, total, result.cycles, result.energy.total, status_kb("VmHWM") - base_kb};
}

// Seconds `work` takes, the least of `repeats` runs.
template <typename Work> double least_seconds(int repeats, Work work)
{
    typedef std::chrono::steady_clock clock;
    double least = 0;
    for (int r = 0; r < repeats; r++) {
        const clock::time_point start = clock::now();
        work();
        const double s = std::chrono::duration<double>(clock::now() - start).count();
        least = r == 0 ? s : std::min(least, s);
    }
    return least;
}

// The many-labels table (see the top of the file).
void many_labels(int L, int repeats)
{
    const int side = 16, cells = side * side;
    std::mt19937 random(2027);
    std::uniform_int_distribution<int> any_label(0, L - 1), cheap(0, 9);
    std::vector<long long> costs(static_cast<std::size_t>(cells) * L, 40);
    for (int p = 0; p < cells; p++)
        for (int k = 0; k < 3; k++) costs[static_cast<std::size_t>(p) * L + any_label(random)] = cheap(random);
    maxflow::labelling::Problem<long long> problem;
    problem.labels = L;
    problem.data = maxflow::labelling::DataCosts<long long>::array(costs.data(), costs.size());
    problem.shape = {side, side};
    problem.neighbours = maxflow::labelling::neighbourhood<long long>(2, 4, 6);
    std::printf("\n## Many labels: %d x %d grid, %d labels, Potts, swap moves\n\n", side, side, L);
    std::printf("| run | threads | time (s) | cycles | peak added (MB) | energy |\n|---|---|---|---|---|---|\n");
    for (int threads : {1, 4}) {
        maxflow::labelling::Options<long long> options;
        options.threads = threads;
        maxflow::labelling::Result<long long> result;
        const long base_kb = start_peak_measurement();
        const double s = least_seconds(repeats, [&] { result = maxflow::labelling::swap(problem, options); });
        std::printf("| swap | %d | %.3f | %d | %.1f | %lld |\n", threads, s, result.cycles,
                    (status_kb("VmHWM") - base_kb) / 1024.0, result.energy.total);
    }
    std::string reason;
    const double potts_s = least_seconds(repeats, [&] { reason = problem.swap_problem() + problem.expansion_problem(); });
    std::printf("| check of V, Potts | 1 | %.6f | | | |\n", potts_s);
    const int table_labels = 400;
    std::vector<long long> table(static_cast<std::size_t>(table_labels) * table_labels);
    for (int a = 0; a < table_labels; a++)
        for (int b = 0; b < table_labels; b++) table[static_cast<std::size_t>(a) * table_labels + b] = std::abs(a - b);
    const std::vector<long long> table_costs(static_cast<std::size_t>(cells) * table_labels, 1);
    problem.labels = table_labels;
    problem.data = maxflow::labelling::DataCosts<long long>::array(table_costs.data(), table_costs.size());
    problem.pairwise = maxflow::labelling::Pairwise<long long>::of_table(table.data(), table.size());
    const double table_s =
        least_seconds(repeats, [&] { reason += problem.swap_problem() + problem.expansion_problem(); });
    std::printf("| check of V, table of %d labels | 1 | %.3f | | | |\n", table_labels, table_s);
    if (!reason.empty()) {
        std::fprintf(stderr, "a metric was refused: %s\n", reason.c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const int size = argc > 1 ? std::atoi(argv[1]) : 512;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    const int labels_of_many = argc > 3 ? std::atoi(argv[3]) : 10000;
    const std::vector<long long> costs = noisy_levels(size);
    const Instance instances[] = {
        {"Potts", maxflow::labelling::Pairwise<long long>::potts(), 24},
        {"truncated linear (T = 4)", maxflow::labelling::Pairwise<long long>::linear(4), 8},
    };
    std::printf("## Labelling engine: %d x %d grid, %d labels, 4-neighbours, expansion moves\n\n", size, size, labels);
    std::printf(
        "| V | threads | first cycle (s) | its CPU time (s) | whole run (s) | cycles | peak added (MB) | energy "
        "| ICM energy |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (const Instance& instance : instances) {
        maxflow::labelling::Problem<long long> problem;
        problem.labels = labels;
        problem.data = maxflow::labelling::DataCosts<long long>::array(costs.data(), costs.size());
        problem.pairwise = instance.pairwise;
        problem.shape = {size, size};
        problem.neighbours = maxflow::labelling::neighbourhood<long long>(2, 4, instance.weight);
        std::vector<int> cheapest(static_cast<std::size_t>(size) * size);
        for (std::size_t p = 0; p < cheapest.size(); p++) {
            int best = 0;
            for (int l = 1; l < labels; l++)
                if (costs[p * labels + l] < costs[p * labels + best]) best = l;
            cheapest[p] = best;
        }
        const long long icm_energy = grid_energy(problem, icm(problem, cheapest, size), size);
        for (int threads : {1, 2}) {
            Run run = expand(problem, size, threads);
            for (int r = 1; r < repeats; r++) {
                const Run again = expand(problem, size, threads);
                run.first_cycle_s = std::min(run.first_cycle_s, again.first_cycle_s);
                run.first_cycle_cpu_s = std::min(run.first_cycle_cpu_s, again.first_cycle_cpu_s);
                run.total_s = std::min(run.total_s, again.total_s);
            }
            std::printf("| %s | %d | %.3f | %.3f | %.3f | %d | %.1f | %lld | %lld |\n", instance.name, threads,
                        run.first_cycle_s, run.first_cycle_cpu_s, run.total_s, run.cycles, run.peak_kb / 1024.0,
                        run.energy, icm_energy);
        }
    }
    many_labels(labels_of_many, repeats);
}
