// The check handler: with maxflow::throw_on_failed_check installed, a failed
// precondition of the grid solver, the grid builder or the labelling engine
// throws a check_failure carrying the report the default prints before it
// aborts; Graph's own checks abort whatever handler is set.
#include <gtest/gtest.h>

#include <regex.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "death_patterns.h"
#include "maxflow/check.h"
#include "maxflow/graph.h"
#include "maxflow/grid.h"
#include "maxflow/grid_graph.h"
#include "maxflow/labelling.h"
#include "maxflow/lazy_grid.h"

namespace {

typedef maxflow::GridGraph<int, int, long long> IntGrid;

// A 2 x 3 grid, right-hand neighbours of weight `weight` both ways.
maxflow::GridDescription<int, int> small_grid(int weight = 1)
{
    maxflow::GridDescription<int, int> grid;
    grid.shape = {2, 3};
    grid.source_caps = maxflow::GridField<int>::constant(1);
    grid.sink_caps = maxflow::GridField<int>::constant(1);
    maxflow::GridNeighbour<int> right;
    right.offset = {0, 1};
    right.weight = maxflow::GridField<int>::constant(weight);
    grid.neighbours.push_back(right);
    return grid;
}

// A 3 x 4 labelling with 3 labels whose data costs are all 0 (the vector
// must outlive the problem, which does not copy it).
maxflow::labelling::Problem<long long> small_labelling(const std::vector<long long>& costs)
{
    maxflow::labelling::Problem<long long> problem;
    problem.labels = 3;
    problem.data = maxflow::labelling::DataCosts<long long>::array(costs.data(), costs.size());
    problem.pairwise = maxflow::labelling::Pairwise<long long>::potts();
    problem.shape = {3, 4};
    problem.neighbours = maxflow::labelling::neighbourhood<long long>(2, 4);
    return problem;
}

const std::vector<long long> zero_costs(3 * 12, 0);

// A misuse, the source unit that checks it, the function named in the
// report and what failed there.
struct FailedCheckCase {
    const char* name;
    void (*misuse)();
    const char* unit;
    const char* function;
    std::string failure;
};

std::string assertion(const std::string& expression) { return "Assertion `" + expression + "' failed"; }

const FailedCheckCase failed_check_cases[] = {
    {"GridGraphRefusesADescription", [] { IntGrid grid(small_grid(INT_MAX)); }, "grid_graph", "GridGraph",
     "Invalid grid: the weight and the reverse weight of neighbour 0 at cell 0 sum beyond the capacity type"},
    {"GridGraphCellOutOfRange", [] { IntGrid(small_grid()).get_trcap(6); }, "grid_graph", "get_trcap",
     assertion("p >= 0 && p < cells")},
    {"GridGraphNegativeCapacity", [] { IntGrid(small_grid()).set_rcap(0, 0, -1); }, "grid_graph", "set_rcap",
     assertion("value >= 0")},
    {"GridGraphTerminalWithoutNegation", [] { IntGrid(small_grid()).add_tweights(0, INT_MIN, 0); }, "grid_graph",
     "add_tweights", assertion("can_negate(net)")},
    {"BuildGridRefusesADescription",
     [] {
         maxflow::GridDescription<int, int> grid = small_grid();
         grid.neighbours[0].offset = {0, 0};
         Graph<int, int, int> graph(0, 0);
         maxflow::build_grid(graph, grid);
     },
     "grid", "build", "Invalid grid: neighbour 0 (offset {0, 0}) is zero"},
    // Refused after the arrays are made: the graph that owns them must let go.
    {"BuildGridSettledFlowBeyondTheFlowType",
     [] {
         maxflow::GridDescription<int, int> grid = small_grid();
         grid.source_caps = grid.sink_caps = maxflow::GridField<int>::constant(INT_MAX / 4);
         Graph<int, int, int> graph(0, 0);
         maxflow::build_grid(graph, grid);
     },
     "grid", "build", "Invalid grid: the flow the terminal capacities settle exceeds the flow type"},
    {"BuildGridIntoAGraphThatIsNotEmpty",
     [] {
         Graph<int, int, int> graph(0, 0);
         graph.add_node(1);
         maxflow::build_grid(graph, small_grid());
     },
     "grid", "build", assertion("g.node_num == 0 && g.arc_last == g.arcs")},
    {"LazyGridExtentNotPositive", [] { maxflow::LazyGrid<int, int, long long> lazy({3, 0}); }, "lazy_grid",
     "LazyGrid", assertion("extent > 0")},
    {"ExpansionRefusesAProblem",
     [] {
         maxflow::labelling::Problem<long long> problem = small_labelling(zero_costs);
         problem.labels = 0;
         maxflow::labelling::expansion(problem);
     },
     "labelling_moves", "expansion", "Invalid labelling: a problem needs at least one label, it has 0"},
    {"SwapRefusesItsOptions",
     [] {
         maxflow::labelling::Options<long long> options;
         options.threads = 0;
         maxflow::labelling::swap(small_labelling(zero_costs), options);
     },
     "labelling_moves", "swap", "Invalid labelling: threads must be at least 1, it is 0"},
    {"EnergyOfAShortLabelling",
     [] { maxflow::labelling::energy(small_labelling(zero_costs), std::vector<int>{0, 1}); }, "labelling", "energy",
     "Invalid labelling: the labelling has 2 labels for 12 cells"},
};

// Installs the throwing handler for one test and restores the default.
class ThrowingHandler {
public:
    ThrowingHandler() : replaced(maxflow::set_check_handler(maxflow::throw_on_failed_check)) {}
    ~ThrowingHandler() { maxflow::set_check_handler(replaced); }
    ThrowingHandler(const ThrowingHandler&) = delete;
    ThrowingHandler& operator=(const ThrowingHandler&) = delete;

private:
    maxflow::check_handler replaced;
};

// Whether `text` matches the POSIX extended regular expression `pattern`,
// as the death tests' patterns are matched.
bool matches(const std::string& text, const std::string& pattern)
{
    regex_t compiled;
    if (regcomp(&compiled, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
    const bool found = regexec(&compiled, text.c_str(), 0, nullptr, 0) == 0;
    regfree(&compiled);
    return found;
}

// The report `misuse` threw, or "" when it threw nothing.
std::string thrown_report(void (*misuse)())
{
    const ThrowingHandler handler;
    try {
        misuse();
    } catch (const maxflow::check_failure& e) {
        return e.what();
    }
    return "";
}

class FailedCheck : public testing::TestWithParam<FailedCheckCase> {};

TEST_P(FailedCheck, ThrowsTheReportWithTheHandlerSet)
{
    const FailedCheckCase& c = GetParam();
    const std::string report = thrown_report(c.misuse);
    EXPECT_TRUE(matches(report, "^(.*/)?" + std::string(c.unit) + "\\.(h|cpp):[0-9]+: .*" + c.function + ".*: " +
                                    regex_escaped(c.failure) + "\\.$"))
        << report;
}

// The thrown report is the line the default prints, to the byte.
TEST_P(FailedCheck, AbortsWithTheSameReportByDefault)
{
    const FailedCheckCase& c = GetParam();
    const std::string report = thrown_report(c.misuse);
    ASSERT_NE(report, "");
    EXPECT_DEATH(c.misuse(), regex_escaped(report + "\n"));
}

INSTANTIATE_TEST_SUITE_P(NonContractApi, FailedCheck, testing::ValuesIn(failed_check_cases),
                         [](const testing::TestParamInfo<FailedCheckCase>& info) { return info.param.name; });

TEST(CheckHandler, ReturnsTheHandlerItReplaces)
{
    EXPECT_EQ(maxflow::current_check_handler(), nullptr);
    EXPECT_EQ(maxflow::set_check_handler(maxflow::throw_on_failed_check), nullptr);
    EXPECT_EQ(maxflow::current_check_handler(), maxflow::throw_on_failed_check);
    EXPECT_EQ(maxflow::set_check_handler(nullptr), maxflow::throw_on_failed_check);
    EXPECT_EQ(maxflow::current_check_handler(), nullptr);
}

// A grid that threw can be replaced by a sound one: the library keeps no
// state of the failed call.
TEST(CheckHandler, LeavesTheLibraryUsable)
{
    {
        const ThrowingHandler handler;
        EXPECT_THROW(IntGrid grid(small_grid(INT_MAX)), maxflow::check_failure);
        IntGrid grid(small_grid());
        EXPECT_THROW(grid.get_trcap(-1), maxflow::check_failure);
        EXPECT_EQ(grid.maxflow(), 6);
    }
    IntGrid grid(small_grid());
    EXPECT_EQ(grid.maxflow(), 6);
}

void log_and_return(const char* report) { std::fprintf(stderr, "logged: %s\n", report); }

TEST(CheckHandlerDeathTest, AHandlerThatReturnsStillAborts)
{
    const auto misuse = [] {
        maxflow::set_check_handler(log_and_return);
        IntGrid(small_grid()).get_trcap(6);
    };
    EXPECT_DEATH(misuse(), "logged: .*grid_graph\\.cpp.*get_trcap.*\n.*grid_graph\\.cpp.*get_trcap.*" +
            regex_escaped(assertion("p >= 0 && p < cells")));
}

// Graph's preconditions are part of its fixed contract: they end the process.
TEST(CheckHandlerDeathTest, GraphsChecksAbortWithTheHandlerSet)
{
    const auto misuse = [] {
        const ThrowingHandler handler;
        Graph<int, int, int> graph(2, 1);
        graph.add_node(2);
        graph.add_edge(0, 0, 1, 1);
    };
    EXPECT_DEATH(misuse(), failed_check("graph", "add_edge", "_i != _j"));
}

}  // namespace
