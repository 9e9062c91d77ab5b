// Flow networks written down as plain data, so that one network can be built
// in the library under test, in the reference solver and in Boost.Graph, and
// the shapes the solver meets: random graphs, grids and stereo moves.
#ifndef TESTS_MAXFLOW_NETWORK_DATA_H
#define TESTS_MAXFLOW_NETWORK_DATA_H

#include <algorithm>
#include <random>
#include <vector>

#include "maxflow/graph.h"
#include "reference_maxflow.h"

struct TerminalData {
    int node;
    long long source_cap, sink_cap;
};
struct EdgeData {
    int from, to;
    long long cap, rev_cap;
};
struct NetworkData {
    int node_count = 0;
    std::vector<TerminalData> terminals;  // add_tweights calls, in order
    std::vector<EdgeData> edges;          // add_edge calls, in order
};

// The largest capacities a test gives each instantiation, and the large arc
// capacity of a stereo move. They keep every value exact: arc pairs of
// Graph<short,int,int> sum to at most 32767, and floating sums stay integers.
// The 64-bit flows get capacities whose flows pass 2^31; in
// Graph<int,int,long long> an arc pair and a node's terminal sums (three
// add_tweights calls of either sign) still fit in an int.
template <class G> struct TestCapacities {
    static constexpr long long arc = 1000, terminal = 1000, move_arc = 100000;
};
template <> struct TestCapacities<Graph<short, int, int>> {
    static constexpr long long arc = 16383, terminal = 100000, move_arc = 32766;
};
template <> struct TestCapacities<Graph<int, int, long long>> {
    static constexpr long long arc = 1000000000, terminal = 300000000, move_arc = 1000000000;
};
template <> struct TestCapacities<Graph<long long, long long, long long>> {
    static constexpr long long arc = 1000000000000000, terminal = 1000000000000000, move_arc = 1000000000000000;
};

// The reference solver's value type for an instantiation.
template <class G> struct ReferenceValue {
    typedef long long type;
};
template <> struct ReferenceValue<Graph<float, float, float>> {
    typedef double type;
};
template <> struct ReferenceValue<Graph<double, double, double>> {
    typedef double type;
};
template <> struct ReferenceValue<Graph<float, float, double>> {
    typedef double type;
};

template <class G> void build(G& g, const NetworkData& net)
{
    typedef typename G::capacity_type captype;
    typedef typename G::terminal_capacity_type tcaptype;
    if (net.node_count) g.add_node(net.node_count);
    for (const TerminalData& t : net.terminals)
        g.add_tweights(t.node, static_cast<tcaptype>(t.source_cap), static_cast<tcaptype>(t.sink_cap));
    for (const EdgeData& e : net.edges)
        g.add_edge(e.from, e.to, static_cast<captype>(e.cap), static_cast<captype>(e.rev_cap));
}

template <class Value> void build(ReferenceMaxflow<Value>& reference, const NetworkData& net)
{
    for (const TerminalData& t : net.terminals)
        reference.add_tweights(t.node, static_cast<Value>(t.source_cap), static_cast<Value>(t.sink_cap));
    for (const EdgeData& e : net.edges)
        reference.add_edge(e.from, e.to, static_cast<Value>(e.cap), static_cast<Value>(e.rev_cap));
}

// The residual network a solved (and perhaps edited) network holds now, as
// a new network to be solved from scratch.
template <class G> NetworkData residual_network(const G& g)
{
    NetworkData net;
    net.node_count = g.get_node_num();
    for (int i = 0; i < net.node_count; ++i) {
        const long long r = static_cast<long long>(g.get_trcap(i));
        if (r) net.terminals.push_back({i, r > 0 ? r : 0, r < 0 ? -r : 0});
    }
    auto* a = g.get_first_arc();
    for (int k = 0; k < g.get_arc_num(); k += 2, a = g.get_next_arc(g.get_next_arc(a))) {
        EdgeData e{};
        g.get_arc_ends(a, e.from, e.to);
        e.cap = static_cast<long long>(g.get_rcap(a));
        e.rev_cap = static_cast<long long>(g.get_rcap(g.get_next_arc(a)));
        net.edges.push_back(e);
    }
    return net;
}

// A random capacity in [0, limit], often 0 and often small, so that ties
// and saturated links are common.
inline long long random_capacity(std::mt19937& rng, long long limit)
{
    switch (std::uniform_int_distribution<int>(0, 4)(rng)) {
    case 0: return 0;
    case 1: return std::min(limit, std::uniform_int_distribution<long long>(1, 3)(rng));
    default: return std::uniform_int_distribution<long long>(0, limit)(rng);
    }
}

// Up to three add_tweights calls per node; some capacities are negative.
inline void add_random_terminals(std::mt19937& rng, NetworkData& net, int node, long long limit)
{
    const int calls = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int c = 0; c < calls; ++c) {
        long long source = random_capacity(rng, limit), sink = random_capacity(rng, limit);
        if (std::uniform_int_distribution<int>(0, 7)(rng) == 0) source = -source;
        if (std::uniform_int_distribution<int>(0, 7)(rng) == 0) sink = -sink;
        net.terminals.push_back({node, source, sink});
    }
}

// A random graph of up to `max_nodes` nodes: parallel and antiparallel
// edges, zero capacities, repeated and negative terminal weights.
inline NetworkData random_network(std::mt19937& rng, int max_nodes, long long arc_limit, long long terminal_limit)
{
    NetworkData net;
    net.node_count = std::uniform_int_distribution<int>(1, max_nodes)(rng);
    for (int i = 0; i < net.node_count; ++i) add_random_terminals(rng, net, i, terminal_limit);
    if (net.node_count < 2) return net;
    const int edges = std::uniform_int_distribution<int>(0, 4 * net.node_count)(rng);
    std::uniform_int_distribution<int> node(0, net.node_count - 1);
    for (int k = 0; k < edges; ++k) {
        int from = node(rng), to = node(rng);
        if (from == to) continue;
        if (!net.edges.empty() && std::uniform_int_distribution<int>(0, 5)(rng) == 0) {
            // Repeat an earlier pair, in either direction.
            const EdgeData& earlier = net.edges[std::uniform_int_distribution<std::size_t>(0, net.edges.size() - 1)(rng)];
            from = earlier.from;
            to = earlier.to;
            if (rng() % 2) std::swap(from, to);
        }
        net.edges.push_back({from, to, random_capacity(rng, arc_limit), random_capacity(rng, arc_limit)});
    }
    return net;
}

// A 4-connected grid with data terms on every node, as in segmentation.
inline NetworkData grid_network(std::mt19937& rng, int width, int height, long long arc_limit, long long terminal_limit)
{
    NetworkData net;
    net.node_count = width * height;
    for (int i = 0; i < net.node_count; ++i)
        net.terminals.push_back({i, random_capacity(rng, terminal_limit), random_capacity(rng, terminal_limit)});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int p = y * width + x;
            if (x + 1 < width) net.edges.push_back({p, p + 1, random_capacity(rng, arc_limit), random_capacity(rng, arc_limit)});
            if (y + 1 < height) net.edges.push_back({p, p + width, random_capacity(rng, arc_limit), random_capacity(rng, arc_limit)});
        }
    return net;
}

// The network of one label-set move of the stereo program: pixel nodes with
// data costs, one auxiliary node per neighbour pair with its two smoothness
// costs, and two arc pairs from it to its pixels with capacities `big` and
// 0 or 1.
inline NetworkData stereo_move_network(std::mt19937& rng, int width, int height, long long big)
{
    NetworkData net;
    const int pixels = width * height;
    net.node_count = pixels;
    std::uniform_int_distribution<long long> data_cost(0, 60), smoothness(0, 27), flag(0, 1);
    for (int p = 0; p < pixels; ++p) net.terminals.push_back({p, data_cost(rng), data_cost(rng)});
    auto add_pair = [&](int p, int q) {
        const int z = net.node_count++;
        const long long s00 = smoothness(rng), s11 = smoothness(rng);
        net.terminals.push_back({z, s00, s11});
        if (s00 <= s11) {
            net.edges.push_back({z, p, big, flag(rng)});
            net.edges.push_back({z, q, big, flag(rng)});
        } else {
            net.edges.push_back({z, p, flag(rng), big});
            net.edges.push_back({z, q, flag(rng), big});
        }
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const int p = y * width + x;
            if (x + 1 < width) add_pair(p, p + 1);
            if (y + 1 < height) add_pair(p, p + width);
        }
    return net;
}

#endif
