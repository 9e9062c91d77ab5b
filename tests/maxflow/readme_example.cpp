// Cut a two-node network, then give node 1 more capacity to the sink and
// cut again, continuing from the search trees of the first solve.
#include <cstdio>

#include <maxflow/graph.h>

typedef Graph<int, int, int> GraphType;

static const char* side(GraphType::termtype t) { return t == GraphType::SOURCE ? "SOURCE" : "SINK"; }

int main()
{
    GraphType g(2, 1);  // expected nodes and edges; the arrays grow as needed
    g.add_node(2);
    g.add_tweights(0, 5, 0);  // 5 from the source to node 0
    g.add_tweights(1, 0, 3);  // 3 from node 1 to the sink
    g.add_edge(0, 1, 4, 0);   // 4 from node 0 to node 1, nothing back

    std::printf("flow %d\n", g.maxflow());
    for (int i = 0; i < 2; ++i) std::printf("node %d: %s\n", i, side(g.what_segment(i, GraphType::SOURCE)));

    // Edit residual capacities, mark every node whose terminal capacity
    // changed (and both ends of every arc changed), and solve with reuse.
    g.set_trcap(1, g.get_trcap(1) - 2);
    g.mark_node(1);
    Block<GraphType::node_id> changed(128);
    std::printf("flow %d\n", g.maxflow(true, &changed));

    // The nodes whose segment may have changed; clear each one's flag so a
    // later solve can report it again, and empty the list before reusing it.
    for (GraphType::node_id i : changed) {
        std::printf("changed: %d\n", i);
        std::printf("node %d: %s\n", i, side(g.what_segment(i, GraphType::SOURCE)));
        g.remove_from_changed_list(i);
    }
    changed.reset();
}
