// The command line: what reaches standard output, standard error and the
// exit status, run as a separate process.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "address_sanitizer.h"
#include "reference_maxflow.h"
#include "special_files.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

std::string slurp(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string scratch(const std::string& name)
{
    return testing::TempDir() + "maxflow_solve_" + name;
}

// `tag` keeps the captured output of tests that run in parallel apart.
// `prelude` runs in the shell first, e.g. to set a resource limit.
ToolRun run_tool(const std::string& tag, const std::string& arguments, const std::string& prelude = "")
{
    const std::string out = scratch(tag + ".out"), err = scratch(tag + ".err");
    const std::string command =
        prelude + std::string(MAXFLOW_SOLVE) + " " + arguments + " >" + out + " 2>" + err;
    const int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = slurp(out);
    run.err = slurp(err);
    return run;
}

std::string write_instance(const std::string& name, const std::string& text)
{
    const std::string path = scratch(name);
    std::ofstream(path) << text;
    return path;
}

const char* const two_paths = "p max 4 4\nn 1 s\nn 4 t\na 1 2 3\na 2 4 5\na 1 3 7\na 3 4 2\n";
// Three paths of 2e9 each: every capacity is an int, the flow is not.
const char* const three_wide_paths =
    "p max 5 6\nn 1 s\nn 5 t\n"
    "a 1 2 2000000000\na 1 3 2000000000\na 1 4 2000000000\na 2 5 2000000000\na 3 5 2000000000\na 4 5 2000000000\n";
// One path of the largest long long, which a double would round up.
const char* const int64_path = "p max 3 2\nn 1 s\nn 3 t\na 1 2 9223372036854775807\na 2 3 9223372036854775807\n";
// Capacities (2^126 + 2^103, 2^126 + 2^104 and 2^127 - 5 * 2^103) whose exact
// sum is the largest float, but whose sum in float arithmetic rounds to
// infinity; the same from the source into node 2 and from it into the sink.
const char* const float_sums_to_infinity =
    "p max 3 6\nn 1 s\nn 3 t\n"
    "a 1 2 8.507060187143942e+37\na 1 2 8.507061201264422e+37\na 1 2 1.7014113275444522e+38\n"
    "a 2 3 8.507060187143942e+37\na 2 3 8.507061201264422e+37\na 2 3 1.7014113275444522e+38\n";
// The same in double: 2^1022 + 2^970, 2^1022 + 2^971 and 2^1023 - 5 * 2^970.
const char* const double_sums_to_infinity =
    "p max 3 6\nn 1 s\nn 3 t\n"
    "a 1 2 4.494232837155791e+307\na 1 2 4.494232837155792e+307\na 1 2 8.988465674311575e+307\n"
    "a 2 3 4.494232837155791e+307\na 2 3 4.494232837155792e+307\na 2 3 8.988465674311575e+307\n";

struct CommandCase {
    const char* name;
    const char* instance;  // null: no file is written
    const char* arguments; // "%" stands for the instance's path
    int status;
    const char* stdout_part;
    const char* stderr_part;  // null: standard error stays empty
};

const CommandCase command_cases[] = {
    {"SolvesWithIntByDefault", two_paths, "%", 0, "flow: 5\n", nullptr},
    {"SolvesInDouble", "p max 3 2\nn 1 s\nn 3 t\na 1 2 0.5\na 2 3 0.25\n", "--type double %", 0,
     "flow: 0.25\n", nullptr},
    {"MissingFile", nullptr, "%", 1, "", "cannot open the file"},
    {"MalformedFileNamesItsLine", "p max 3 1\nn 1 s\nn 3 t\na 1 2 x\n", "%", 1, "", ":4: capacity 'x'"},
    {"CapacityBeyondChosenType", "p max 3 1\nn 1 s\nn 3 t\na 1 2 40000\n", "--type short %", 1, "",
     ":4: capacity '40000' exceeds the range of type short"},
    {"ChoosesA64BitFlowForSumsBeyondInt", three_wide_paths, "%", 0, "flow: 6000000000\n", nullptr},
    {"SolvesInIntWithA64BitFlow", three_wide_paths, "--type int/int64 %", 0, "flow: 6000000000\n", nullptr},
    {"IntRefusesSumsBeyondInt", three_wide_paths, "--type int %", 1, "",
     ":8: the capacities out of the source and those into the sink both add up beyond the range of type int"},
    // The flow is at most the smaller of the sums out of the source and into
    // the sink: one side beyond the type does not matter.
    {"IntFlowBoundedByTheSmallerSum", "p max 4 3\nn 1 s\nn 4 t\na 1 2 2000000000\na 1 3 2000000000\na 2 4 7\n",
     "--type int %", 0, "flow: 7\n", nullptr},
    {"Int64FlowBoundedByTheSmallerSum",
     "p max 4 3\nn 1 s\nn 4 t\na 1 2 9000000000000000000\na 1 3 9000000000000000000\na 2 4 5\n", "%", 0,
     "flow: 5\n", nullptr},
    {"FloatFlowBoundedByTheSmallerSum", "p max 4 3\nn 1 s\nn 4 t\na 1 2 1.5e38\na 1 3 1.5e38\na 2 4 1\n",
     "--type float %", 0, "flow: 1\n", nullptr},
    {"Int64RefusesANodeLinkBeyondInt64",
     "p max 4 3\nn 1 s\nn 4 t\na 1 2 9000000000000000000\na 1 2 9000000000000000000\na 2 4 5\n", "%", 1, "",
     ":5: the capacities from the source into node 2 add up beyond the range of the terminal capacities of type int64"},
    {"AcceptsALeadingPlus", "p max 3 2\nn +1 s\nn 3 t\na 1 +2 +5\na 2 3 +4\n", "%", 0, "flow: 4\n", nullptr},
    {"ChoosesInt64ForCapacitiesBeyondInt", int64_path, "%", 0, "flow: 9223372036854775807\n", nullptr},
    {"SolvesInInt64", two_paths, "--type int64 %", 0, "flow: 5\n", nullptr},
    {"SolvesInFloatWithADoubleFlow", "p max 4 3\nn 1 s\nn 4 t\na 1 2 16777216\na 2 4 16777216\na 1 4 1\n",
     "--type float/double %", 0, "flow: 16777217\n", nullptr},
    {"FractionalWithoutTypeSuggestsDouble", "p max 3 1\nn 1 s\nn 3 t\na 1 2 0.5\n", "%", 1, "",
     ":4: capacity '0.5' is not an integer, as type int needs; --type double takes fractions"},
    {"FloatSumsRoundingToInfinity", float_sums_to_infinity, "--type float %", 1, "",
     "sums of the capacities round to infinity in type float"},
    {"FloatTerminalSumsRoundingToInfinityWithADoubleFlow", float_sums_to_infinity, "--type float/double %", 1, "",
     "sums of the capacities round to infinity in type float/double"},
    {"DoubleSumsRoundingToInfinity", double_sums_to_infinity, "--type double %", 1, "",
     "sums of the capacities round to infinity in type double"},
    {"UnknownType", two_paths, "--type long %", 2, "", "usage:"},
    {"NoInstance", nullptr, "", 2, "", "usage:"},
    {"TwoInstances", two_paths, "% %", 2, "", "usage:"},
};

void PrintTo(const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class Command : public testing::TestWithParam<CommandCase> {};

TEST_P(Command, ReportsAndExits)
{
    const CommandCase& c = GetParam();
    const std::string path = c.instance ? write_instance(c.name, c.instance) : scratch("absent.max");
    std::string arguments = c.arguments;
    for (std::size_t at; (at = arguments.find('%')) != std::string::npos;) arguments.replace(at, 1, path);

    const ToolRun run = run_tool(c.name, arguments);
    EXPECT_EQ(run.status, c.status) << run.err;
    EXPECT_NE(run.out.find(c.stdout_part), std::string::npos) << run.out;
    if (!c.stderr_part) {
        EXPECT_EQ(run.err, "");
    } else if (c.status == 1) {
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line expected: " << run.err;
        EXPECT_EQ(run.err.find("maxflow_solve: " + path + ":"), 0u) << "the file named first: " << run.err;
        EXPECT_NE(run.err.find(c.stderr_part), std::string::npos) << run.err;
    } else {
        EXPECT_NE(run.err.find(c.stderr_part), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(MaxflowSolve, Command, testing::ValuesIn(command_cases),
                         [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// A long thin mesh in the manner of the RMF generator: frames of side x side
// grids with arcs of capacity `big` both ways, consecutive frames joined by
// a random permutation of arcs of capacity 1 to 100; the source feeds the
// first frame and the last frame feeds the sink with `big`. DIMACS ids: the
// source is 1, mesh node k is k + 2, the sink is last. The oracle gets the
// same network.
std::string long_thin_mesh(int side, int frames, long long big, ReferenceMaxflow<long long>& reference)
{
    const int frame_size = side * side, nodes = frame_size * frames;
    std::mt19937 rng(5);
    std::ostringstream arcs;
    int arc_count = 0;
    auto arc = [&](int from, int to, long long cap) {
        arcs << "a " << from << " " << to << " " << cap << "\n";
        arc_count++;
    };
    for (int k = 0; k < frame_size; k++) {
        arc(1, k + 2, big);
        reference.add_tweights(k, big, 0);
        const int last = (frames - 1) * frame_size + k;
        arc(last + 2, nodes + 2, big);
        reference.add_tweights(last, 0, big);
    }
    std::vector<int> permutation(frame_size);
    for (int f = 0; f < frames; f++) {
        const int base = f * frame_size;
        for (int y = 0; y < side; y++)
            for (int x = 0; x < side; x++) {
                const int p = base + y * side + x;
                for (const int q : {x + 1 < side ? p + 1 : -1, y + 1 < side ? p + side : -1}) {
                    if (q < 0) continue;
                    arc(p + 2, q + 2, big);
                    arc(q + 2, p + 2, big);
                    reference.add_edge(p, q, big, big);
                }
            }
        if (f + 1 == frames) break;
        std::iota(permutation.begin(), permutation.end(), 0);
        std::shuffle(permutation.begin(), permutation.end(), rng);
        for (int k = 0; k < frame_size; k++) {
            const long long cap = 1 + rng() % 100;
            arc(base + k + 2, base + frame_size + permutation[k] + 2, cap);
            reference.add_edge(base + k, base + frame_size + permutation[k], cap, 0);
        }
    }
    return "p max " + std::to_string(nodes + 2) + " " + std::to_string(arc_count) + "\nn 1 s\nn " +
           std::to_string(nodes + 2) + " t\n" + arcs.str();
}

// Its source capacities add up beyond int although each fits: the default
// type solves it with a 64-bit flow, where int alone would refuse it.
TEST(MaxflowSolve, SolvesALongThinMeshWhoseSourceSumPassesInt)
{
    const int side = 4, frames = 6;
    const long long big = 200000000;
    ASSERT_GT(big * side * side, 2147483647LL);
    ReferenceMaxflow<long long> reference(side * side * frames);
    const std::string instance = write_instance("mesh.max", long_thin_mesh(side, frames, big, reference));
    const ToolRun run = run_tool("mesh", instance);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("flow: " + std::to_string(reference.solve()) + "\n"), 0u) << run.out;
}

TEST(MaxflowSolve, PrintsTheTimesAndWritesTheSourceSide)
{
    const std::string instance = write_instance("side.max", two_paths);
    const std::string side = scratch("side.txt");
    const ToolRun run = run_tool("side", "--source-side " + side + " " + instance);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("build time: "), std::string::npos);
    EXPECT_NE(run.out.find("solve time: "), std::string::npos);
    EXPECT_EQ(slurp(side), "1\n3\n");
}

TEST(MaxflowSolve, UnwritableSourceSideFileFails)
{
    const std::string instance = write_instance("unwritable.max", two_paths);
    const ToolRun run = run_tool("unwritable", "--source-side " + scratch("no/such/folder/side.txt") + " " + instance);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("cannot write the file"), std::string::npos) << run.err;
}

// The source side is written whole or not at all, beside the target: a
// link there is replaced rather than followed, a failed write keeps the old
// file, and the instance itself is never overwritten.
TEST(MaxflowSolve, SourceSideFileNeverDestroysAFile)
{
    const std::string instance = write_instance("keep.max", two_paths);
    const std::string victim = write_instance("victim.txt", "victim\n");
    const std::string link = scratch("link.txt");
    std::remove(link.c_str());
    ASSERT_EQ(std::system(("ln -s " + victim + " " + link).c_str()), 0);
    ToolRun run = run_tool("link", "--source-side " + link + " " + instance);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(slurp(victim), "victim\n");
    EXPECT_EQ(slurp(link), "1\n3\n");
    EXPECT_EQ(std::system(("test ! -L " + link).c_str()), 0) << "the link was followed";

    for (const std::string& same : {instance, link}) {
        ASSERT_EQ(std::system(("ln -sf " + instance + " " + link).c_str()), 0);
        run = run_tool("same", "--source-side " + same + " " + instance);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "maxflow_solve: " + instance + ": the source side would overwrite the instance\n");
        EXPECT_EQ(slurp(instance), two_paths);
    }

    // 400 nodes on the source side take more than the 1 KB that ulimit -f
    // allows; the standard output does not.
    std::string wide = "p max 402 400\nn 1 s\nn 402 t\n";
    for (int k = 2; k <= 401; k++) wide += "a 1 " + std::to_string(k) + " 1\n";
    const std::string wide_instance = write_instance("wide.max", wide);
    const std::string old_side = write_instance("old_side.txt", "old\n");
    run = run_tool("size_limit", "--source-side " + old_side + " " + wide_instance, "trap '' XFSZ; ulimit -f 1; ");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "maxflow_solve: " + old_side + ": cannot write the file\n");
    EXPECT_EQ(slurp(old_side), "old\n");
    EXPECT_NE(std::system(("ls " + old_side + ".?????? >/dev/null 2>&1").c_str()), 0) << "a temporary file was left";
}

// A device at the path, such as /dev/null to discard the source side, is
// written in place: as root, a file renamed over it would delete it. What
// cannot be written in place (a socket) is refused before the solve.
TEST(MaxflowSolve, SourceSideNeverReplacesWhatIsNotAFile)
{
    const std::string instance = write_instance("node.max", two_paths);
    const std::string socket = scratch("socket");
    std::remove(socket.c_str());
    ASSERT_TRUE(make_socket(socket));
    ToolRun run = run_tool("socket", "--source-side " + socket + " " + instance);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "") << "refused before the solve";
    EXPECT_EQ(run.err, "maxflow_solve: " + socket + ": cannot write the file\n");
    struct stat info;
    EXPECT_TRUE(stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode));

    const std::string device = scratch("null_device");
    std::remove(device.c_str());
    if (!make_null_device(device)) GTEST_SKIP() << "this machine cannot make a device node here";
    run = run_tool("device", "--source-side " + device + " " + instance);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(is_null_device(device));
    std::remove(device.c_str());
}

// A million arc lines need well over 60 MB once read and built; under that
// address-space limit the run ends with one line naming the file.
TEST(MaxflowSolve, OutOfMemoryIsOneLineNamingTheFile)
{
    if (under_address_sanitizer) GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
    const int arcs = 1000000;
    std::string text = "p max " + std::to_string(arcs + 2) + " " + std::to_string(arcs) + "\nn 1 s\nn " +
                       std::to_string(arcs + 2) + " t\n";
    for (int k = 2; k < arcs + 2; k++) text += "a " + std::to_string(k) + " " + std::to_string(k + 1) + " 1\n";
    const std::string instance = write_instance("memory.max", text);
    const ToolRun run = run_tool("memory", "--type int64 " + instance, "ulimit -v 60000; ");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.err.find("maxflow_solve: " + instance + ": "), 0u) << run.err;
    EXPECT_NE(run.err.find("memory"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line expected: " << run.err;
}

TEST(MaxflowSolve, DirectoryIsNamedAsOne)
{
    const std::string folder = scratch("folder");
    ASSERT_EQ(std::system(("mkdir -p " + folder).c_str()), 0);
    const ToolRun run = run_tool("folder", folder);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "maxflow_solve: " + folder + ": is a directory\n");
}

TEST(MaxflowSolve, UnwritableStandardOutputFails)
{
    const std::string instance = write_instance("full.max", two_paths);
    const std::string err = scratch("full.err");
    const int raw = std::system((std::string(MAXFLOW_SOLVE) + " " + instance + " >/dev/full 2>" + err).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    EXPECT_EQ(slurp(err), "maxflow_solve: cannot write the standard output\n");
}

// A problem line may declare far more nodes than its arcs use; memory
// follows the arcs, so the run fits in a small address space, and the nodes
// keep their DIMACS ids.
TEST(MaxflowSolve, DeclaredNodesNoArcTouchesTakeNoMemory)
{
    if (under_address_sanitizer) GTEST_SKIP() << "AddressSanitizer needs an unlimited address space";
    const std::string instance = write_instance(
        "sparse.max", "p max 100000000 3\nn 1 s\nn 100000000 t\na 1 99999999 5\na 99999999 100000000 4\n"
                      "a 1 50000000 1\n");
    const std::string side = scratch("sparse.txt");
    for (const char* type : {"", "--type int ", "--type double "}) {
        const ToolRun run = run_tool("sparse", type + std::string("--source-side ") + side + " " + instance,
                                     "ulimit -v 100000; ");
        ASSERT_EQ(run.status, 0) << type << run.err;
        EXPECT_EQ(run.out.find("flow: 4\n"), 0u) << type << run.out;
        EXPECT_EQ(slurp(side), "1\n50000000\n99999999\n") << type;
    }
}

}  // namespace
