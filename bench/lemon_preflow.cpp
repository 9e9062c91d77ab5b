/*
 * Copies the network into a LEMON digraph with two extra nodes for the terminals, then times the
 * preflow algorithm apart from that construction.
 */
#include <lemon/preflow.h>
#include <lemon/smart_graph.h>

#include "solvers.h"
#include "stopwatch.h"

SolverRun solve_lemon_preflow(const Network& network)
{
    typedef lemon::SmartDigraph Digraph;
    SolverRun run;
    Stopwatch build;
    Digraph g;
    g.reserveNode(network.node_count + 2);
    // Each edge gives at most two arcs and each node at most one terminal arc, since subtracting
    // the common part leaves one of its two links at zero.
    g.reserveArc(2 * static_cast<int>(network.edges.size()) + network.node_count);
    for (int i = 0; i < network.node_count + 2; i++) g.addNode();
    const Digraph::Node source = g.nodeFromId(network.node_count);
    const Digraph::Node sink = g.nodeFromId(network.node_count + 1);
    Digraph::ArcMap<int> capacity(g);
    // The map grows with the digraph, so arcs are added with their capacity.
    auto add_arc = [&](Digraph::Node from, Digraph::Node to, int cap) {
        if (cap > 0) capacity.set(g.addArc(from, to), cap);
    };
    for (int i = 0; i < network.node_count; i++) {
        // With source 7 and sink 4 the common part is 4: a source arc of 3 is added and no sink
        // arc, and terminal_constant() puts the 4 back into the flow.
        const int common = std::min(network.source_cap[i], network.sink_cap[i]);
        add_arc(source, g.nodeFromId(i), network.source_cap[i] - common);
        add_arc(g.nodeFromId(i), sink, network.sink_cap[i] - common);
    }
    for (const Network::Edge& e : network.edges) {
        add_arc(g.nodeFromId(e.from), g.nodeFromId(e.to), e.cap);
        add_arc(g.nodeFromId(e.to), g.nodeFromId(e.from), e.rev_cap);
    }
    run.build_seconds = build.seconds();

    Stopwatch solve;
    lemon::Preflow<Digraph, Digraph::ArcMap<int>> preflow(g, capacity, source, sink);
    preflow.runMinCut();
    run.flow = network.terminal_constant() + preflow.flowValue();
    run.solve_seconds = solve.seconds();
    return run;
}
