// Small solves whose outcome is known by hand, in every instantiation.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cut.h"
#include "graph_test_access.h"
#include "graph_types.h"
#include "maxflow/graph.h"
#include "network_data.h"
#include "reference_maxflow.h"

namespace {

// Builds networks of a few nodes, solves them and compares flow, segments and residuals with
// values worked out by hand, then goes on to flows too large or too fine for the capacity type.
// Asking for a segment with both defaults tells tree nodes from free ones: a free node echoes the
// default, a tree node gives the same answer twice. The residuals checked after a solve show where
// the flow went.
template <class G> class SolverCases : public testing::Test {};

TYPED_TEST_SUITE(SolverCases, AllGraphs);

TYPED_TEST(SolverCases, NetworkWithoutNodes)
{
    // An empty network still counts as a solve, and no orphan pool is left behind.
    TypeParam g(0, 0);
    EXPECT_EQ(0, g.maxflow());
    EXPECT_EQ(1, GraphTestAccess::solve_count(g));
    EXPECT_EQ(nullptr, GraphTestAccess::orphan_cells(g));
    g.test_consistency(nullptr);
}

TYPED_TEST(SolverCases, NoResidualTerminalCapacityLeavesEveryNodeFree)
{
    TypeParam g(3, 2);
    g.add_node(3);
    // Equal weights cancel at once: each node settles 2, which makes the 6 expected below, and
    // keeps a residual of 0. No tree has a root to grow from.
    for (int i = 0; i < 3; ++i) g.add_tweights(i, 2, 2);
    g.add_edge(0, 1, 5, 5);
    g.add_edge(1, 2, 5, 0);
    for (auto d : {TypeParam::SOURCE, TypeParam::SINK})
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d, g.what_segment(i, d)) << "before the solve, node " << i;

    EXPECT_EQ(6, g.maxflow()) << "the flow add_tweights settled";
    EXPECT_EQ(1, GraphTestAccess::solve_count(g));
    for (auto d : {TypeParam::SOURCE, TypeParam::SINK})
        for (int i = 0; i < 3; ++i) EXPECT_EQ(d, g.what_segment(i, d)) << "node " << i;
}

TYPED_TEST(SolverCases, TwoNodeExample)
{
    // The path carries min(5, 4, 3) = 3. That leaves 5 - 3 = 2 at node 0, 0 at node 1, 4 - 3 = 1
    // on the arc and 3 on its sister.
    TypeParam g(2, 1);
    g.add_node(2);
    g.add_tweights(0, 5, 0);
    g.add_tweights(1, 0, 3);
    g.add_edge(0, 1, 4, 0);
    EXPECT_EQ(3, g.maxflow());
    g.test_consistency(nullptr);
    // Node 1 lost its sink link and was then reached from node 0.
    for (auto d : {TypeParam::SOURCE, TypeParam::SINK}) {
        EXPECT_EQ(TypeParam::SOURCE, g.what_segment(0, d));
        EXPECT_EQ(TypeParam::SOURCE, g.what_segment(1, d));
    }
    EXPECT_EQ(2, g.get_trcap(0));
    EXPECT_EQ(0, g.get_trcap(1));
    EXPECT_EQ(1, g.get_rcap(g.get_first_arc()));
    EXPECT_EQ(3, g.get_rcap(g.get_next_arc(g.get_first_arc())));
}

TYPED_TEST(SolverCases, ArcAloneSaturatedLeavesBothRootsInTheirTrees)
{
    TypeParam g(2, 1);
    g.add_node(2);
    g.add_tweights(0, 10, 0);
    g.add_tweights(1, 0, 10);
    g.add_edge(0, 1, 2, 0);
    EXPECT_EQ(2, g.maxflow());
    g.test_consistency(nullptr);
    // The arc is full after 2 units, so neither tree can reach the other. Both roots keep 10 - 2 =
    // 8 of their terminal capacity, negative on the sink side.
    for (auto d : {TypeParam::SOURCE, TypeParam::SINK}) {
        EXPECT_EQ(TypeParam::SOURCE, g.what_segment(0, d));
        EXPECT_EQ(TypeParam::SINK, g.what_segment(1, d));
    }
    EXPECT_EQ(8, g.get_trcap(0));
    EXPECT_EQ(-8, g.get_trcap(1));
}

TYPED_TEST(SolverCases, SecondFreshSolveFindsNoFurtherFlow)
{
    std::mt19937 rng(3);
    TypeParam g(0, 0);
    build(g, grid_network(rng, 9, 8, TestCapacities<TypeParam>::arc, TestCapacities<TypeParam>::terminal));
    const auto flow = g.maxflow();
    const Cut<TypeParam> first(g, flow);
    // The returned value is the total so far, so a second solve that finds no path returns the
    // same number.
    EXPECT_EQ(first, Cut<TypeParam>(g, g.maxflow()));
    EXPECT_EQ(2, GraphTestAccess::solve_count(g));
    g.test_consistency(nullptr);
}

TYPED_TEST(SolverCases, FreshSolveStartsFromTheEditedResiduals)
{
    TypeParam g(3, 2);
    g.add_node(3);
    g.add_tweights(0, 4, 0);
    g.add_tweights(2, 0, 4);
    g.add_edge(0, 1, 1, 0);
    g.add_edge(1, 2, 4, 0);
    EXPECT_EQ(1, g.maxflow());
    // The first solve used up this arc's single unit. The new 2 bring the total to 1 + 2 = 3 and
    // leave 4 - 3 = 1 at each terminal.
    g.set_rcap(g.get_first_arc(), 2);  // 0 -> 1 gets two more units
    EXPECT_EQ(3, g.maxflow());
    EXPECT_EQ(1, g.get_trcap(0));
    EXPECT_EQ(-1, g.get_trcap(2));
    for (auto d : {TypeParam::SOURCE, TypeParam::SINK}) {
        EXPECT_EQ(TypeParam::SOURCE, g.what_segment(0, d));
        // Arc 0 -> 1 is full again while 1 -> 2 has one unit left, so node 1 still reaches the
        // sink.
        EXPECT_EQ(TypeParam::SINK, g.what_segment(1, d));
        EXPECT_EQ(TypeParam::SINK, g.what_segment(2, d));
    }
}

// Flows past what an int holds, in the instantiations that sum the flow in
// 64 bits: settled by add_tweights alone, and carried by augmenting paths.
template <class G> class WideFlow : public testing::Test {};
TYPED_TEST_SUITE(WideFlow, WideFlowGraphs);

TYPED_TEST(WideFlow, TerminalWeightsSettleMoreThanAnIntHolds)
{
    TypeParam g(3, 0);
    g.add_node(3);
    // Each weight fits an int, but two settled nodes already make 4000000000, past the int maximum
    // of 2147483647.
    for (int i = 0; i < 3; ++i) g.add_tweights(i, 2000000000, 2000000000);
    EXPECT_EQ(6000000000LL, g.maxflow());
}

TYPED_TEST(WideFlow, AugmentingPathsCarryMoreThan32Bits)
{
    typedef typename TypeParam::terminal_capacity_type tcaptype;
    // Terminal links that no augmenting path saturates alone, alternating
    // between the source and the sink, so that the arcs bound the flow.
    const long long link = std::numeric_limits<tcaptype>::max();
    std::mt19937 rng(11);
    NetworkData net = grid_network(rng, 12, 10, TestCapacities<TypeParam>::arc, 0);
    net.terminals.clear();
    for (int i = 0; i < net.node_count; ++i) net.terminals.push_back({i, i % 2 ? link : 0, i % 2 ? 0 : link});
    TypeParam g(0, 0);
    build(g, net);
    ReferenceMaxflow<long long> reference(net.node_count);
    build(reference, net);
    const long long expected = reference.solve();
    // Guards the test itself: a smaller flow would not show that the sum is kept in 64 bits.
    ASSERT_GT(expected, 1LL << 32);
    EXPECT_EQ(expected, g.maxflow());
    g.test_consistency(nullptr);
}

// Each terminal capacity is exact in float, their sum only in double.
TEST(FloatCapacitiesDoubleFlow, SumsTheFlowInDouble)
{
    Graph<float, float, double> g(3, 1);
    g.add_node(3);
    g.add_tweights(0, 16777216.0f, 0);
    g.add_tweights(1, 0, 16777216.0f);
    g.add_edge(0, 1, 16777216.0f, 0);
    // Settles 1 on top of the 16777216 that the path carries. A float sum would round 16777217
    // back to 16777216.
    g.add_tweights(2, 1, 1);
    EXPECT_EQ(16777217.0, g.maxflow());
}

}  // namespace
