// A program outside the project that cuts a two-node network: the source
// pays 5 into node 0, node 0 passes up to 4 to node 1, node 1 drains 3 into
// the sink. The minimum cut is the 3 of node 1's sink link.
#include <cstdio>

#include <maxflow/graph.h>

int main()
{
    typedef Graph<int, int, int> GraphType;
    GraphType g(2, 1);
    g.add_node(2);
    g.add_tweights(0, 5, 0);
    g.add_tweights(1, 0, 3);
    g.add_edge(0, 1, 4, 0);
    const int flow = g.maxflow();
    std::printf("flow %d, node 1 on the %s side\n", flow,
                g.what_segment(1) == GraphType::SOURCE ? "source" : "sink");
    return flow == 3 && g.what_segment(1) == GraphType::SOURCE ? 0 : 1;
}
