// The C++ side of the Python binding's benchmark (bench/python_grid.py): a
// 4-connected grid read from raw int32 files, built by the grid builder into
// the Graph that flowcut uses for int32, solved, and its segments read back,
// as flowcut's grid calls do. Prints the best wall-clock seconds of build,
// solve and segments over the runs, and the flow.
//
// Usage: maxflow_grid_timing <folder> <height> <width> <runs>
//   <folder> holds source.bin, sink.bin, right.bin and down.bin: one int32 per
//   cell in row-major order; right and down weigh the pairs (y, x)-(y, x+1)
//   and (y, x)-(y+1, x), stored at (y, x).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "maxflow/grid.h"

namespace {

typedef Graph<int, int, long long> GraphType;

std::vector<int> read_cells(const std::string& path, std::size_t cells)
{
    std::vector<int> values(cells);
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(values.data()), static_cast<std::streamsize>(cells * sizeof(int)));
    if (!in) {
        std::fprintf(stderr, "cannot read %zu int32 values from %s\n", cells, path.c_str());
        std::exit(1);
    }
    return values;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <folder> <height> <width> <runs>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int height = std::atoi(argv[2]), width = std::atoi(argv[3]), runs = std::atoi(argv[4]);
    const std::size_t cells = static_cast<std::size_t>(height) * static_cast<std::size_t>(width);
    const std::vector<int> source = read_cells(folder + "/source.bin", cells);
    const std::vector<int> sink = read_cells(folder + "/sink.bin", cells);
    const std::vector<int> right = read_cells(folder + "/right.bin", cells);
    const std::vector<int> down = read_cells(folder + "/down.bin", cells);

    maxflow::GridDescription<int, int> grid;
    grid.shape = {height, width};
    grid.source_caps = maxflow::GridField<int>::array(source);
    grid.sink_caps = maxflow::GridField<int>::array(sink);
    grid.neighbours.push_back({{0, 1}, maxflow::GridField<int>::array(right), {}});
    grid.neighbours.push_back({{1, 0}, maxflow::GridField<int>::array(down), {}});

    double best_build = 1e30, best_solve = 1e30, best_segments = 1e30;
    long long flow = 0;
    for (int run = 0; run < runs; run++) {
        auto start = std::chrono::steady_clock::now();
        GraphType graph(0, 0);
        maxflow::build_grid(graph, grid);
        best_build = std::min(best_build, seconds_since(start));
        start = std::chrono::steady_clock::now();
        flow = graph.maxflow();
        best_solve = std::min(best_solve, seconds_since(start));
        start = std::chrono::steady_clock::now();
        const std::vector<GraphType::termtype> segments = maxflow::grid_segments(graph);
        best_segments = std::min(best_segments, seconds_since(start));
        if (segments.size() != cells) return 1;
    }
    std::printf("build %.6f solve %.6f segments %.6f flow %lld\n", best_build, best_solve, best_segments, flow);
    return 0;
}
