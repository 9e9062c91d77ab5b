// Small solves whose outcome is known by hand, in every instantiation.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "cut.h"
#include "graph_test_access.h"
#include "graph_types.h"
#include "maxflow/graph.h"
#include "network_data.h"

namespace {

template <class G> class SolverCases : public testing::Test {};

TYPED_TEST_SUITE(SolverCases, AllGraphs);

TYPED_TEST(SolverCases, NetworkWithoutNodes)
{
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
    g.set_rcap(g.get_first_arc(), 2);  // 0 -> 1 gets two more units
    EXPECT_EQ(3, g.maxflow());
    EXPECT_EQ(1, g.get_trcap(0));
    EXPECT_EQ(-1, g.get_trcap(2));
    for (auto d : {TypeParam::SOURCE, TypeParam::SINK}) {
        EXPECT_EQ(TypeParam::SOURCE, g.what_segment(0, d));
        EXPECT_EQ(TypeParam::SINK, g.what_segment(1, d));
        EXPECT_EQ(TypeParam::SINK, g.what_segment(2, d));
    }
}

}  // namespace
