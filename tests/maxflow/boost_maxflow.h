// A second oracle: Boost.Graph's push-relabel maximum flow on a NetworkData,
// to make sure a disagreement with the reference solver is the library's.
#ifndef TESTS_MAXFLOW_BOOST_MAXFLOW_H
#define TESTS_MAXFLOW_BOOST_MAXFLOW_H

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/push_relabel_max_flow.hpp>

#include "network_data.h"

// The maximum flow value of `net`, including the part that the terminal
// weights settle at once.
inline long long boost_max_flow(const NetworkData& net)
{
    typedef boost::adjacency_list_traits<boost::vecS, boost::vecS, boost::directedS> Traits;
    typedef boost::adjacency_list<
        boost::vecS, boost::vecS, boost::directedS, boost::no_property,
        boost::property<boost::edge_capacity_t, long long,
                        boost::property<boost::edge_residual_capacity_t, long long,
                                        boost::property<boost::edge_reverse_t, Traits::edge_descriptor>>>>
        Network;

    Network network(net.node_count + 2);
    const int source = net.node_count, sink = net.node_count + 1;
    auto capacity = boost::get(boost::edge_capacity, network);
    auto reverse = boost::get(boost::edge_reverse, network);
    // Each arc gets its own zero-capacity reverse, as push-relabel expects.
    auto add_arc = [&](int from, int to, long long cap) {
        auto forward = boost::add_edge(from, to, network).first;
        auto backward = boost::add_edge(to, from, network).first;
        capacity[forward] = cap;
        capacity[backward] = 0;
        reverse[forward] = backward;
        reverse[backward] = forward;
    };

    // A negative terminal capacity c is the constant c plus -c on the other link.
    long long constant = 0;
    for (const TerminalData& t : net.terminals) {
        long long s = t.source_cap, k = t.sink_cap;
        if (s < 0) constant += s, k -= s, s = 0;
        if (k < 0) constant += k, s -= k, k = 0;
        add_arc(source, t.node, s);
        add_arc(t.node, sink, k);
    }
    for (const EdgeData& e : net.edges) {
        add_arc(e.from, e.to, e.cap);
        add_arc(e.to, e.from, e.rev_cap);
    }
    return constant + boost::push_relabel_max_flow(network, source, sink);
}

#endif
