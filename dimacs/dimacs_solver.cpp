#include "dimacs_solver.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <climits>

#include "maxflow/graph.h"

namespace {

typedef std::chrono::steady_clock Clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One add_edge: the arc tail -> head and its reverse.
struct Edge {
    int tail;
    int head;
    double cap;
    double rev_cap;
};

bool between_inner_nodes(const DimacsNetwork& net, const DimacsNetwork::Arc& a)
{
    return a.tail != net.source && a.tail != net.sink && a.head != net.source && a.head != net.sink;
}

// The arcs between ordinary nodes as edges, each arc paired with a reverse
// arc where one exists and the pair's sum stays within `pair_limit`.
std::vector<Edge> plan_edges(const DimacsNetwork& net, double pair_limit)
{
    std::vector<DimacsNetwork::Arc> inner;
    for (const DimacsNetwork::Arc& a : net.arcs)
        if (between_inner_nodes(net, a)) inner.push_back(a);
    // Groups by unordered node pair, arcs from the lower id first.
    std::sort(inner.begin(), inner.end(), [](const DimacsNetwork::Arc& x, const DimacsNetwork::Arc& y) {
        const int xl = std::min(x.tail, x.head), yl = std::min(y.tail, y.head);
        const int xh = std::max(x.tail, x.head), yh = std::max(y.tail, y.head);
        if (xl != yl) return xl < yl;
        if (xh != yh) return xh < yh;
        return x.tail < y.tail;
    });

    std::vector<Edge> edges;
    edges.reserve(inner.size());
    for (std::size_t begin = 0; begin < inner.size();) {
        const int low = std::min(inner[begin].tail, inner[begin].head);
        const int high = std::max(inner[begin].tail, inner[begin].head);
        std::size_t mid = begin, end = begin;
        while (end < inner.size() && std::min(inner[end].tail, inner[end].head) == low &&
               std::max(inner[end].tail, inner[end].head) == high) {
            if (inner[end].tail == low) mid = end + 1;
            end++;
        }
        std::size_t f = begin, b = mid;
        for (; f < mid && b < end; f++, b++) {
            if (inner[f].capacity + inner[b].capacity <= pair_limit) {
                edges.push_back({low, high, inner[f].capacity, inner[b].capacity});
            } else {
                edges.push_back({low, high, inner[f].capacity, 0});
                edges.push_back({high, low, inner[b].capacity, 0});
            }
        }
        for (; f < mid; f++) edges.push_back({low, high, inner[f].capacity, 0});
        for (; b < end; b++) edges.push_back({high, low, inner[b].capacity, 0});
        begin = end;
    }
    return edges;
}

template <class captype, class tcaptype, class flowtype>
DimacsSolution solve_in(const DimacsNetwork& net, double pair_limit, bool want_source_side,
                        void (*error_handler)(const char*))
{
    typedef Graph<captype, tcaptype, flowtype> GraphType;
    DimacsSolution solution;

    const Clock::time_point build_start = Clock::now();
    const std::vector<Edge> edges = plan_edges(net, pair_limit);
    GraphType graph(net.node_count, static_cast<int>(edges.size()), error_handler);
    graph.add_node(net.node_count);
    double constant = 0;
    for (const DimacsNetwork::Arc& a : net.arcs) {
        if (a.head == net.source || a.tail == net.sink) continue;
        if (a.tail == net.source && a.head == net.sink) constant += a.capacity;
        else if (a.tail == net.source) graph.add_tweights(a.head - 1, static_cast<tcaptype>(a.capacity), 0);
        else if (a.head == net.sink) graph.add_tweights(a.tail - 1, 0, static_cast<tcaptype>(a.capacity));
    }
    for (const Edge& e : edges)
        graph.add_edge(e.tail - 1, e.head - 1, static_cast<captype>(e.cap), static_cast<captype>(e.rev_cap));
    solution.build_seconds = seconds_since(build_start);

    const Clock::time_point solve_start = Clock::now();
    const flowtype flow = graph.maxflow();
    solution.solve_seconds = seconds_since(solve_start);
    solution.flow = static_cast<double>(flow) + constant;

    if (want_source_side) {
        for (int id = 1; id <= net.node_count; id++) {
            const bool reached = id == net.source ||
                                 (id != net.sink && graph.what_segment(id - 1, GraphType::SINK) == GraphType::SOURCE);
            if (reached) solution.source_side.push_back(id);
        }
    }
    return solution;
}

}  // namespace

DimacsSolution solve_dimacs(const DimacsNetwork& network, CapacityType type, bool want_source_side,
                            void (*error_handler)(const char*))
{
    switch (type) {
    case CapacityType::Short:
        return solve_in<short, int, int>(network, SHRT_MAX, want_source_side, error_handler);
    case CapacityType::Float:
        return solve_in<float, float, float>(network, FLT_MAX, want_source_side, error_handler);
    case CapacityType::Double:
        return solve_in<double, double, double>(network, DBL_MAX, want_source_side, error_handler);
    case CapacityType::Int: break;
    }
    return solve_in<int, int, int>(network, INT_MAX, want_source_side, error_handler);
}
