// maxflow_solve: solves a DIMACS max-flow instance with the library and
// reports the flow value and the build and solve times.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "dimacs_reader.h"
#include "dimacs_solver.h"

namespace {

const char* const usage =
    "usage: maxflow_solve [--type int|short|float|double] [--source-side FILE] INSTANCE\n"
    "Solves the DIMACS max-flow problem in INSTANCE and prints the flow value and\n"
    "the build and solve times. --type chooses the capacity type (default int);\n"
    "--source-side writes the ids of the nodes on the source side of a minimum cut.\n";

struct Options {
    CapacityType type = CapacityType::Int;
    const char* instance = nullptr;
    const char* source_side_file = nullptr;
};

bool parse_type(const char* name, CapacityType& type)
{
    for (CapacityType t : {CapacityType::Int, CapacityType::Short, CapacityType::Float, CapacityType::Double})
        if (std::strcmp(name, capacity_type_name(t)) == 0) {
            type = t;
            return true;
        }
    return false;
}

bool parse_options(int argc, char** argv, Options& options)
{
    for (int k = 1; k < argc; k++) {
        const bool has_value = k + 1 < argc;
        if (std::strcmp(argv[k], "--type") == 0 && has_value) {
            if (!parse_type(argv[++k], options.type)) return false;
        } else if (std::strcmp(argv[k], "--source-side") == 0 && has_value) {
            options.source_side_file = argv[++k];
        } else if (argv[k][0] == '-' || options.instance) {
            return false;
        } else {
            options.instance = argv[k];
        }
    }
    return options.instance != nullptr;
}

void report_library_error(const char* message)
{
    std::fprintf(stderr, "maxflow_solve: %s\n", message);
}

bool load(const Options& options, DimacsNetwork& network)
{
    std::ifstream in(options.instance);
    if (!in) {
        std::fprintf(stderr, "maxflow_solve: %s: cannot open the file\n", options.instance);
        return false;
    }
    DimacsError error;
    if (!read_dimacs(in, options.type, network, error)) {
        std::fprintf(stderr, "maxflow_solve: %s:%d: %s\n", options.instance, error.line, error.message.c_str());
        return false;
    }
    return true;
}

void report(const DimacsSolution& solution, CapacityType type)
{
    const char* flow_format = type == CapacityType::Double  ? "flow: %.17g\n"
                              : type == CapacityType::Float ? "flow: %.9g\n"
                                                            : "flow: %.0f\n";
    std::printf(flow_format, solution.flow);
    std::printf("build time: %.6f s\n", solution.build_seconds);
    std::printf("solve time: %.6f s\n", solution.solve_seconds);
}

bool write_source_side(const char* file, const DimacsSolution& solution)
{
    std::FILE* out = std::fopen(file, "w");
    bool written = out != nullptr;
    for (std::size_t k = 0; written && k < solution.source_side.size(); k++)
        written = std::fprintf(out, "%d\n", solution.source_side[k]) > 0;
    if (out && std::fclose(out) != 0) written = false;
    if (!written) std::fprintf(stderr, "maxflow_solve: %s: cannot write the file\n", file);
    return written;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fputs(usage, stderr);
        return 2;
    }
    DimacsNetwork network;
    if (!load(options, network)) return 1;
    const DimacsSolution solution =
        solve_dimacs(network, options.type, options.source_side_file != nullptr, report_library_error);
    report(solution, options.type);
    if (options.source_side_file && !write_source_side(options.source_side_file, solution)) return 1;
    return 0;
}
