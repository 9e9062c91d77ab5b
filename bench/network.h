// A flow network as plain data, so that every solver builds the identical
// instance through its own interface. Nodes are 0..node_count-1; the source
// and the sink are implicit, as in Graph.
#ifndef BENCH_NETWORK_H
#define BENCH_NETWORK_H

#include <algorithm>
#include <vector>

/// A grid instance as the grid builder and the grid solver read it, beside
/// the Network's own terminal capacities: the shape and, per neighbour
/// offset, one symmetric weight per cell for the pair from the cell to the
/// cell at that offset (0 where that cell lies outside the grid).
struct GridLayout {
    std::vector<int> shape;                 // {height, width} or {depth, height, width}; empty: not a grid
    std::vector<std::vector<int>> offsets;  // in the order of grid_offsets
    std::vector<std::vector<int>> weights;  // one array per offset, row-major
};

struct Network {
    struct Edge {
        int from;
        int to;
        int cap;      // from -> to
        int rev_cap;  // to -> from
    };
    int node_count = 0;
    std::vector<int> source_cap;  // per node: capacity of the link source -> node
    std::vector<int> sink_cap;    // per node: capacity of the link node -> sink
    std::vector<Edge> edges;
    long long settled_flow = 0;   // flow already settled outside these capacities
    GridLayout grid;              // the grid families also as arrays; their edges follow from it

    void resize(int nodes)
    {
        node_count = nodes;
        source_cap.assign(nodes, 0);
        sink_cap.assign(nodes, 0);
    }

    /// Flow every cut pays whatever the side of each node: the settled flow
    /// and the common part of each node's two terminal links. Peers that
    /// keep explicit terminal arcs get only the differences and add this back.
    long long terminal_constant() const
    {
        long long sum = settled_flow;
        for (int i = 0; i < node_count; i++) sum += std::min(source_cap[i], sink_cap[i]);
        return sum;
    }
};

/// Build and solve times of one solver on one network, and the flow it found.
struct SolverRun {
    double build_seconds = 0;
    double solve_seconds = 0;
    long long flow = 0;
};

#endif
