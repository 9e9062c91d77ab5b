/*
 * Builds a Boost graph from a network, runs push-relabel on it, and times the build and the solve
 * separately.
 */
#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/push_relabel_max_flow.hpp>

#include "solvers.h"
#include "stopwatch.h"

namespace {

// Edges store the descriptor of their reverse edge, so the descriptor type must come from the
// traits, before the graph type exists.
typedef boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS> Traits;
typedef boost::adjacency_list<
    boost::vecS, boost::vecS, boost::directedS, boost::no_property,
    boost::property<boost::edge_capacity_t, int,
                    boost::property<boost::edge_residual_capacity_t, int,
                                    boost::property<boost::edge_reverse_t, Traits::edge_descriptor>>>>
    BoostGraph;

// push_relabel_max_flow needs every arc paired with a reverse arc.
void add_arc_pair(BoostGraph& g, int from, int to, int cap, int rev_cap)
{
    auto capacity = boost::get(boost::edge_capacity, g);
    auto reverse = boost::get(boost::edge_reverse, g);
    const Traits::edge_descriptor forward = boost::add_edge(from, to, g).first;
    const Traits::edge_descriptor backward = boost::add_edge(to, from, g).first;
    capacity[forward] = cap;
    capacity[backward] = rev_cap;
    reverse[forward] = backward;
    reverse[backward] = forward;
}

}  // namespace

SolverRun solve_boost_push_relabel(const Network& network)
{
    SolverRun run;
    Stopwatch build;
    // The network's nodes keep their numbers, and the two terminals take the next two.
    const int source = network.node_count, sink = network.node_count + 1;
    BoostGraph g(network.node_count + 2);
    for (int i = 0; i < network.node_count; i++) {
        // The amount both terminals offer a node needs no arc, so only the excess gets one:
        // capacities 7 and 4 give an arc of 3 from the source, equal ones none.
        const int common = std::min(network.source_cap[i], network.sink_cap[i]);
        if (network.source_cap[i] > common) add_arc_pair(g, source, i, network.source_cap[i] - common, 0);
        if (network.sink_cap[i] > common) add_arc_pair(g, i, sink, network.sink_cap[i] - common, 0);
    }
    for (const Network::Edge& e : network.edges) add_arc_pair(g, e.from, e.to, e.cap, e.rev_cap);
    run.build_seconds = build.seconds();

    Stopwatch solve;
    // Push-relabel sees only the excess capacities, so the network's constant is added to its
    // flow.
    run.flow = network.terminal_constant() + boost::push_relabel_max_flow(g, source, sink);
    run.solve_seconds = solve.seconds();
    return run;
}
