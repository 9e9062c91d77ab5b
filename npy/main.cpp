// maxflow_grid: the maximum flow and a minimum cut of a 2-D or 3-D grid
// network whose capacities come as NumPy .npy files.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "grid_files.h"
#include "maxflow/grid_graph.h"
#include "npy_array.h"
#include "whole_file.h"

namespace {

const int max_threads = GridGraph<int, int, long long>::max_threads;

const char* const usage = "usage: maxflow_grid --shape [D,]H,W --source S.npy --sink T.npy --weights "
                          "W0.npy[,W1.npy...]\n"
                          "                    [--neighbourhood 4|8|6|18|26] [--segments OUT.npy] "
                          "[--threads N] [--stats]\n"
                          "Cuts the grid network of the arrays and prints its maximum flow as 'flow "
                          "F'.\n"
                          "  --shape          the grid's extents, 2 (height, width) or 3 (depth, "
                          "height, width)\n"
                          "  --source, --sink per cell, the capacity from the source and to the sink "
                          "(the grid's shape)\n"
                          "  --weights        per cell, the weight of the pair (p, p + offset), both "
                          "directions: one\n"
                          "                   file per offset of the neighbourhood in the grid "
                          "builder's order, or one\n"
                          "                   file of the grid's shape (every offset), or of "
                          "(offsets,) + the shape\n"
                          "  --neighbourhood  4 or 8 in 2-D (default 4), 6, 18 or 26 in 3-D (default "
                          "6)\n"
                          "  --segments       writes a bool array of the grid's shape: true on the "
                          "sink side\n"
                          "  --threads        cuts slabs of the grid on N threads, then merges them "
                          "(1 to 256, default 1)\n"
                          "  --stats          prints the peak memory of the process\n"
                          "Integer arrays are cut exactly; float32 arrays in float, other floats in "
                          "double.\n";

struct Options {
    GridFiles grid;
    std::string segments;
    bool stats = false;
};

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
    if (!text.empty() && text.back() == ',') parts.push_back("");
    return parts;
}

bool parse_int(const std::string& text, int& value)
{
    if (text.empty() || text.size() > 10) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    if (v > 2147483647) return false;
    value = static_cast<int>(v);
    return true;
}

// Fills `options`; returns the reason it cannot, or "" (and "help" for -h).
std::string parse_options(int argc, char** argv, Options& options)
{
    // The options that take a value, each reading it into `options` and
    // returning why it cannot, or "".
    const std::map<std::string, std::function<std::string(const std::string&)>> with_value = {
        {"--shape",
         [&](const std::string& value) {
             options.grid.shape.clear();
             for (const std::string& part : split(value)) {
                 int extent = 0;
                 if (!parse_int(part, extent) || extent < 1)
                     return "--shape takes 2 or 3 positive extents separated by commas, not '" + value + "'";
                 options.grid.shape.push_back(extent);
             }
             if (options.grid.shape.size() != 2 && options.grid.shape.size() != 3)
                 return "--shape takes 2 or 3 extents, not " + std::to_string(options.grid.shape.size());
             return std::string();
         }},
        {"--source", [&](const std::string& value) { return options.grid.source = value, std::string(); }},
        {"--sink", [&](const std::string& value) { return options.grid.sink = value, std::string(); }},
        {"--weights",
         [&](const std::string& value) {
             options.grid.weights = split(value);
             for (const std::string& w : options.grid.weights)
                 if (w.empty()) return "--weights has an empty file name in '" + value + "'";
             return std::string();
         }},
        {"--neighbourhood",
         [&](const std::string& value) {
             return parse_int(value, options.grid.connectivity)
                        ? std::string()
                        : "--neighbourhood takes 4, 8, 6, 18 or 26, not '" + value + "'";
         }},
        {"--segments", [&](const std::string& value) { return options.segments = value, std::string(); }},
        {"--threads",
         [&](const std::string& value) {
             int threads = 0;
             if (!parse_int(value, threads) || threads < 1 || threads > max_threads)
                 return "--threads takes a number from 1 to " + std::to_string(max_threads) + ", not '" + value + "'";
             options.grid.threads = threads;
             return std::string();
         }},
    };
    for (int k = 1; k < argc; k++) {
        const std::string option = argv[k];
        if (option == "-h" || option == "--help") return "help";
        if (option == "--stats") {
            options.stats = true;
            continue;
        }
        const auto read = with_value.find(option);
        if (read == with_value.end()) return "unknown option " + option;
        if (k + 1 >= argc) return "option " + option + " needs a value";
        const std::string reason = read->second(argv[++k]);
        if (!reason.empty()) return reason;
    }
    if (options.grid.shape.empty()) return "--shape is missing";
    if (options.grid.source.empty() || options.grid.sink.empty()) return "--source and --sink are needed";
    if (options.grid.weights.empty()) return "--weights is missing";
    if (options.grid.connectivity == 0) options.grid.connectivity = options.grid.shape.size() == 2 ? 4 : 6;
    return std::string();
}

// The process's peak resident memory in bytes, or -1.
long long peak_memory()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}

int run(const Options& options)
{
    // The cut's file is created (as a temporary beside it) before the
    // work, so a missing folder shows at once, and it must not replace an input.
    WholeFiles outputs;
    if (!options.segments.empty()) {
        std::vector<std::string> inputs{options.grid.source, options.grid.sink};
        inputs.insert(inputs.end(), options.grid.weights.begin(), options.grid.weights.end());
        for (const std::string& input : inputs)
            if (same_destination(options.segments, input)) {
                std::fprintf(stderr, "maxflow_grid: %s: the segments would overwrite an input\n",
                             options.segments.c_str());
                return 1;
            }
        if (!outputs.add(options.segments)) {
            std::fprintf(stderr, "maxflow_grid: %s: cannot create the file: %s\n", options.segments.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    GridCut cut;
    try {
        cut = cut_grid_files(options.grid, !options.segments.empty());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "maxflow_grid: out of memory\n");
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "maxflow_grid: %s\n", error.what());
        return 1;
    }
    if (!options.segments.empty()) {
        const std::vector<long long> shape(options.grid.shape.begin(), options.grid.shape.end());
        if (!outputs.write(0, npy_bool_file(shape, cut.sink_side)) || !outputs.publish()) {
            std::fprintf(stderr, "maxflow_grid: %s: cannot write the file: %s\n", options.segments.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    std::printf("flow %s\n", cut.flow.c_str());
    if (options.stats)
        std::printf("peak memory %.1f MB, %s capacities\n", static_cast<double>(peak_memory()) / (1024.0 * 1024.0),
                    cut.value_type.c_str());
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "maxflow_grid: cannot write to standard output\n");
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    const std::string problem = parse_options(argc, argv, options);
    if (problem == "help") {
        std::fputs(usage, stdout);
        return 0;
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "maxflow_grid: %s\n%s", problem.c_str(), usage);
        return 2;
    }
    return run(options);
}
