// Reading and overwriting residual capacities: an edit changes exactly the
// value it names and leaves trees, queues, marks and the flow alone.
#include <gtest/gtest.h>

#include "graph_types.h"
#include "maxflow/graph.h"
#include "network_snapshot.h"

namespace {

template <class G> class Editing : public testing::Test {
protected:
    // A solved network (source tree 0-2, sink tree 3, free 4) with a
    // marked chain pending, so that every kind of state is there to disturb.
    Editing() : g(5, 4)
    {
        g.add_node(5);
        g.add_tweights(0, 6, 0);
        g.add_tweights(3, 0, 2);
        g.add_edge(0, 1, 3, 0);
        g.add_edge(1, 2, 2, 1);
        g.add_edge(2, 3, 1, 0);
        g.add_edge(4, 3, 0, 0);
        g.maxflow();
        g.mark_node(1);
    }
    G g;
};

TYPED_TEST_SUITE(Editing, AllGraphs);

TYPED_TEST(Editing, SolveLeavesResidualsThatAddUpPerPair)
{
    TypeParam& g = this->g;
    // One unit went 0 -> 1 -> 2 -> 3 -> sink.
    EXPECT_EQ(1, g.get_flow());
    EXPECT_EQ(5, g.get_trcap(0));
    EXPECT_EQ(-1, g.get_trcap(3));
    const int r_caps[][2] = {{2, 1}, {1, 2}, {0, 1}, {0, 0}};
    auto* a = g.get_first_arc();
    for (const auto& pair : r_caps) {
        EXPECT_EQ(pair[0], g.get_rcap(a));
        a = g.get_next_arc(a);
        EXPECT_EQ(pair[1], g.get_rcap(a));
        a = g.get_next_arc(a);
    }
}

TYPED_TEST(Editing, SetTrcapChangesOnlyThatResidual)
{
    TypeParam& g = this->g;
    for (int value : {-4, 0, 9}) {
        NetworkSnapshot<TypeParam> expected(g);
        g.set_trcap(2, value);
        EXPECT_EQ(value, g.get_trcap(2));
        expected.nodes[2].tr_cap = value;
        EXPECT_EQ(expected, NetworkSnapshot<TypeParam>(g)) << "after set_trcap(2, " << value << ")";
    }
}

TYPED_TEST(Editing, AddTweightsAfterSetTrcapNetsAgainstTheNewValue)
{
    TypeParam& g = this->g;
    const auto flow = g.get_flow();
    g.set_trcap(4, -3);
    EXPECT_EQ(flow, g.get_flow());
    g.add_tweights(4, 5, 1);  // to the sink now 1 + 3
    EXPECT_EQ(1, g.get_trcap(4));
    EXPECT_EQ(flow + 4, g.get_flow());
}

TYPED_TEST(Editing, SetRcapChangesOnlyThatArc)
{
    TypeParam& g = this->g;
    for (int k = 0; k < g.get_arc_num(); ++k) {
        NetworkSnapshot<TypeParam> expected(g);
        auto* a = g.get_first_arc() + k;
        g.set_rcap(a, 7);
        EXPECT_EQ(7, g.get_rcap(a));
        expected.arcs[k].r_cap = 7;
        EXPECT_EQ(expected, NetworkSnapshot<TypeParam>(g)) << "after set_rcap on arc " << k;
    }
}

TYPED_TEST(Editing, ResetEmptiesTheArcWalk)
{
    TypeParam& g = this->g;
    g.reset();
    EXPECT_EQ(0, g.get_node_num());
    EXPECT_EQ(0, g.get_arc_num());
}

}  // namespace
