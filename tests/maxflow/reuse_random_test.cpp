// Solving again from the previous trees after random edits, hundreds of
// rounds on one network: each round must find what a fresh solve of the
// same residual network finds, and report every node whose segment changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cut.h"
#include "graph_test_access.h"
#include "graph_types.h"
#include "maxflow/graph.h"
#include "network_data.h"

namespace {

// Carries one network through many rounds of edits and checks each reuse solve against a fresh
// solve of the same residual network. The first solve is a fresh one, because reuse needs trees to
// start from; after that every round edits, marks, solves and compares. Graph, changed list and
// generator live on between rounds, so a round starts from the state the last one left. Reported
// nodes must have their flags cleared before the list is emptied, or the next round could miss a
// report.
template <class G> class ReuseAgainstFreshSolve : public testing::Test {
protected:
    typedef typename G::terminal_capacity_type tcaptype;
    typedef typename G::capacity_type captype;
    static constexpr long long arc_limit = TestCapacities<G>::arc;
    static constexpr long long terminal_limit = TestCapacities<G>::terminal;

    void run_rounds(const NetworkData& net, int rounds)
    {
        G g(0, 0);
        build(g, net);
        g.maxflow();
        g.test_consistency(nullptr);
        Block<int> changed(64);
        // Stops at the first failure, since later rounds would build on a state already known to
        // be wrong.
        for (int round = 0; round < rounds && !this->HasFailure(); ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            edit(g, round);
            // Rounds 3, 10, 17 and so on solve without a list, so both kinds of call alternate on
            // the same trees.
            const bool with_list = round % 7 != 3;
            solve_again_and_compare(g, with_list ? &changed : nullptr);
        }
        // The first solve makes the count 1 and each round adds one. The call that starts at count
        // 64 releases the pool and ends at 65.
        EXPECT_GE(GraphTestAccess::solve_count(g), 65) << "the orphan pool's release has been crossed";
    }

    // Rewrites a few terminal and arc residuals and marks what was touched;
    // now and then marks an untouched node, marks twice, or adds a node.
    void edit(G& g, int round)
    {
        std::uniform_int_distribution<int> count(0, 3);
        for (int k = count(rng); k > 0; --k) {
            const int i = random_node(g);
            long long value = random_capacity(rng, terminal_limit);
            // A negative residual is capacity towards the sink, a positive one capacity from the
            // source.
            if (rng() % 2) value = -value;
            g.set_trcap(i, static_cast<tcaptype>(value));
            g.mark_node(i);
        }
        // Without arcs the index range would be 0 to -1, which the distribution does not allow.
        for (int k = g.get_arc_num() ? count(rng) : 0; k > 0; --k) {
            const int index = std::uniform_int_distribution<int>(0, g.get_arc_num() - 1)(rng);
            auto* a = g.get_first_arc() + index;
            // The two arcs of an edge are neighbours in the array, so flipping the lowest bit
            // pairs 6 with 7.
            auto* sister = g.get_first_arc() + (index ^ 1);
            // The pair's sum stays within what the instantiation holds exactly.
            const long long room = std::max(0LL, 2 * arc_limit - static_cast<long long>(g.get_rcap(sister)));
            // With a limit of 4 and 7 on the sister, at most 1 is drawn here; with 8 or more
            // there, 0.
            g.set_rcap(a, static_cast<captype>(random_capacity(rng, room)));
            int tail, head;
            g.get_arc_ends(a, tail, head);
            g.mark_node(tail);
            g.mark_node(head);
        }
        if (rng() % 8 == 0) g.mark_node(random_node(g));
        if (rng() % 8 == 0) {
            const int i = random_node(g);
            g.mark_node(i);
            g.mark_node(i);
        }
        if (round % 40 == 39) add_marked_node(g);
    }

    // Building goes on between solves: a new node with terminal weights and
    // an edge to an old node, both ends marked.
    void add_marked_node(G& g)
    {
        // Drawn before the new node exists, so the edge cannot become a loop.
        const int old = random_node(g);
        const int i = g.add_node(1);
        g.add_tweights(i, static_cast<tcaptype>(random_capacity(rng, terminal_limit)),
                       static_cast<tcaptype>(random_capacity(rng, terminal_limit)));
        g.add_edge(i, old, static_cast<captype>(random_capacity(rng, arc_limit)),
                   static_cast<captype>(random_capacity(rng, arc_limit)));
        g.mark_node(i);
        g.mark_node(old);
    }

    void solve_again_and_compare(G& g, Block<int>* changed)
    {
        // Taken before the solve, which changes the residuals in place.
        const NetworkData residual = residual_network(g);
        const Cut<G> before(g, g.get_flow());
        const auto flow = g.maxflow(true, changed);
        g.test_consistency(nullptr);

        // maxflow returns the running total, while the fresh solve starts at zero. Going from 40
        // to 43 must match a fresh flow of 3.
        EXPECT_EQ(fresh_cut<G>(residual), Cut<G>(g, flow - before.flow));
        if (!changed) return;

        const std::vector<int> ids(changed->begin(), changed->end());
        const std::set<int> listed(ids.begin(), ids.end());
        EXPECT_EQ(ids.size(), listed.size()) << "an id was reported twice";
        const Cut<G> after(g, flow);
        // The check goes one way: a node that moved must be listed, but a listed node may have
        // ended up where it began.
        for (int i = 0; i < g.get_node_num(); ++i) {
            const bool moved = before.source_default[i] != after.source_default[i] ||
                               before.sink_default[i] != after.sink_default[i];
            if (moved) {
                EXPECT_TRUE(listed.count(i)) << "node " << i << " changed segment unreported";
            }
        }
        for (int id : ids) g.remove_from_changed_list(id);
        changed->reset();
    }

    int random_node(const G& g) { return std::uniform_int_distribution<int>(0, g.get_node_num() - 1)(rng); }

    std::mt19937 rng{5};
};

TYPED_TEST_SUITE(ReuseAgainstFreshSolve, AllGraphs);

TYPED_TEST(ReuseAgainstFreshSolve, RandomGraph)
{
    NetworkData net;
    while (net.node_count < 20) net = random_network(this->rng, 50, this->arc_limit, this->terminal_limit);
    this->run_rounds(net, 300);
}

TYPED_TEST(ReuseAgainstFreshSolve, Grid)
{
    this->run_rounds(grid_network(this->rng, 8, 7, this->arc_limit, this->terminal_limit), 300);
}

TYPED_TEST(ReuseAgainstFreshSolve, StereoMove)
{
    this->run_rounds(stereo_move_network(this->rng, 6, 5, TestCapacities<TypeParam>::move_arc), 200);
}

}  // namespace
