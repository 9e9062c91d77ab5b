// The command line: what reaches standard output, standard error and the
// exit status, run as a separate process.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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
ToolRun run_tool(const std::string& tag, const std::string& arguments)
{
    const std::string out = scratch(tag + ".out"), err = scratch(tag + ".err");
    const std::string command = std::string(MAXFLOW_SOLVE) + " " + arguments + " >" + out + " 2>" + err;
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
        EXPECT_NE(run.err.find(c.stderr_part), std::string::npos) << run.err;
    } else {
        EXPECT_NE(run.err.find(c.stderr_part), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(MaxflowSolve, Command, testing::ValuesIn(command_cases),
                         [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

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

}  // namespace
