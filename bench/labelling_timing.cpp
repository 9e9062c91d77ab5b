// The C++ side of the Python labelling benchmark (bench/python_labelling.py):
// data costs read from a raw int64 file, expansion moves run to the end as
// flowcut.expansion runs them. Prints the best wall-clock seconds of the
// runs, the energy reached and the cycles run.
//
// Usage: maxflow_labelling_timing <costs.bin> <side> <labels> <potts|linear> <weight> <truncation> <threads> <runs>
//   costs.bin: side x side x labels int64 data costs, label fastest; the
//   grid is 4-connected, every pair of weight <weight>; <truncation> is
//   read for linear only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "maxflow/labelling.h"

int main(int argc, char** argv)
{
    if (argc != 9) {
        std::fprintf(stderr, "usage: %s <costs.bin> <side> <labels> <potts|linear> <weight> <truncation> <threads> <runs>\n",
                     argv[0]);
        return 2;
    }
    const int side = std::atoi(argv[2]), labels = std::atoi(argv[3]);
    const long long weight = std::atoll(argv[5]), truncation = std::atoll(argv[6]);
    const int threads = std::atoi(argv[7]), runs = std::atoi(argv[8]);
    std::vector<long long> costs(static_cast<std::size_t>(side) * side * labels);
    std::ifstream in(argv[1], std::ios::binary);
    in.read(reinterpret_cast<char*>(costs.data()), static_cast<std::streamsize>(costs.size() * sizeof(long long)));
    if (!in) {
        std::fprintf(stderr, "cannot read %zu int64 values from %s\n", costs.size(), argv[1]);
        return 1;
    }

    maxflow::labelling::Problem<long long> problem;
    problem.labels = labels;
    problem.data = maxflow::labelling::DataCosts<long long>::array(costs.data(), costs.size());
    problem.pairwise = std::strcmp(argv[4], "potts") == 0 ? maxflow::labelling::Pairwise<long long>::potts()
                                                          : maxflow::labelling::Pairwise<long long>::linear(truncation);
    problem.shape = {side, side};
    problem.neighbours = maxflow::labelling::neighbourhood<long long>(2, 4, weight);
    maxflow::labelling::Options<long long> options;
    options.threads = threads;
    const std::string reason = problem.expansion_problem();
    if (!reason.empty()) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }

    double best = 1e30;
    maxflow::labelling::Result<long long> result;
    for (int run = 0; run < runs; run++) {
        const auto start = std::chrono::steady_clock::now();
        result = maxflow::labelling::expansion(problem, options);
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("seconds %.6f energy %lld cycles %d\n", best, result.energy.total, result.cycles);
    return 0;
}
