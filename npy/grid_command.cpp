/*
 * Parses the command line into a GridCommand, cuts the grid in a single process, and writes the
 * segments and prints the flow. Failures travel as strings, where an empty one means success, and
 * become a line on stderr and a nonzero status only at the end of the chain. Parsing comes first,
 * then the output file is created, the cut runs, the segments are written and the flow is printed
 * last. The segment functions share one WholeFiles object, so creating must precede writing on the
 * same object. The MPI program calls the same steps but supplies the segments slab by slab.
 */
#include "grid_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <sstream>

#include "maxflow/grid_geometry.h"
#include "maxflow/grid_graph.h"

namespace {

const int max_threads = maxflow::GridGraph<int, int, long long>::max_threads;

// Empty parts are kept so that callers can refuse them: "a,,b" gives "a", "" and "b". An empty
// text gives no parts at all.
std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');) parts.push_back(part);
    // getline yields nothing after a final comma, so "a," would pass as just "a" without this
    // extra empty part.
    if (!text.empty() && text.back() == ',') parts.push_back("");
    return parts;
}

// Accepts plain digits only, with no sign, space or suffix, and leaves `value` untouched on
// failure.
bool parse_int(const std::string& text, int& value)
{
    // Ten digits at most keep the sum below far inside long long, so it cannot overflow before the
    // range check.
    if (text.empty() || text.size() > 10) return false;
    long long v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    // Ten digits can still pass the int range: 2147483647 is taken, 2147483648 refused.
    if (v > 2147483647) return false;
    value = static_cast<int>(v);
    return true;
}

} // namespace

// The limits and defaults here are plain text, while the parser takes them from the maxflow
// headers, so a change there must be repeated here by hand.
const char* const grid_usage = "usage: maxflow_grid --shape [D,]H,W --source S.npy --sink T.npy --weights "
                          "W0.npy[,W1.npy...]\n"
                          "                    [--neighbourhood 4|8|6|18|26 | --structure S.npy] "
                          "[--segments OUT.npy]\n"
                          "                    [--threads N] [--stats]\n"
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
                          "  --structure      the neighbourhood as an array of the grid's rank, odd "
                          "extents (at most 3\n"
                          "                   along the first axis), centred on the cell: each 1, or "
                          "its opposite, names\n"
                          "                   the pair (p, p + offset); the offsets in row-major order "
                          "after the centre\n"
                          "  --segments       writes a bool array of the grid's shape: true on the "
                          "sink side\n"
                          "  --threads        cuts slabs of the grid on N threads, then merges them "
                          "(1 to 256, default 1)\n"
                          "  --stats          prints the peak memory of the process; under mpirun, of each\n"
                          "                   process, with its sweeps and boundary messages\n"
                          "Integer arrays are cut exactly; float32 arrays in float, other floats in "
                          "double.\n"
                          "Under mpirun -np K (a build with MPI), each process reads and cuts one slab of "
                          "the grid's\n"
                          "first axis; the flow and the segments are those of one process.\n";


// Returns "" when the options can be run, "help" when the usage was asked for, or else the reason
// for the refusal. The first problem met ends the parse, leaving `options` partly filled.
std::string parse_grid_command(int argc, char** argv, GridCommand& options)
{
    // The options that take a value, each reading it into `options` and
    // returning why it cannot, or "".
    const std::map<std::string, std::function<std::string(const std::string&)>> with_value = {
        {"--shape",
         [&](const std::string& value) {
             // A repeated --shape replaces the earlier one instead of adding axes to it.
             options.grid.shape.clear();
             for (const std::string& part : split(value)) {
                 int extent = 0;
                 if (!parse_int(part, extent) || extent < 1)
                     return "--shape takes 2 or 3 positive extents separated by commas, not '" + value + "'";
                 options.grid.shape.push_back(extent);
             }
             const std::string problem = maxflow::grid_shape_problem(options.grid.shape);
             return problem.empty() ? problem : "--shape: " + problem;
         }},
        {"--source", [&](const std::string& value) { return options.grid.source = value, std::string(); }},
        {"--sink", [&](const std::string& value) { return options.grid.sink = value, std::string(); }},
        {"--weights",
         [&](const std::string& value) {
             options.grid.weights = split(value);
             // Catches a doubled or trailing comma here, before an empty name reaches the file
             // reader.
             for (const std::string& w : options.grid.weights)
                 if (w.empty()) return "--weights has an empty file name in '" + value + "'";
             return std::string();
         }},
        {"--neighbourhood",
         [&](const std::string& value) {
             // Only the form of the number is checked at this point, not whether it is a
             // neighbourhood of the grid.
             return parse_int(value, options.grid.connectivity)
                        ? std::string()
                        : "--neighbourhood takes 4, 8, 6, 18 or 26, not '" + value + "'";
         }},
        {"--structure", [&](const std::string& value) { return options.grid.structure = value, std::string(); }},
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
        // The next argument is consumed as the value whatever it looks like, even if it begins
        // with dashes.
        const std::string reason = read->second(argv[++k]);
        if (!reason.empty()) return reason;
    }
    // What depends on several options is checked after the loop, so their order on the command
    // line does not matter.
    if (options.grid.shape.empty()) return "--shape is missing";
    if (options.grid.source.empty() || options.grid.sink.empty()) return "--source and --sink are needed";
    if (options.grid.weights.empty()) return "--weights is missing";
    if (!options.grid.structure.empty() && options.grid.connectivity != 0)
        return "--structure and --neighbourhood both name the neighbours: give one";
    // Zero stands for no neighbourhood given. The default follows the number of axes, hence the
    // wait until the shape is known.
    if (options.grid.structure.empty() && options.grid.connectivity == 0) options.grid.connectivity = maxflow::axis_connectivity(options.grid.shape.size());
    return std::string();
}

// Reads the high-water mark of resident memory that Linux reports in kB: "VmHWM: 2048 kB" gives
// 2048 * 1024 = 2097152 bytes. Returns -1 where that line cannot be found.
long long peak_memory()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
    return -1;
}


std::string create_segments(const GridCommand& command, WholeFiles& outputs)
{
    if (command.segments.empty()) return std::string();
    // Every file the cut will read is compared with the destination before anything is created.
    std::vector<std::string> inputs{command.grid.source, command.grid.sink};
    inputs.insert(inputs.end(), command.grid.weights.begin(), command.grid.weights.end());
    if (!command.grid.structure.empty()) inputs.push_back(command.grid.structure);
    for (const std::string& input : inputs)
        if (same_destination(command.segments, input)) return command.segments + ": the segments would overwrite an input";
    if (!outputs.add(command.segments))
        return command.segments + ": cannot create the file: " + std::strerror(errno);
    return std::string();
}

// Index 0 is the file create_segments added, so that call must have succeeded on the same
// `outputs`. The header carries the whole grid's shape, and the parts must follow in cell order to
// match it.
std::string write_segments(const GridCommand& command, WholeFiles& outputs,
                           const std::function<bool(std::vector<unsigned char>&)>& next_part)
{
    const std::vector<long long> shape(command.grid.shape.begin(), command.grid.shape.end());
    bool written = outputs.append(0, npy_bool_file(shape, {}));
    // Kept at the first failure, since later calls may change errno.
    int reason = errno;
    // The loop keeps asking for parts after a failed write. Under MPI each call receives another
    // process's slab, and stopping early could leave that process waiting in its send.
    for (std::vector<unsigned char> part; next_part(part);)
        if (written && !outputs.append(0, part)) written = false, reason = errno;
    // Publishing is reached only when every part was written and the file closed without error.
    if (written && (!outputs.close(0) || !outputs.publish())) written = false, reason = errno;
    if (!written) return command.segments + ": cannot write the file: " + std::strerror(reason);
    return std::string();
}

int print_result(const std::string& flow, const std::vector<std::string>& stats)
{
    std::printf("flow %s\n", flow.c_str());
    for (const std::string& line : stats) std::printf("%s\n", line.c_str());
    // Output is buffered, so a full disk may show only at the flush; ferror also catches a failure
    // in an earlier print.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "maxflow_grid: cannot write to standard output\n");
        return 1;
    }
    return 0;
}

// Counts 1048576 bytes to the MB: 2097152 becomes "2.0 MB".
std::string memory_text(long long bytes)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / (1024.0 * 1024.0));
    return text;
}

int run_grid_command(const GridCommand& command)
{
    // The cut's file is created (as a temporary beside it) before the
    // work, so a missing folder shows at once, and it must not replace an input.
    WholeFiles outputs;
    const std::string cannot = create_segments(command, outputs);
    if (!cannot.empty()) {
        std::fprintf(stderr, "maxflow_grid: %s\n", cannot.c_str());
        return 1;
    }
    GridCut cut;
    try {
        // The sink side is requested only when there is a segments file to fill.
        cut = cut_grid_files(command.grid, !command.segments.empty());
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "maxflow_grid: out of memory\n");
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "maxflow_grid: %s\n", error.what());
        return 1;
    }
    // Written before the flow is printed, so a failed write leaves no result line on standard
    // output.
    if (!command.segments.empty()) {
        bool given = false;
        const std::string failed = write_segments(command, outputs, [&](std::vector<unsigned char>& part) {
            if (given) return false;
            // The whole grid is a single part, handed over by swap to avoid a second copy; the
            // next call returns false and ends the loop.
            part.swap(cut.sink_side);
            return given = true;
        });
        if (!failed.empty()) {
            std::fprintf(stderr, "maxflow_grid: %s\n", failed.c_str());
            return 1;
        }
    }
    std::vector<std::string> stats;
    // Read after the cut and the writing, so the peak covers both.
    if (command.stats) stats.push_back("peak memory " + memory_text(peak_memory()) + ", " + cut.value_type + " capacities");
    return print_result(cut.flow, stats);
}

// Help goes to standard output with status 0; a refusal goes to stderr with the usage and status
// 2, distinct from the 1 of a failed run. The status does not depend on `speak`, so silent
// processes return the same one.
int answer_command_problem(const std::string& problem, bool speak)
{
    if (problem == "help") {
        if (speak) std::fputs(grid_usage, stdout);
        return 0;
    }
    if (speak) std::fprintf(stderr, "maxflow_grid: %s\n%s", problem.c_str(), grid_usage);
    return 2;
}

// `run` is called only with a command that parsed cleanly, and its result becomes the exit status.
int grid_command_main(int argc, char** argv, int (*run)(const GridCommand&))
{
    GridCommand command;
    const std::string problem = parse_grid_command(argc, argv, command);
    if (!problem.empty()) return answer_command_problem(problem, true);
    return run(command);
}
