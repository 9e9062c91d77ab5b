// test_consistency on hand-made solver states: each broken invariant stops
// the process with the expression that states it; sound states pass.
#include <gtest/gtest.h>

#include "death_patterns.h"
#include "graph_test_access.h"
#include "maxflow/graph.h"

namespace {

typedef Graph<int, int, int> IntGraph;
typedef GraphTestAccess A;

// Solved, with no flow: source root 0 with child 1, free node 2, sink root
// 3 with child 4. Arcs: 0->1 (3) and 0->2 (0) leave the source tree,
// 4->3 (4) links the child to the sink root, 2->4 (0) touches the free node.
class SolvedNetwork : public testing::Test {
protected:
    // Both edges at node 2 have capacity 0, so no path joins the terminals: the solve pushes
    // nothing and leaves two separate trees around a free node.
    SolvedNetwork() : g(5, 4)
    {
        g.add_node(5);
        // tr_cap counts source capacity as positive and sink capacity as negative, so node 0 holds
        // 5 and node 3 holds -2.
        g.add_tweights(0, 5, 0);
        g.add_tweights(3, 0, 2);
        g.add_edge(0, 1, 3, 0);
        g.add_edge(0, 2, 0, 0);
        g.add_edge(4, 3, 4, 0);
        g.add_edge(2, 4, 0, 0);
        g.maxflow();
    }
    IntGraph::node& node(int i) { return A::node(g, i); }
    // Edge k, counted from 0 in the order added, owns arc 2k forward and arc 2k+1 back: arc 4 is
    // 4->3, arc 6 is 2->4.
    IntGraph::arc& arc(int k) { return A::arc(g, k); }
    IntGraph g;
};

// The broken cases pick nodes and arcs by number, so they mean something only while the solve
// yields exactly these trees. A parent arc points from child to parent: node 1 has the reverse arc
// 1, node 4 the forward arc 4.
TEST_F(SolvedNetwork, HasTheTreesTheCasesBreak)
{
    EXPECT_EQ(A::terminal_parent<IntGraph>(), A::parent(node(0)));
    EXPECT_EQ(&arc(1), A::parent(node(1)));
    EXPECT_EQ(nullptr, A::parent(node(2)));
    EXPECT_EQ(A::terminal_parent<IntGraph>(), A::parent(node(3)));
    EXPECT_EQ(&arc(4), A::parent(node(4)));
    g.test_consistency(nullptr);
}

TEST_F(SolvedNetwork, PassesWithItsCurrentNodeSelfLinked)
{
    // A self-link marks an active node that ends its chain. Node 0 is on no queue, so the check
    // can account for it only through the argument.
    A::active_next(node(0)) = &node(0);
    g.test_consistency(&node(0));
}

TEST_F(SolvedNetwork, PassesWithAMarkedChain)
{
    g.mark_node(1);
    g.mark_node(2);
    g.test_consistency(nullptr);
}

TEST_F(SolvedNetwork, PassesInTheStateAFreshSolveStartsFrom)
{
    // Every terminal-linked node an active root, queued in id order.
    for (int i = 0; i < 5; ++i) {
        // Clears what the earlier solve left, so that nodes 1, 2 and 4 are free and only the two
        // roots set below have a parent.
        A::parent(node(i)) = nullptr;
        A::TS(node(i)) = 0;
    }
    for (int i : {0, 3}) {
        A::parent(node(i)) = A::terminal_parent<IntGraph>();
        A::DIST(node(i)) = 1;
    }
    // The chain runs 0 -> 3 and ends at node 3's self-link, which queue_last must name too.
    A::queue_first(g)[1] = &node(0);
    A::active_next(node(0)) = &node(3);
    A::active_next(node(3)) = &node(3);
    A::queue_last(g)[1] = &node(3);
    g.test_consistency(nullptr);
}

TEST(Consistency, PassesOnANetworkWithoutNodes)
{
    IntGraph g(0, 0);
    g.test_consistency(nullptr);
    g.maxflow();
    g.test_consistency(nullptr);
}

struct BrokenState {
    const char* name;
    // Runs on the solved network; current_node starts as null and is passed to the check, so a
    // case may set it as well.
    void (*corrupt)(IntGraph& g, IntGraph::node*& current_node);
    const char* expression;
};

// SolvedNetwork already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class BrokenInvariant : public SolvedNetwork, public testing::WithParamInterface<BrokenState> {};

TEST_P(BrokenInvariant, StopsTheCheckWithItsExpression)
{
    const BrokenState& c = GetParam();
    IntGraph::node* current_node = nullptr;
    c.corrupt(g, current_node);
    // The check dies in a child process, while the damage is done to this test's own fixture and
    // reaches no other case.
    EXPECT_DEATH(g.test_consistency(current_node), failed_check("maxflow", "test_consistency", c.expression));
}

// Each case breaks one rule, and the expression must match in full, so a stop at another check
// fails the test.
const BrokenState broken_states[] = {
    {"ActiveNodeOnNoQueue", [](IntGraph& g, IntGraph::node*&) { A::active_next(A::node(g, 1)) = &A::node(g, 1); },
     "num1 == num2"},
    {"QueueEndsAwayFromItsRecordedTail",
     [](IntGraph& g, IntGraph::node*&) {
         // The chain 0 -> 1 ends at node 1, but the recorded tail is node 0.
         A::queue_first(g)[1] = &A::node(g, 0);
         A::active_next(A::node(g, 0)) = &A::node(g, 1);
         A::active_next(A::node(g, 1)) = &A::node(g, 1);
         A::queue_last(g)[1] = &A::node(g, 0);
     },
     "i == queue_last[r]"},
    {"CurrentNodeLinkedOnward",
     [](IntGraph& g, IntGraph::node*& current) {
         // The current node must end its own chain; here the walk from node 0 ends at node 1.
         A::active_next(A::node(g, 0)) = &A::node(g, 1);
         A::active_next(A::node(g, 1)) = &A::node(g, 1);
         current = &A::node(g, 0);
     },
     "i == current_node"},
    {"SourceRootWithoutSourceCapacity", [](IntGraph& g, IntGraph::node*&) { A::tr_cap(A::node(g, 0)) = 0; },
     "i->tr_cap > 0"},
    {"SinkRootWithoutSinkCapacity", [](IntGraph& g, IntGraph::node*&) { A::tr_cap(A::node(g, 3)) = 1; },
     "i->tr_cap < 0"},
    {"SourceTreeLinkWithoutResidual", [](IntGraph& g, IntGraph::node*&) { A::r_cap(A::arc(g, 0)) = 0; },
     "i->parent->sister->r_cap > 0"},
    {"SinkTreeLinkWithoutResidual", [](IntGraph& g, IntGraph::node*&) { A::r_cap(A::arc(g, 4)) = 0; },
     "i->parent->r_cap > 0"},
    {"PassiveSourceNodeWithSinkCapacity", [](IntGraph& g, IntGraph::node*&) { A::tr_cap(A::node(g, 1)) = -1; },
     "i->tr_cap >= 0"},
    {"PassiveSinkNodeWithSourceCapacity", [](IntGraph& g, IntGraph::node*&) { A::tr_cap(A::node(g, 4)) = 1; },
     "i->tr_cap <= 0"},
    {"PassiveSourceNodeNextToAFreeNode", [](IntGraph& g, IntGraph::node*&) { A::r_cap(A::arc(g, 2)) = 1; },
     "a->head->parent && !a->head->is_sink"},
    {"PassiveSinkNodeNextToAFreeNode", [](IntGraph& g, IntGraph::node*&) { A::r_cap(A::arc(g, 6)) = 1; },
     "a->head->parent && a->head->is_sink"},
    {"ChildStampNewerThanItsParent", [](IntGraph& g, IntGraph::node*&) { A::TS(A::node(g, 1)) = A::TS(A::node(g, 0)) + 1; },
     "i->TS <= i->parent->head->TS"},
    {"EqualStampWithDistanceNotLarger",
     [](IntGraph& g, IntGraph::node*&) {
         // With equal stamps the child's distance must be strictly larger than its parent's, so
         // equal distances are enough to break the rule.
         A::TS(A::node(g, 1)) = A::TS(A::node(g, 0));
         A::DIST(A::node(g, 1)) = A::DIST(A::node(g, 0));
     },
     "i->DIST > i->parent->head->DIST"},
};

INSTANTIATE_TEST_SUITE_P(Consistency, BrokenInvariant, testing::ValuesIn(broken_states),
                         [](const testing::TestParamInfo<BrokenState>& info) { return info.param.name; });

}  // namespace
