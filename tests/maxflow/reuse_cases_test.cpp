// Solving again from the previous trees, case by case: which marked nodes
// move, which are reported, and what the marks, the flags and the orphan
// pool look like between solves.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "cut.h"
#include "graph_test_access.h"
#include "maxflow/graph.h"
#include "network_snapshot.h"
#include "network_data.h"

namespace {

typedef Graph<int, int, int> IntGraph;
typedef GraphTestAccess A;

// Solved, with no flow: source root 0 with child 1; sink root 2 with child
// 3, whose child is 5; free node 4 without links.
void build_trees(IntGraph& g)
{
    g.add_node(6);
    g.add_tweights(0, 5, 0);
    g.add_tweights(2, 0, 4);
    g.add_edge(0, 1, 3, 0);
    g.add_edge(3, 2, 3, 0);
    g.add_edge(5, 3, 2, 0);
    g.maxflow();
}

std::vector<int> ids(const Block<int>& list) { return std::vector<int>(list.begin(), list.end()); }

class Reuse : public testing::Test {
protected:
    Reuse() : g(6, 3), changed(8) { build_trees(g); }
    IntGraph g;
    Block<int> changed;
};

TEST_F(Reuse, WithoutMarkedNodesLeavesEverythingAsItWas)
{
    NetworkSnapshot<IntGraph> expected(g);
    expected.ts_clock += 1;
    expected.solve_count += 1;
    EXPECT_EQ(0, g.maxflow(true, &changed));
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(expected, NetworkSnapshot<IntGraph>(g));
}

TEST_F(Reuse, NodeMarkedTwiceIsChainedOnce)
{
    g.mark_node(1);
    g.mark_node(4);
    g.mark_node(1);
    EXPECT_EQ(&A::node(g, 1), A::queue_first(g)[1]);
    EXPECT_EQ(&A::node(g, 4), A::active_next(A::node(g, 1)));
    EXPECT_EQ(&A::node(g, 4), A::queue_last(g)[1]);
    EXPECT_EQ(&A::node(g, 4), A::active_next(A::node(g, 4)));
    g.maxflow(true, &changed);
    g.test_consistency(nullptr);
    EXPECT_EQ(0u, A::is_marked(A::node(g, 1)));
    EXPECT_EQ(0u, A::is_marked(A::node(g, 4)));
}

TEST_F(Reuse, MarkedNodeInTheTreeOfItsSignIsOnlyRelinked)
{
    const int stamp = A::ts_clock(g) + 1;
    g.set_trcap(1, 2);
    g.mark_node(1);
    g.maxflow(true, &changed);
    EXPECT_TRUE(changed.empty());
    EXPECT_EQ(A::terminal_parent<IntGraph>(), A::parent(A::node(g, 1)));
    EXPECT_EQ(0u, A::is_sink(A::node(g, 1)));
    EXPECT_EQ(1, A::DIST(A::node(g, 1)));
    EXPECT_EQ(stamp, A::TS(A::node(g, 1)));
    g.test_consistency(nullptr);
}

// Terminal residuals rewritten after the first solve, then one reuse solve.
struct EditCase {
    const char* name;
    std::vector<std::pair<int, int>> new_trcaps;  // node, value; each node is marked
    int flow;
    std::vector<int> reported;  // in reporting order
};

class ReuseEdit : public Reuse, public testing::WithParamInterface<EditCase> {};

TEST_P(ReuseEdit, FindsTheFreshCutAndReportsTheMovedNodes)
{
    const EditCase& c = GetParam();
    for (const auto& edit : c.new_trcaps) {
        g.set_trcap(edit.first, edit.second);
        g.mark_node(edit.first);
    }
    const Cut<IntGraph> fresh = fresh_cut<IntGraph>(residual_network(g));
    const int flow = g.maxflow(true, &changed);
    g.test_consistency(nullptr);
    EXPECT_EQ(c.flow, flow);
    EXPECT_EQ(fresh, Cut<IntGraph>(g, flow));
    EXPECT_EQ(c.reported, ids(changed));
}

const EditCase edit_cases[] = {
    {"FreeNodeWithoutTerminalCapacityStaysFree", {{4, 0}}, 0, {}},
    {"FreeNodeTurnedNegativeJoinsTheSinkTree", {{4, -1}}, 0, {4}},
    {"SourceNodeStillPositiveIsNotReported", {{0, 7}, {1, 2}}, 0, {}},
    // Its child loses its parent, is freed, and so is the grandchild.
    {"SinkRootTurnedPositiveLeavesItsSubtree", {{2, 3}}, 0, {2, 3, 5}},
    {"SourceRootWithoutCapacityIsFreedWithItsChild", {{0, 0}}, 0, {0, 1}},
    {"SinkChildWithoutCapacityKeepsItsParent", {{3, 0}}, 0, {}},
    // Node 1 moves to the sink tree, is saturated, freed and re-reached
    // from the source: reported once all the same.
    {"SourceChildTurnedNegativeIsReportedOnce", {{1, -2}}, 2, {1}},
    {"MarkedChildIsNotOrphanedByItsParent", {{2, 3}, {3, -1}}, 0, {2}},
};

INSTANTIATE_TEST_SUITE_P(Reuse, ReuseEdit, testing::ValuesIn(edit_cases),
                         [](const testing::TestParamInfo<EditCase>& info) { return info.param.name; });

// The same edits solved with and without a changed list.
void edit_and_resolve(IntGraph& g, Block<int>* list)
{
    g.set_trcap(2, 3);
    g.mark_node(2);
    g.set_trcap(1, -2);
    g.mark_node(1);
    g.set_rcap(g.get_first_arc() + 4, 5);  // 5 -> 3
    g.mark_node(5);
    g.mark_node(3);
    g.maxflow(true, list);
}

TEST(ReuseWithoutList, BuildsTheSameTreesAndSetsNoFlag)
{
    IntGraph listed(6, 3), unlisted(6, 3);
    build_trees(listed);
    build_trees(unlisted);
    Block<int> changed(8);
    edit_and_resolve(listed, &changed);
    edit_and_resolve(unlisted, nullptr);
    ASSERT_FALSE(changed.empty());

    NetworkSnapshot<IntGraph> expected(listed);
    for (auto& node : expected.nodes) node.is_in_changed_list = 0;
    EXPECT_EQ(expected, NetworkSnapshot<IntGraph>(unlisted));
}

TEST_F(Reuse, ReportedNodeIsReportedAgainOnlyAfterItsRemoval)
{
    g.set_trcap(0, 0);
    g.mark_node(0);
    g.maxflow(true, &changed);
    EXPECT_EQ((std::vector<int>{0, 1}), ids(changed));
    changed.reset();

    // Both come back into the source tree, still flagged.
    g.set_trcap(0, 5);
    g.mark_node(0);
    g.maxflow(true, &changed);
    EXPECT_EQ(IntGraph::SOURCE, g.what_segment(1, IntGraph::SINK));
    EXPECT_TRUE(changed.empty());

    g.remove_from_changed_list(0);
    g.set_trcap(0, 0);
    g.mark_node(0);
    g.maxflow(true, &changed);
    EXPECT_EQ(std::vector<int>{0}, ids(changed));
}

TEST_F(Reuse, FreshSolveDropsMarksAndFlags)
{
    g.set_trcap(2, 3);
    g.mark_node(2);
    g.maxflow(true, &changed);
    ASSERT_FALSE(changed.empty());
    g.mark_node(4);
    g.mark_node(0);
    g.maxflow();
    for (int i = 0; i < g.get_node_num(); ++i) {
        EXPECT_EQ(0u, A::is_marked(A::node(g, i))) << "node " << i;
        EXPECT_EQ(0u, A::is_in_changed_list(A::node(g, i))) << "node " << i;
    }
    g.test_consistency(nullptr);
}

TEST_F(Reuse, OrphanPoolIsKeptAcrossReuseSolvesAndReleasedEverySixtyFourthCall)
{
    EXPECT_EQ(nullptr, A::orphan_cells(g)) << "a fresh solve releases it";
    for (int call = 0; call < 200; ++call) {
        const int solve_count = A::solve_count(g);
        g.mark_node(call % 6);
        g.maxflow(true);
        EXPECT_EQ(solve_count % 64 == 0, A::orphan_cells(g) == nullptr) << "call with solve_count " << solve_count;
    }
    g.maxflow();
    EXPECT_EQ(nullptr, A::orphan_cells(g));
}

}  // namespace
