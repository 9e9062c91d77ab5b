// Fatal errors: running out of memory anywhere in the library, and misuse
// of maxflow's arguments. The caller's handler hears the message once; the
// process ends with status 1 even though the handler returns.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>

#include "death_patterns.h"
#include "maxflow/graph.h"

// Under AddressSanitizer a failed allocation has to come back as null, as it
// does from the C library, or the library's own handling is never reached.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace {

typedef Graph<int, int, int> IntGraph;
typedef void (*ErrorHandler)(const char*);

// Prints the message; a second call is a fault and aborts, which the
// exit-status check then reports.
void report_once(const char* message)
{
    static int calls = 0;
    if (++calls > 1) std::abort();
    std::fprintf(stderr, "handler: %s\n", message);
}

// Leaves the process `slack` bytes of address space beyond what it maps
// now, so that any larger allocation fails. Only for death-test children.
void limit_address_space(std::size_t slack)
{
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
        std::fclose(statm);
    }
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + slack;
    setrlimit(RLIMIT_AS, &limit);
}

const std::size_t slack = std::size_t(16) << 20;

// A record too large for any block of INT_MAX of them to be counted in bytes.
struct Huge {
    char bytes[std::size_t(1) << 34];
};

struct MemoryCase {
    const char* name;
    void (*exhaust)(ErrorHandler handler);
};

class OutOfMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(OutOfMemory, CallsTheHandlerOnceAndExitsWithStatusOne)
{
    EXPECT_EXIT(GetParam().exhaust(report_once), testing::ExitedWithCode(1), "^handler: Not enough memory!\n$");
}

TEST_P(OutOfMemory, WithoutAHandlerExitsWithStatusOneSilently)
{
    EXPECT_EXIT(GetParam().exhaust(nullptr), testing::ExitedWithCode(1), "^$");
}

const MemoryCase memory_cases[] = {
    {"ConstructorNodeArray",
     [](ErrorHandler h) {
         limit_address_space(slack);
         IntGraph g(1 << 26, 16, h);
     }},
    {"ConstructorArcArray",
     [](ErrorHandler h) {
         limit_address_space(slack);
         IntGraph g(16, 1 << 26, h);
     }},
    {"ConstructorArcCountBeyondAnInt", [](ErrorHandler h) { IntGraph g(16, INT_MAX, h); }},
    {"NodeGrowth",
     [](ErrorHandler h) {
         IntGraph g(16, 16, h);
         g.add_node(1);
         limit_address_space(slack);
         g.add_node(1 << 26);
     }},
    {"NodeCountBeyondAnInt",
     [](ErrorHandler h) {
         IntGraph g(16, 16, h);
         g.add_node(1);
         g.add_node(INT_MAX);
     }},
    {"ArcGrowth",
     [](ErrorHandler h) {
         const int edges = 1 << 20;
         IntGraph g(2, edges, h);
         g.add_node(2);
         for (int k = 0; k < edges; ++k) g.add_edge(0, 1, 1, 1);
         limit_address_space(slack);
         g.add_edge(0, 1, 1, 1);
     }},
    {"PoolBlock",
     [](ErrorHandler h) {
         DBlock<IntGraph::nodeptr> pool(1 << 26, h);
         limit_address_space(slack);
         pool.New();
     }},
    {"PoolBlockBeyondByteCount",
     [](ErrorHandler h) {
         DBlock<Huge> pool(INT_MAX, h);
         pool.New();
     }},
    {"StoreBlock",
     [](ErrorHandler h) {
         Block<int> store(1 << 28, h);
         limit_address_space(slack);
         store.New(1);
     }},
    {"StoreBlockBeyondByteCount",
     [](ErrorHandler h) {
         Block<Huge> store(INT_MAX, h);
         store.New(1);
     }},
};

INSTANTIATE_TEST_SUITE_P(Library, OutOfMemory, testing::ValuesIn(memory_cases),
                         [](const testing::TestParamInfo<MemoryCase>& info) { return info.param.name; });

// Misuse of maxflow's two arguments.
struct MisuseCase {
    const char* name;
    void (*misuse)(ErrorHandler handler);
    const char* message;
};

class Misuse : public testing::TestWithParam<MisuseCase> {};

TEST_P(Misuse, CallsTheHandlerOnceAndExitsWithStatusOne)
{
    const MisuseCase& c = GetParam();
    EXPECT_EXIT(c.misuse(report_once), testing::ExitedWithCode(1), "^handler: " + regex_escaped(c.message) + "\n$");
}

TEST_P(Misuse, WithoutAHandlerExitsWithStatusOneSilently)
{
    EXPECT_EXIT(GetParam().misuse(nullptr), testing::ExitedWithCode(1), "^$");
}

// A node linked to both terminals through one arc.
void build_path(IntGraph& g)
{
    g.add_node(2);
    g.add_tweights(0, 3, 0);
    g.add_tweights(1, 0, 3);
    g.add_edge(0, 1, 2, 0);
}

const char* const reuse_first = "reuse_trees cannot be used in the first call to maxflow()!";
const char* const list_without_reuse = "changed_list cannot be used without reuse_trees!";

const MisuseCase misuse_cases[] = {
    {"ReuseInTheFirstCall",
     [](ErrorHandler h) {
         IntGraph g(2, 1, h);
         build_path(g);
         g.maxflow(true);
     },
     reuse_first},
    {"ReuseInTheFirstCallAfterReset",
     [](ErrorHandler h) {
         IntGraph g(2, 1, h);
         build_path(g);
         g.maxflow();
         g.reset();
         build_path(g);
         g.maxflow(true);
     },
     reuse_first},
    {"ReuseWithAListInTheFirstCall",
     [](ErrorHandler h) {
         IntGraph g(2, 1, h);
         Block<int> changed(16);
         build_path(g);
         g.maxflow(true, &changed);
     },
     reuse_first},
    {"ListWithoutReuseInTheFirstCall",
     [](ErrorHandler h) {
         IntGraph g(2, 1, h);
         Block<int> changed(16);
         build_path(g);
         g.maxflow(false, &changed);
     },
     list_without_reuse},
    {"ListWithoutReuseLater",
     [](ErrorHandler h) {
         IntGraph g(2, 1, h);
         Block<int> changed(16);
         build_path(g);
         g.maxflow();
         g.maxflow(true, &changed);
         g.maxflow(false, &changed);
     },
     list_without_reuse},
};

INSTANTIATE_TEST_SUITE_P(Maxflow, Misuse, testing::ValuesIn(misuse_cases),
                         [](const testing::TestParamInfo<MisuseCase>& info) { return info.param.name; });

}  // namespace
