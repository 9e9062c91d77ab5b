/*
 * Builds and solves the network with Graph, timing the two phases separately.
 */
#include "maxflow/graph.h"
#include "solvers.h"
#include "stopwatch.h"

SolverRun solve_ours(const Network& network)
{
    typedef Graph<int, int, int> GraphType;
    SolverRun run;
    Stopwatch build;
    GraphType graph(network.node_count, static_cast<int>(network.edges.size()));
    graph.add_node(network.node_count);
    for (int i = 0; i < network.node_count; i++)
        graph.add_tweights(i, network.source_cap[i], network.sink_cap[i]);
    for (const Network::Edge& e : network.edges) graph.add_edge(e.from, e.to, e.cap, e.rev_cap);
    run.build_seconds = build.seconds();

    Stopwatch solve;
    // Adds settled_flow rather than terminal_constant(), because add_tweights() received both full
    // terminal capacities and the graph's flow covers their common part.
    run.flow = network.settled_flow + graph.maxflow();
    run.solve_seconds = solve.seconds();
    return run;
}
