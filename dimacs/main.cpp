// maxflow_solve: solves a DIMACS max-flow instance with the library and
// reports the flow value and the build and solve times.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "dimacs_reader.h"
#include "dimacs_solver.h"
#include "whole_file.h"

namespace {

// Goes to stderr with exit status 2 whenever parse_options refuses the command line. The type
// names in it have to match what capacity_type_name returns, since parse_type compares against
// those strings.
const char* const usage =
    "usage: maxflow_solve [--type TYPE] [--source-side FILE] INSTANCE\n"
    "Solves the DIMACS max-flow problem in INSTANCE and prints the flow value and\n"
    "the build and solve times. --type chooses the value types: int, short (short\n"
    "arc capacities), int64, float or double, or int/int64 and float/double (the\n"
    "capacities in the first type, the flow summed in the second). The default is\n"
    "the first of int, int/int64 and int64 that holds the instance exactly.\n"
    "--source-side writes the ids of the nodes on the source side of a minimum cut.\n";

// Both pointers refer to argv strings and own nothing.
struct Options {
    std::optional<CapacityType> type;  // none: chosen from the instance
    const char* instance = nullptr;
    const char* source_side_file = nullptr;
};

// Compares the name with capacity_type_name of each listed type, so parsing and error messages
// share one spelling. A new CapacityType can't be chosen on the command line until it joins this
// list. An unknown name leaves `type` untouched.
bool parse_type(const char* name, std::optional<CapacityType>& type)
{
    for (CapacityType t : {CapacityType::Int, CapacityType::Short, CapacityType::Float, CapacityType::Double,
                           CapacityType::IntWithFlow64, CapacityType::Int64, CapacityType::FloatWithDouble})
        if (std::strcmp(name, capacity_type_name(t)) == 0) {
            type = t;
            return true;
        }
    return false;
}

bool parse_options(int argc, char** argv, Options& options)
{
    for (int k = 1; k < argc; k++) {
        // An option in last place has no value, so it matches neither option branch and is refused
        // by the leading '-' test below.
        const bool has_value = k + 1 < argc;
        if (std::strcmp(argv[k], "--type") == 0 && has_value) {
            // The increment consumes the value, so the loop doesn't see it again: in "--type int64
            // net.max", k moves from 1 to 2 here and net.max at 3 becomes the instance. A repeated
            // option overrides the earlier one.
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

// The instance being solved, for the library's fatal errors, which come
// through a plain function pointer.
const char* current_instance = "";

void report_library_error(const char* message)
{
    std::fprintf(stderr, "maxflow_solve: %s: %s\n", current_instance, message);
}

void report_out_of_memory(const char* instance)
{
    std::fprintf(stderr, "maxflow_solve: %s: out of memory\n", instance);
}

// Reads the instance for the chosen type, or chooses the type from it.
bool load(const Options& options, DimacsNetwork& network, CapacityType& type)
{
    // On common platforms a directory can be opened as a stream and fails only when read, which
    // would give a misleading parse error. A failing stat is passed over, as the open below
    // reports it.
    struct stat info;
    if (stat(options.instance, &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fprintf(stderr, "maxflow_solve: %s: is a directory\n", options.instance);
        return false;
    }
    std::ifstream in(options.instance);
    if (!in) {
        std::fprintf(stderr, "maxflow_solve: %s: cannot open the file\n", options.instance);
        return false;
    }
    DimacsError error;
    // read_dimacs needs the type beforehand to check capacities against it; without one,
    // read_dimacs_choosing_type fills it in.
    if (options.type) type = *options.type;
    const bool read = options.type ? read_dimacs(in, type, network, error)
                                   : read_dimacs_choosing_type(in, type, network, error);
    if (!read) {
        std::fprintf(stderr, "maxflow_solve: %s:%lld: %s\n", options.instance, error.line, error.message.c_str());
        return false;
    }
    return true;
}

// The flow in full: every digit of an integer, and as many significant
// digits as the flow's floating type needs to be read back exactly.
void report(const DimacsSolution& solution, CapacityType type)
{
    // FloatWithDouble prints like Double because its flow is summed in double. A float flow of 0.1
    // prints as 0.100000001. Integer types print whole_flow, as the double field would turn
    // 9007199254740993 into 9007199254740992.
    if (type == CapacityType::Float) std::printf("flow: %.9g\n", solution.flow);
    else if (type == CapacityType::Double || type == CapacityType::FloatWithDouble)
        std::printf("flow: %.17g\n", solution.flow);
    else std::printf("flow: %lld\n", solution.whole_flow);
    std::printf("build time: %.6f s\n", solution.build_seconds);
    std::printf("solve time: %.6f s\n", solution.solve_seconds);
}

// Always false: the run's answer once the file is given up.
bool cannot_write(const char* file)
{
    std::fprintf(stderr, "maxflow_solve: %s: cannot write the file\n", file);
    return false;
}

// Whole or not at all: a failed write keeps an older file, and a link is
// replaced, not followed.
bool write_source_side(const char* file, WholeFiles& output, const DimacsSolution& solution)
{
    std::string text;
    for (int id : solution.source_side) text += std::to_string(id) + "\n";
    return (output.write(0, std::vector<unsigned char>(text.begin(), text.end())) && output.publish()) ||
           cannot_write(file);
}

int run(const Options& options)
{
    if (options.source_side_file && same_file(options.source_side_file, options.instance)) {
        std::fprintf(stderr, "maxflow_solve: %s: the source side would overwrite the instance\n", options.instance);
        return 1;
    }
    // The source side's file is made (as a temporary beside it) before the
    // work, so that a path that cannot take it stops the run at once.
    WholeFiles output;
    if (options.source_side_file && !output.add(options.source_side_file)) {
        cannot_write(options.source_side_file);
        return 1;
    }
    DimacsNetwork network;
    CapacityType type = CapacityType::Int;
    if (!load(options, network, type)) return 1;
    const DimacsSolution solution =
        solve_dimacs(network, type, options.source_side_file != nullptr, report_library_error);
    if (!solution.finite) {
        std::fprintf(stderr, "maxflow_solve: %s: sums of the capacities round to infinity in type %s\n",
                     options.instance, capacity_type_name(type));
        return 1;
    }
    report(solution, type);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "maxflow_solve: cannot write the standard output\n");
        return 1;
    }
    if (options.source_side_file && !write_source_side(options.source_side_file, output, solution)) return 1;
    return 0;
}

}  // namespace

// Exit status is 0 on success, 1 when loading, solving or writing fails, and 2 for a bad command
// line.
int main(int argc, char** argv)
{
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fputs(usage, stderr);
        return 2;
    }
    // Set before run, since report_library_error has no other way to learn the file name.
    current_instance = options.instance;
    try {
        return run(options);
    } catch (const std::bad_alloc&) {
        // Unwinding has already released the network and solution held by run when this message is
        // printed.
        report_out_of_memory(options.instance);
        return 1;
    }
}
