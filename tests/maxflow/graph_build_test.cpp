// Building a network: room and growth of the two arrays, ids, the arc
// pairs and out-lists, moves of the arrays under a solved network, terminal
// weights, reset, and the records' layout.
#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "graph_test_access.h"
#include "graph_types.h"
#include "maxflow/graph.h"
#include "network_snapshot.h"

namespace {

// These tests build small networks through the public calls and check the resulting ids, residuals
// and array room, reading private state through GraphTestAccess. Small helpers turn a network into
// comparable values: the room of its two arrays, the arcs in creation order, and the out-list of
// one node. The growth tests add nodes and edges until an array is reallocated at another address,
// then check that trees, sisters and the marked chain still hold. The later tests cover terminal
// weights, reset, moves and the largest values accepted. Compile-time assertions fix the copy and
// move traits, the access limits and the record sizes.
typedef Graph<int, int, int> IntGraph;
typedef GraphTestAccess A;

static_assert(!std::is_copy_constructible<IntGraph>::value && !std::is_copy_assignable<IntGraph>::value,
              "a copy would free the same arrays twice");
static_assert(std::is_nothrow_move_constructible<IntGraph>::value && std::is_nothrow_move_assignable<IntGraph>::value,
              "containers move networks only when moving cannot throw");
static_assert(std::is_same<Graph<short, int, float>::capacity_type, short>::value &&
                  std::is_same<Graph<short, int, float>::terminal_capacity_type, int>::value &&
                  std::is_same<Graph<short, int, float>::flow_type, float>::value,
              "each alias names its own template argument");

// Whether a client could reach a record's residual or the node array.
template <class G, class = void> struct ClientSeesArcFields : std::false_type {};
// Access checks are part of template substitution, so a private r_cap does not stop the build. It
// only removes this specialization, and the primary template's false_type is chosen. The decltype
// must yield void to match the primary's default second argument.
template <class G>
struct ClientSeesArcFields<G, decltype(void(std::declval<typename G::arc&>().r_cap))> : std::true_type {};
template <class G, class = void> struct ClientSeesNodeArray : std::false_type {};
template <class G> struct ClientSeesNodeArray<G, decltype(void(std::declval<G&>().nodes))> : std::true_type {};
static_assert(!ClientSeesArcFields<IntGraph>::value && !ClientSeesNodeArray<IntGraph>::value,
              "clients work through the operations, never on the records");
static_assert(!std::is_copy_constructible<Block<int>>::value, "a copy would free the same blocks twice");
static_assert(!std::is_copy_constructible<DBlock<IntGraph::nodeptr>>::value,
              "a copy would free the same blocks twice");

// The records are sized for cache use on large grids.
static_assert(sizeof(void*) != 8 || sizeof(IntGraph::arc) == 32, "arc record of Graph<int,int,int>");
// The three links head, next_out and sister take 24 bytes with 8-byte pointers, so even a two-byte
// r_cap is padded to the same 32 bytes that an eight-byte one fills. On other pointer sizes the
// first operand is true and the check does not apply.
static_assert(sizeof(void*) != 8 || sizeof(Graph<short, int, int>::arc) == 32, "arc record");
static_assert(sizeof(void*) != 8 || sizeof(IntGraph::node) <= 48, "node record of Graph<int,int,int>");
static_assert(sizeof(void*) != 8 || sizeof(Graph<double, double, double>::node) <= 48, "node record");
static_assert(sizeof(void*) != 8 || sizeof(Graph<long long, long long, long long>::arc) == 32, "arc record");
static_assert(sizeof(void*) != 8 || sizeof(Graph<long long, long long, long long>::node) <= 48, "node record");

long long node_room(const IntGraph& g) { return A::node_room(g); }
long long arc_room(const IntGraph& g) { return A::arc_room(g); }

struct HintCase {
    const char* name;
    int node_hint, edge_hint;
    // Expected room, counted in records. One edge needs two arcs, so arc_room is twice the edge
    // hint once that hint has been raised to at least 16.
    long long node_room, arc_room;
};

class ConstructionHints : public testing::TestWithParam<HintCase> {};

TEST_P(ConstructionHints, GiveRoomForAtLeastSixteenNodesAndThirtyTwoArcs)
{
    const HintCase& c = GetParam();
    IntGraph g(c.node_hint, c.edge_hint);
    EXPECT_EQ(c.node_room, node_room(g));
    EXPECT_EQ(c.arc_room, arc_room(g));
    EXPECT_EQ(0, g.get_node_num());
    EXPECT_EQ(0, g.get_arc_num());
    EXPECT_EQ(0, g.get_flow());
    EXPECT_EQ(0, A::solve_count(g));
    // No orphan cells exist until a solve has needed them, so a fresh network holds only its two
    // arrays.
    EXPECT_EQ(nullptr, A::orphan_cells(g));
}

// Each hint is raised to 16 separately: 17 edges give 34 arcs, while the pair 100 and 1 gives room
// for 100 nodes and still 32 arcs.
INSTANTIATE_TEST_SUITE_P(Graph, ConstructionHints,
                         testing::Values(HintCase{"ZeroIsRaised", 0, 0, 16, 32},
                                         HintCase{"NegativeIsRaised", -5, -1, 16, 32},
                                         HintCase{"FifteenIsRaised", 15, 15, 16, 32},
                                         HintCase{"SixteenIsKept", 16, 16, 16, 32},
                                         HintCase{"SeventeenIsKept", 17, 17, 17, 34},
                                         HintCase{"EachHintOnItsOwn", 100, 1, 100, 32}),
                         [](const testing::TestParamInfo<HintCase>& info) { return info.param.name; });

// Room of the array after each growth, and how many records were in use then.
struct Growth {
    long long in_use, room;
    bool operator==(const Growth& o) const { return in_use == o.in_use && room == o.room; }
};
// GoogleTest prints values with operator<< when a comparison fails, so a wrong growth list shows
// readable steps instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Growth& g)
{
    return out << "(" << g.in_use << " in use -> room " << g.room << ")";
}

TEST(GraphGrowth, NodeRoomGrowsByHalfWhenOneMoreNodeIsNeeded)
{
    IntGraph g(16, 16);
    std::vector<Growth> growths;
    for (int k = 0; k < 300; ++k) {
        const long long room = node_room(g);
        EXPECT_EQ(k, g.add_node(1));
        // Gives node k the residual k + 1, a value unique to it, so the loop at the end can tell
        // whether a growth lost or shifted a record.
        g.add_tweights(k, k + 1, 0);
        if (node_room(g) != room) growths.push_back({g.get_node_num(), node_room(g)});
    }
    // A growth comes with the first node that no longer fits, so in_use is the old room plus one.
    // The new room is the old one plus half of it, rounded down: 16 + 8 = 24, and later 81 + 40 =
    // 121.
    const std::vector<Growth> expected = {{17, 24}, {25, 36}, {37, 54}, {55, 81}, {82, 121}, {122, 181}, {182, 271}, {272, 406}};
    EXPECT_EQ(expected, growths);
    // Ids keep naming the same nodes across every growth.
    for (int k = 0; k < 300; ++k) EXPECT_EQ(k + 1, g.get_trcap(k)) << "node " << k;
}

TEST(GraphGrowth, ArcRoomGrowsByHalfRoundedUpToEven)
{
    IntGraph g(16, 16);
    g.add_node(2);
    std::vector<Growth> growths;
    for (int k = 0; k < 200; ++k) {
        const long long room = arc_room(g);
        // The capacity k labels the edge, so the walk below can recognise it after the array has
        // grown. The reverse arc gets 0.
        g.add_edge(0, 1, k, 0);
        if (arc_room(g) != room) growths.push_back({g.get_arc_num(), arc_room(g)});
    }
    // Arcs arrive in pairs, so in_use is the old room plus two. Half is added and an odd result is
    // raised by one, which keeps a pair from being split at the end of the array: 162 + 81 = 243
    // becomes 244, and 366 + 183 = 549 becomes 550.
    const std::vector<Growth> expected = {{34, 48}, {50, 72}, {74, 108}, {110, 162}, {164, 244}, {246, 366}, {368, 550}};
    EXPECT_EQ(expected, growths);
    IntGraph::arc* a = g.get_first_arc();
    // Two steps at a time visit only the forward arcs, because the reverse arc of an edge directly
    // follows its forward arc.
    for (int k = 0; k < 200; ++k, a = g.get_next_arc(g.get_next_arc(a))) EXPECT_EQ(k, g.get_rcap(a));
}

struct AddNodeCase {
    const char* name;
    int in_use, num;
    long long room_after;
};

class AddNodeRoom : public testing::TestWithParam<AddNodeCase> {};

TEST_P(AddNodeRoom, GrowsByHalfOrToWhatIsNeeded)
{
    const AddNodeCase& c = GetParam();
    IntGraph g(16, 16);
    if (c.in_use) g.add_node(c.in_use);
    // add_node returns the id of the first node it adds, which equals the node count before the
    // call.
    EXPECT_EQ(c.in_use, g.add_node(c.num));
    EXPECT_EQ(c.in_use + c.num, g.get_node_num());
    EXPECT_EQ(c.room_after, node_room(g));
}

// With 10 of 16 nodes in use, 7 more need 17 and growth by half gives 24. Adding 14 needs exactly
// 24, so half still suffices. Adding 100 needs 110, more than 24, so the room becomes exactly 110.
INSTANTIATE_TEST_SUITE_P(Graph, AddNodeRoom,
                         testing::Values(AddNodeCase{"ExactFillDoesNotGrow", 10, 6, 16},
                                         AddNodeCase{"OneOverGrowsByHalf", 10, 7, 24},
                                         AddNodeCase{"HalfIsJustEnough", 10, 14, 24},
                                         AddNodeCase{"HalfIsNotEnough", 10, 100, 110},
                                         AddNodeCase{"FirstCallTooLargeForTheHint", 0, 40, 40}),
                         [](const testing::TestParamInfo<AddNodeCase>& info) { return info.param.name; });

TEST(GraphIds, AreHandedOutConsecutivelyFromZero)
{
    IntGraph g(0, 0);
    EXPECT_EQ(0, g.add_node(3));
    EXPECT_EQ(3, g.add_node(1));
    EXPECT_EQ(4, g.get_node_num());
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(0, g.get_trcap(i));
        // The second argument is the answer given for a node in neither tree, so SINK comes back
        // here although the node has no link to the sink.
        EXPECT_EQ(IntGraph::SINK, g.what_segment(i, IntGraph::SINK)) << "a new node is free";
    }
}

// Arc ends and residual capacities as the arc walk reports them.
struct ArcView {
    int tail, head, r_cap;
    bool operator==(const ArcView& o) const { return tail == o.tail && head == o.head && r_cap == o.r_cap; }
};
std::ostream& operator<<(std::ostream& out, const ArcView& a)
{
    return out << a.tail << "->" << a.head << " (" << a.r_cap << ")";
}

// Reads through the const operations only.
std::vector<ArcView> walk_arcs(const IntGraph& g)
{
    std::vector<ArcView> arcs;
    const IntGraph::arc* a = g.get_first_arc();
    // The count ends this walk, not a null pointer: the step after the last arc gives the end of
    // the used records, which must not be read.
    for (int k = 0; k < g.get_arc_num(); ++k, a = g.get_next_arc(a)) {
        ArcView v{};
        g.get_arc_ends(a, v.tail, v.head);
        v.r_cap = g.get_rcap(a);
        arcs.push_back(v);
    }
    return arcs;
}

std::vector<ArcView> walk_out_list(const IntGraph& g, int i)
{
    std::vector<ArcView> arcs;
    // Unlike the array walk, an out-list is linked through next_out and ends with null. A node
    // without arcs gives an empty result.
    for (IntGraph::arc* a = A::first_out(A::node(g, i)); a; a = A::next_out(*a)) {
        ArcView v{};
        g.get_arc_ends(a, v.tail, v.head);
        v.r_cap = g.get_rcap(a);
        arcs.push_back(v);
    }
    return arcs;
}

TEST(GraphArcs, FirstEdgeMakesTwoSisterArcs)
{
    IntGraph g(8, 8);
    g.add_node(6);
    g.add_edge(2, 5, 7, 3);
    EXPECT_EQ(2, g.get_arc_num());
    EXPECT_EQ((std::vector<ArcView>{{2, 5, 7}, {5, 2, 3}}), walk_arcs(g));
    // The sister links must point at each other, since pushing flow over one arc adds to the
    // residual of the other.
    EXPECT_EQ(&A::arc(g, 1), A::sister(A::arc(g, 0)));
    EXPECT_EQ(&A::arc(g, 0), A::sister(A::arc(g, 1)));
}

TEST(GraphArcs, WalkAndOutListsFollowCreationOrder)
{
    IntGraph g(4, 4);
    g.add_node(4);
    // Parallel, antiparallel and zero-capacity edges are all kept as given.
    const int edges[][4] = {{0, 1, 5, 1}, {0, 2, 6, 0}, {1, 0, 2, 3}, {0, 1, 0, 0}, {3, 2, 4, 4}};
    std::vector<ArcView> expected;
    for (const auto& e : edges) {
        g.add_edge(e[0], e[1], e[2], e[3]);
        // One edge yields two neighbouring entries, the forward arc and then its reverse with the
        // ends swapped and the reverse capacity.
        expected.push_back({e[0], e[1], e[2]});
        expected.push_back({e[1], e[0], e[3]});
    }
    EXPECT_EQ(10, g.get_arc_num());
    EXPECT_EQ(expected, walk_arcs(g));
    EXPECT_EQ(g.get_first_arc() + g.get_arc_num(), A::arc_last(g));

    // Newest arc first; the arcs a node enters are the sisters of its out-arcs.
    EXPECT_EQ((std::vector<ArcView>{{0, 1, 0}, {0, 1, 3}, {0, 2, 6}, {0, 1, 5}}), walk_out_list(g, 0));
    // Node 1 owns the reverse arcs of edges 0->1 and the forward arc of 1->0. From newest to
    // oldest these have residuals 0, 2 and 1.
    EXPECT_EQ((std::vector<ArcView>{{1, 0, 0}, {1, 0, 2}, {1, 0, 1}}), walk_out_list(g, 1));
    EXPECT_EQ((std::vector<ArcView>{{2, 3, 4}, {2, 0, 0}}), walk_out_list(g, 2));
    EXPECT_EQ((std::vector<ArcView>{{3, 2, 4}}), walk_out_list(g, 3));
}

TEST(GraphArcs, EmptyNetworkHasNoArcs)
{
    IntGraph g(0, 0);
    g.add_node(2);
    EXPECT_EQ(0, g.get_arc_num());
    EXPECT_EQ(A::arc_last(g), g.get_first_arc());
}

// Every out-arc leaves its node, is its sister's sister, and every tree
// link is one of the node's out-arcs. Walking by pointer finds links that
// an array move left pointing into the old array.
void expect_links_walk_consistently(IntGraph& g)
{
    for (int i = 0; i < g.get_node_num(); ++i) {
        IntGraph::node& n = A::node(g, i);
        bool parent_found = false;
        for (IntGraph::arc* a = A::first_out(n); a; a = A::next_out(*a)) {
            // The range check comes before the lines that read through the pointer. ASSERT leaves
            // the helper at once, so a link into the old array is reported and not followed.
            ASSERT_TRUE(a >= A::arcs(g) && a < A::arc_last(g)) << "out-arc of node " << i;
            // An arc record stores no tail. The node it leaves is the head of its sister, so this
            // confirms that the arc is in the right node's list.
            EXPECT_EQ(&n, A::head(*A::sister(*a))) << "node " << i;
            EXPECT_EQ(a, A::sister(*A::sister(*a))) << "node " << i;
            EXPECT_TRUE(A::head(*a) >= A::nodes(g) && A::head(*a) < A::node_last(g)) << "node " << i;
            parent_found = parent_found || a == A::parent(n);
        }
        const IntGraph::arc* parent = A::parent(n);
        // A parent can be null or one of two reserved values for a terminal link and an orphan.
        // None of these is an arc of the out-list, so only the remaining values are looked up
        // there.
        const bool arc_parent =
            parent && parent != A::terminal_parent<IntGraph>() && parent != A::orphan_parent<IntGraph>();
        if (arc_parent) {
            EXPECT_TRUE(parent_found) << "tree link of node " << i;
        }
    }
}

// realloc may extend an array in place. A block allocated behind the array
// takes that room away, so sooner or later a growth has to move it.
class GrowthThatMoves : public testing::Test {
protected:
    // Each round allocates a block and then adds single nodes until node_room changes, which is
    // exactly one growth. The loop ends when the array has a new address or after eight growths,
    // and the assertion then tells the two apart.
    void grow_nodes_until_moved(IntGraph& g)
    {
        const IntGraph::node* before = A::nodes(g);
        for (int growth = 0; growth < 8 && A::nodes(g) == before; ++growth) {
            fences.emplace_back(new char[4096]);
            const long long room = node_room(g);
            while (node_room(g) == room) g.add_node(1);
        }
        ASSERT_NE(before, A::nodes(g)) << "the node array never moved";
    }
    // The new arcs join two nodes that have neither terminal links nor
    // other arcs, so they change no flow and no tree.
    void grow_arcs_until_moved(IntGraph& g, int i, int j)
    {
        const IntGraph::arc* before = A::arcs(g);
        for (int growth = 0; growth < 8 && A::arcs(g) == before; ++growth) {
            fences.emplace_back(new char[4096]);
            const long long room = arc_room(g);
            while (arc_room(g) == room) g.add_edge(i, j, 1, 2);
        }
        ASSERT_NE(before, A::arcs(g)) << "the arc array never moved";
    }
    // Keeps the blocks allocated until the fixture is destroyed. Freed earlier, they would give
    // back the space behind the array and it could again grow in place.
    std::vector<std::unique_ptr<char[]>> fences;
};

// A solved network with a source tree, a sink tree and a free node.
void build_solved_network(IntGraph& g)
{
    // The maximum flow is 5: two units over 0->1, two over 0->4->3 and one over 2->5->1. This
    // saturates the arcs that lead into nodes 1 and 3, while one unit from the source stays
    // unused.
    g.add_node(7);
    g.add_tweights(0, 4, 0);
    g.add_tweights(1, 0, 3);
    g.add_tweights(2, 2, 0);
    g.add_tweights(3, 0, 5);
    g.add_edge(0, 1, 2, 1);
    g.add_edge(0, 4, 3, 0);
    g.add_edge(4, 3, 2, 0);
    g.add_edge(2, 5, 1, 1);
    g.add_edge(5, 1, 1, 0);
    g.add_edge(2, 0, 1, 1);
    // With no capacity from 6 to 3, node 6 cannot send anything to the sink, and it has no
    // terminal weight of its own. It therefore stays free.
    g.add_edge(6, 3, 0, 1);
    g.maxflow();
}

TEST_F(GrowthThatMoves, KeepsTreesOutListsSistersAndTheMarkedChain)
{
    IntGraph g(0, 0);
    build_solved_network(g);
    const int flow = g.get_flow();
    g.mark_node(3);
    g.mark_node(0);
    g.mark_node(5);
    const NetworkSnapshot<IntGraph> before(g);
    std::vector<IntGraph::termtype> segments;
    for (int i = 0; i < g.get_node_num(); ++i) segments.push_back(g.what_segment(i, IntGraph::SINK));

    grow_nodes_until_moved(g);
    // Getting past the initial room for 16 nodes adds at least ten to the seven built, so the last
    // two are fresh nodes without arcs or terminal weights, as the arc growth requires.
    const int spare = g.get_node_num() - 2;
    grow_arcs_until_moved(g, spare, spare + 1);

    expect_links_walk_consistently(g);
    const NetworkSnapshot<IntGraph> after(g);
    // Only the records that existed before are compared, because the growth has appended nodes and
    // arcs.
    for (std::size_t i = 0; i < before.nodes.size(); ++i) EXPECT_EQ(before.nodes[i], after.nodes[i]) << "node " << i;
    for (std::size_t a = 0; a < before.arcs.size(); ++a) EXPECT_EQ(before.arcs[a], after.arcs[a]) << "arc " << a;
    EXPECT_EQ(before.queue_first[1], after.queue_first[1]);
    EXPECT_EQ(before.queue_last[1], after.queue_last[1]);
    EXPECT_EQ(before.total_flow, after.total_flow);

    // The marked chain is still walkable, in marking order.
    std::vector<int> chain;
    // The last node of the chain links to itself, not to null, so the loop tests for that after
    // recording the node.
    for (IntGraph::node* i = A::queue_first(g)[1];; i = A::active_next(*i)) {
        chain.push_back(static_cast<int>(i - A::nodes(g)));
        if (A::active_next(*i) == i) break;
    }
    EXPECT_EQ((std::vector<int>{3, 0, 5}), chain);

    // Nothing was edited, so continuing from the moved trees finds no flow.
    EXPECT_EQ(flow, g.maxflow(true));
    g.test_consistency(nullptr);
    for (int i = 0; i < static_cast<int>(segments.size()); ++i)
        EXPECT_EQ(segments[i], g.what_segment(i, IntGraph::SINK)) << "node " << i;
}

// One add_tweights call and the state it leaves.
struct TweightsStep {
    int source_cap, sink_cap;
    // A positive residual is capacity left from the source, a negative one capacity left to the
    // sink. flow_after is the running total over the steps so far.
    int tr_cap_after, flow_after;
};
struct TweightsCase {
    const char* name;
    std::vector<TweightsStep> steps;
};

template <class G> class TerminalWeights : public testing::Test {};
TYPED_TEST_SUITE(TerminalWeights, AllGraphs);

TYPED_TEST(TerminalWeights, NetTheTwoCapacitiesIntoFlowAndResidual)
{
    // A residual left from before first joins the side it belongs to. Then the smaller side is
    // added to the flow and the difference becomes the new residual. In the first case 5 and 3
    // settle 3 and leave 2; the next call makes the source side 1 + 2 = 3 against 4, so the flow
    // reaches 6 and -1 remains.
    const TweightsCase cases[] = {
        {"ExampleOfThreeCalls", {{5, 3, 2, 3}, {1, 4, -1, 6}, {0, 2, -3, 6}}},
        {"NegativeSourceCapacityLowersTheFlow", {{-2, 0, -2, -2}}},
        {"NegativeSinkCapacityLowersTheFlow", {{0, -2, 2, -2}}},
        {"BothNegative", {{-1, -3, 2, -3}}},
        {"EqualCapacitiesLeaveNoResidual", {{4, 4, 0, 4}, {0, 0, 0, 4}}},
        {"ResidualToTheSinkIsFoldedBack", {{0, 3, -3, 0}, {5, 0, 2, 3}}},
    };
    for (const TweightsCase& c : cases) {
        TypeParam g(2, 0);
        g.add_node(2);
        for (const TweightsStep& s : c.steps) {
            g.add_tweights(1, s.source_cap, s.sink_cap);
            EXPECT_EQ(s.tr_cap_after, g.get_trcap(1)) << c.name;
            EXPECT_EQ(s.flow_after, g.get_flow()) << c.name;
        }
        EXPECT_EQ(0, g.get_trcap(0)) << c.name << ": the other node is untouched";
    }
}

TEST(GraphReset, EmptiesTheNetworkAndKeepsItsRoom)
{
    IntGraph g(0, 0);
    // Builds a chain of 50 nodes with 98 edges, so 196 arcs, which outgrows the initial room of
    // both arrays. Each link passes 3 units forward. Node 49 settles 1 unit at once and has 7 left
    // to the sink, so the flow is 1 + 3 = 4.
    auto build = [&g] {
        g.add_node(50);
        for (int k = 0; k < 49; ++k) {
            g.add_edge(k, k + 1, 3, 1);
            g.add_edge(k + 1, k, 2, 0);
        }
        g.add_tweights(0, 10, 0);
        g.add_tweights(49, 1, 8);
    };
    build();
    const int flow = g.maxflow();
    g.maxflow(true);  // keeps the orphan-cell pool
    // The pool must exist here, or the null check after reset would prove nothing.
    ASSERT_NE(nullptr, A::orphan_cells(g));
    const IntGraph::node* nodes = A::nodes(g);
    const IntGraph::arc* arcs = A::arcs(g);
    const long long nodes_room = node_room(g), arcs_room = arc_room(g);

    g.reset();
    EXPECT_EQ(0, g.get_node_num());
    EXPECT_EQ(0, g.get_arc_num());
    EXPECT_EQ(0, g.get_flow());
    EXPECT_EQ(0, A::solve_count(g));
    EXPECT_EQ(nullptr, A::orphan_cells(g));

    build();
    EXPECT_EQ(nodes, A::nodes(g)) << "rebuilding the same network does not grow";
    EXPECT_EQ(arcs, A::arcs(g));
    EXPECT_EQ(nodes_room, node_room(g));
    EXPECT_EQ(arcs_room, arc_room(g));
    EXPECT_EQ(flow, g.maxflow());
    g.test_consistency(nullptr);
}

// A moved network keeps its records, trees and counters; the network it
// left is empty and can be built up and solved again.
TEST(GraphMove, ConstructionTakesTheWholeNetwork)
{
    IntGraph g(0, 0);
    build_solved_network(g);
    // Taken before the node is marked, so that it can be compared with the rebuilt network at the
    // end, which has no mark.
    const NetworkSnapshot<IntGraph> solved(g);
    g.mark_node(3);
    const NetworkSnapshot<IntGraph> before(g);

    IntGraph moved(std::move(g));
    EXPECT_EQ(before, NetworkSnapshot<IntGraph>(moved));
    moved.test_consistency(nullptr);
    EXPECT_EQ(before.total_flow, moved.maxflow(true)) << "the trees came along";

    EXPECT_EQ(0, g.get_node_num());
    EXPECT_EQ(0, g.get_arc_num());
    EXPECT_EQ(0, g.get_flow());
    EXPECT_EQ(0, A::solve_count(g));
    // The arrays went to the other network, so add_node and add_edge must allocate from nothing
    // here.
    build_solved_network(g);
    EXPECT_EQ(solved, NetworkSnapshot<IntGraph>(g)) << "rebuilt from no room at all";
}

TEST(GraphMove, AssignmentReleasesTheOldNetworkAndTakesTheOther)
{
    IntGraph source(0, 0), target(0, 0);
    build_solved_network(source);
    target.add_node(300);  // freed by the assignment; LeakSanitizer would tell
    // Solving first gives the target solver state of its own, which the assignment has to replace
    // along with the arrays.
    target.maxflow();
    const NetworkSnapshot<IntGraph> before(source);

    target = std::move(source);
    EXPECT_EQ(before, NetworkSnapshot<IntGraph>(target));
    EXPECT_EQ(0, source.get_node_num());
    EXPECT_EQ(0, source.maxflow()) << "the emptied network still solves";

    // The reference names target itself. An assignment that freed its own arrays before taking the
    // other's would lose the network here.
    IntGraph& same = target;
    target = std::move(same);
    EXPECT_EQ(before, NetworkSnapshot<IntGraph>(target)) << "moving onto itself keeps the network";
}

// The largest values each check lets through, next to the ones it refuses.
TEST(GraphLimits, ValuesThatJustFitAreAccepted)
{
    Graph<short, int, int> pair(2, 1);
    pair.add_node(2);
    // A push moves residual from an arc to its sister, so the sum of the pair has to fit the
    // capacity type. Here 32766 + 1 is exactly SHRT_MAX, the value the sister holds once the arc
    // is saturated.
    pair.add_edge(0, 1, SHRT_MAX - 1, 1);
    pair.set_rcap(pair.get_first_arc(), SHRT_MAX - 1);
    pair.add_tweights(0, INT_MAX, 0);
    pair.add_tweights(1, 0, INT_MAX);
    EXPECT_EQ(SHRT_MAX - 1, pair.maxflow());

    IntGraph flow(2, 0);
    flow.add_node(2);
    flow.add_tweights(0, INT_MAX, 0);
    flow.add_tweights(0, 0, INT_MAX);  // both sides INT_MAX: all of it settles
    EXPECT_EQ(INT_MAX, flow.get_flow());
    EXPECT_EQ(0, flow.get_trcap(0));
    // The smaller of -INT_MAX and 0 is added to the flow, which drops from INT_MAX to 0 without
    // overflow, and the difference -INT_MAX stays as the residual.
    flow.add_tweights(1, INT_MIN + 1, 0);
    EXPECT_EQ(0, flow.get_flow());
    EXPECT_EQ(INT_MIN + 1, flow.get_trcap(1));
}

template <class G> class FloatingLimits : public testing::Test {};
TYPED_TEST_SUITE(FloatingLimits, FloatingGraphs);

TYPED_TEST(FloatingLimits, LargestFiniteValuesAreAccepted)
{
    // Capacity and terminal capacity have the same type in the three instantiations listed, so one
    // value serves the edge and both terminals.
    typedef typename TypeParam::capacity_type Value;
    const Value most = std::numeric_limits<Value>::max();
    TypeParam g(2, 1);
    g.add_node(2);
    g.add_edge(0, 1, most, 0);
    // set_trcap stores the residual without touching the flow, so the flow starts at 0 and the
    // whole amount has to travel over the edge.
    g.set_trcap(0, most);
    g.set_trcap(1, -most);
    EXPECT_EQ(most, g.maxflow());
    EXPECT_EQ(0, g.get_rcap(g.get_first_arc()));
    // The sister started at 0 and received the whole push, so it ends at the largest finite value
    // and not at infinity.
    EXPECT_EQ(most, g.get_rcap(g.get_next_arc(g.get_first_arc())));
}

}  // namespace
