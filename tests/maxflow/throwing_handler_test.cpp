// An error handler that throws instead of returning. Every fatal-error path
// must let the exception out with nothing leaked (the sanitizer build runs
// this suite under LeakSanitizer) and the network destroyable; growth and a
// refused maxflow call leave the network as usable as before.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <stdexcept>
#include <string>

#include "address_sanitizer.h"
#include "maxflow/graph.h"
#include "maxflow/grid.h"

// AddressSanitizer reserves far more address space than it maps, so an
// address-space limit does not work under it. There a failed allocation
// comes back as null, and one above 80 MiB fails, as every allocation this
// suite means to fail is larger.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1:max_allocation_size_mb=80"; }

namespace {

typedef Graph<int, int, int> IntGraph;

const char* const out_of_memory = "Not enough memory!";
// A number of records of type T that takes more than 80 MiB.
template <class T> int refused_count() { return static_cast<int>((std::size_t(96) << 20) / sizeof(T)); }

struct HandlerError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

void throw_message(const char* message) { throw HandlerError(message); }

// The message `provoke` made the handler throw, or "" when nothing was thrown.
template <class F> std::string thrown_message(F provoke)
{
    try {
        provoke();
    } catch (const HandlerError& e) {
        return e.what();
    }
    return "";
}

// While it lives, an allocation of `refused_count` records fails: the
// address space is limited to what is mapped now plus a little (outside
// AddressSanitizer, which refuses such allocations itself).
class AllocationCeiling {
public:
    AllocationCeiling()
    {
#ifndef UNDER_ADDRESS_SANITIZER
        long pages = 0;
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        getrlimit(RLIMIT_AS, &saved);
        rlimit limited = saved;
        limited.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (std::size_t(16) << 20);
        setrlimit(RLIMIT_AS, &limited);
#endif
    }
    ~AllocationCeiling()
    {
#ifndef UNDER_ADDRESS_SANITIZER
        setrlimit(RLIMIT_AS, &saved);
#endif
    }
    AllocationCeiling(const AllocationCeiling&) = delete;
    AllocationCeiling& operator=(const AllocationCeiling&) = delete;

private:
    rlimit saved{};
};

// Two nodes joined by one arc: a flow of 2.
void build_path(IntGraph& g)
{
    g.add_node(2);
    g.add_tweights(0, 3, 0);
    g.add_tweights(1, 0, 3);
    g.add_edge(0, 1, 2, 0);
}

TEST(ThrowingHandler, ConstructorFreesTheArrayItObtained)
{
    const struct {
        const char* name;
        int node_hint, edge_hint;
    } cases[] = {{"node array refused", refused_count<IntGraph::node>(), 16},
                 {"arc array refused", 16, refused_count<IntGraph::arc>()}};
    for (const auto& c : cases) {
        AllocationCeiling ceiling;
        EXPECT_EQ(out_of_memory, thrown_message([&] { IntGraph g(c.node_hint, c.edge_hint, throw_message); }))
            << c.name;
    }
}

TEST(ThrowingHandler, NodeGrowthLeavesTheNetworkAsItWas)
{
    IntGraph g(16, 16, throw_message);
    build_path(g);
    {
        AllocationCeiling ceiling;
        EXPECT_EQ(out_of_memory, thrown_message([&] { g.add_node(refused_count<IntGraph::node>()); }));
    }
    EXPECT_EQ(out_of_memory, thrown_message([&] { g.add_node(INT_MAX); })) << "more nodes than ids";
    EXPECT_EQ(2, g.get_node_num());
    EXPECT_EQ(2, g.add_node(1));
    g.add_edge(1, 2, 5, 0);
    EXPECT_EQ(2, g.maxflow());
}

TEST(ThrowingHandler, ArcGrowthLeavesTheNetworkAsItWas)
{
    // The arc array fills 64 MiB exactly; growing it asks for 96 MiB.
    const int edges = 1 << 20;
    IntGraph g(2, edges, throw_message);
    g.add_node(2);
    for (int k = 0; k < edges; ++k) g.add_edge(0, 1, 1, 0);
    {
        AllocationCeiling ceiling;
        EXPECT_EQ(out_of_memory, thrown_message([&] { g.add_edge(1, 0, 1, 0); }));
    }
    EXPECT_EQ(2 * edges, g.get_arc_num());
    g.add_tweights(0, 2, 0);
    g.add_tweights(1, 0, 2);
    EXPECT_EQ(2, g.maxflow());
}

// The builder replaces arrays too small for the grid; a refused one must
// leave the old arrays owned, not freed, or destroying the graph frees them
// twice.
TEST(ThrowingHandler, GridBuildLeavesTheNetworkDestroyable)
{
    IntGraph g(16, 16, throw_message);
    build_path(g);
    g.reset();
    maxflow::GridDescription<int, int> grid;
    grid.shape = {1024, 1024};  // 40 MiB of nodes and 128 MiB of arcs
    grid.source_caps = maxflow::GridField<int>::constant(1);
    grid.sink_caps = maxflow::GridField<int>::constant(0);
    for (const std::vector<int>& offset : maxflow::grid_offsets(2, 4))
        grid.neighbours.push_back({offset, maxflow::GridField<int>::constant(1), std::nullopt});
    {
        AllocationCeiling ceiling;
        EXPECT_EQ(out_of_memory, thrown_message([&] { maxflow::build_grid(g, grid); }));
    }
    g.reset();
    build_path(g);
    EXPECT_EQ(2, g.maxflow());
}

TEST(ThrowingHandler, AllocatorsStayDestroyable)
{
    AllocationCeiling ceiling;
    DBlock<IntGraph::nodeptr> pool(refused_count<IntGraph::nodeptr>(), throw_message);
    EXPECT_EQ(out_of_memory, thrown_message([&] { pool.New(); })) << "orphan-cell pool";
    Block<int> store(refused_count<int>(), throw_message);
    EXPECT_EQ(out_of_memory, thrown_message([&] { store.New(1); })) << "changed list";
    EXPECT_TRUE(store.empty());
}

// Out of memory in the middle of a solve leaves a network to reset.
TEST(ThrowingHandler, ChangedListRunningOutMidSolveLeavesANetworkToReset)
{
    IntGraph g(2, 1);
    build_path(g);
    g.maxflow();
    Block<int> changed(refused_count<int>(), throw_message);
    g.set_trcap(0, 0);
    g.mark_node(0);  // freed by the reuse solve, and so reported
    {
        AllocationCeiling ceiling;
        EXPECT_EQ(out_of_memory, thrown_message([&] { g.maxflow(true, &changed); }));
    }
    g.reset();
    build_path(g);
    EXPECT_EQ(2, g.maxflow());
}

struct MisuseCase {
    const char* name;
    bool reuse_trees, with_list, solved_before;
    const char* message;
};

class ThrowingHandlerOnMisuse : public testing::TestWithParam<MisuseCase> {};

TEST_P(ThrowingHandlerOnMisuse, LeavesTheNetworkReadyForACorrectCall)
{
    const MisuseCase& c = GetParam();
    IntGraph g(2, 1, throw_message);
    Block<int> changed(16);
    build_path(g);
    if (c.solved_before) g.maxflow();
    EXPECT_EQ(c.message, thrown_message([&] { g.maxflow(c.reuse_trees, c.with_list ? &changed : nullptr); }));

    EXPECT_EQ(2, g.maxflow());
    g.test_consistency(nullptr);
    g.set_trcap(1, -5);
    g.mark_node(1);
    EXPECT_EQ(2, g.maxflow(true, &changed)) << "the arc between them is saturated";
    EXPECT_TRUE(changed.empty());
}

const char* const reuse_first = "reuse_trees cannot be used in the first call to maxflow()!";
const char* const list_without_reuse = "changed_list cannot be used without reuse_trees!";

INSTANTIATE_TEST_SUITE_P(Maxflow, ThrowingHandlerOnMisuse,
                         testing::Values(MisuseCase{"ReuseInTheFirstCall", true, false, false, reuse_first},
                                         MisuseCase{"ReuseWithAListInTheFirstCall", true, true, false, reuse_first},
                                         MisuseCase{"ListWithoutReuse", false, true, true, list_without_reuse}),
                         [](const testing::TestParamInfo<MisuseCase>& info) { return info.param.name; });

}  // namespace
