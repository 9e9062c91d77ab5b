#include "dimacs_solver.h"

#include <algorithm>
#include <chrono>
#include <type_traits>

#include "maxflow/graph.h"
#include "maxflow/value_rules.h"

namespace {

typedef std::chrono::steady_clock Clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One add_edge: the arc tail -> head and its reverse.
template <class captype> struct Edge {
    int tail;
    int head;
    captype cap;
    captype rev_cap;
};

bool between_inner_nodes(const DimacsNetwork& net, const DimacsNetwork::Arc& a)
{
    return a.tail != net.source && a.tail != net.sink && a.head != net.source && a.head != net.sink;
}

// An arc's capacity in `Value`: the exact one for the integer types.
template <class Value> Value capacity_in(const DimacsNetwork::Arc& a)
{
    if constexpr (std::is_integral_v<Value>) return static_cast<Value>(a.whole);
    else return static_cast<Value>(a.capacity);
}

// Whether captype holds the sum of an arc and a reverse arc, which any
// residual capacity of the pair may reach.
template <class captype> bool pair_fits(const DimacsNetwork::Arc& f, const DimacsNetwork::Arc& b)
{
    return maxflow::values::can_add(capacity_in<captype>(f), capacity_in<captype>(b));
}

// The arcs between ordinary nodes as edges, each arc paired with a reverse
// arc where one exists and the pair's sum fits in captype.
template <class captype> std::vector<Edge<captype>> plan_edges(const DimacsNetwork& net)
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

    std::vector<Edge<captype>> edges;
    edges.reserve(inner.size());
    auto alone = [](int tail, int head, const DimacsNetwork::Arc& a) {
        return Edge<captype>{tail, head, capacity_in<captype>(a), 0};
    };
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
            if (pair_fits<captype>(inner[f], inner[b])) {
                edges.push_back({low, high, capacity_in<captype>(inner[f]), capacity_in<captype>(inner[b])});
            } else {
                edges.push_back(alone(low, high, inner[f]));
                edges.push_back(alone(high, low, inner[b]));
            }
        }
        for (; f < mid; f++) edges.push_back(alone(low, high, inner[f]));
        for (; b < end; b++) edges.push_back(alone(high, low, inner[b]));
        begin = end;
    }
    return edges;
}

// Whether add_tweights(i, source_cap, sink_cap) keeps every sum it forms
// finite: the library refuses a call that would not, so a floating network
// whose sums round to infinity is caught here first.
template <class GraphType, class tcaptype>
bool terminal_sums_finite(const GraphType& graph, int i, tcaptype source_cap, tcaptype sink_cap)
{
    tcaptype residual = graph.get_trcap(i);
    typename GraphType::flow_type flow = graph.get_flow();
    using maxflow::values::Netting;
    return maxflow::values::net_terminal_capacities(residual, source_cap, sink_cap, flow) == Netting::fits;
}

// Whether the flow stays well inside flowtype while the solve sums it, by
// the library's bound: the smaller of the residuals out of the source and
// into the sink, with a margin for rounding.
template <class GraphType> bool flow_bound_finite(const GraphType& graph)
{
    return maxflow::values::flow_bound_fits(graph.get_flow(), static_cast<std::size_t>(graph.get_node_num()),
                                           [&graph](std::size_t i) { return graph.get_trcap(static_cast<int>(i)); });
}

// The graph's nodes: the DIMACS ids that the arcs, the source and the sink
// use, ascending. A declared node that no arc touches would stay isolated, so
// it gets no graph node, and memory follows the arcs read rather than the
// node count a problem line claims.
class NodeIndex {
public:
    explicit NodeIndex(const DimacsNetwork& net)
    {
        ids_.reserve(2 * net.arcs.size() + 2);
        ids_.push_back(net.source);
        ids_.push_back(net.sink);
        for (const DimacsNetwork::Arc& a : net.arcs) {
            ids_.push_back(a.tail);
            ids_.push_back(a.head);
        }
        std::sort(ids_.begin(), ids_.end());
        ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
        ids_.shrink_to_fit();
    }

    /// The number of graph nodes.
    int size() const { return static_cast<int>(ids_.size()); }
    /// The graph node of a DIMACS id that the network uses.
    int node(int id) const
    {
        return static_cast<int>(std::lower_bound(ids_.begin(), ids_.end(), id) - ids_.begin());
    }
    /// The DIMACS id of graph node `i`.
    int id(int i) const { return ids_[static_cast<std::size_t>(i)]; }

private:
    std::vector<int> ids_;
};

template <class captype, class tcaptype, class flowtype>
DimacsSolution solve_in(const DimacsNetwork& net, bool want_source_side, void (*error_handler)(const char*))
{
    typedef Graph<captype, tcaptype, flowtype> GraphType;
    // Flow that no cut avoids: arcs from the source straight to the sink.
    typedef std::conditional_t<std::is_integral_v<flowtype>, long long, double> ConstantType;
    DimacsSolution solution;

    const Clock::time_point build_start = Clock::now();
    const NodeIndex index(net);
    const std::vector<Edge<captype>> edges = plan_edges<captype>(net);
    GraphType graph(index.size(), static_cast<int>(edges.size()), error_handler);
    graph.add_node(index.size());
    ConstantType constant = 0;
    for (const DimacsNetwork::Arc& a : net.arcs) {
        if (a.head == net.source || a.tail == net.sink) continue;
        if (a.tail == net.source && a.head == net.sink) {
            constant += capacity_in<ConstantType>(a);
            continue;
        }
        const bool from_source = a.tail == net.source;
        if (!from_source && a.head != net.sink) continue;
        const int node = index.node(from_source ? a.head : a.tail);
        const tcaptype source_cap = from_source ? capacity_in<tcaptype>(a) : 0;
        const tcaptype sink_cap = from_source ? 0 : capacity_in<tcaptype>(a);
        if constexpr (!std::is_integral_v<tcaptype>) {
            solution.finite = terminal_sums_finite(graph, node, source_cap, sink_cap);
            if (!solution.finite) return solution;
        }
        graph.add_tweights(node, source_cap, sink_cap);
    }
    for (const Edge<captype>& e : edges) graph.add_edge(index.node(e.tail), index.node(e.head), e.cap, e.rev_cap);
    solution.build_seconds = seconds_since(build_start);

    if constexpr (!std::is_integral_v<flowtype>) {
        solution.finite = flow_bound_finite(graph);
        if (!solution.finite) return solution;
    }
    const Clock::time_point solve_start = Clock::now();
    const flowtype flow = graph.maxflow();
    solution.solve_seconds = seconds_since(solve_start);
    if constexpr (std::is_integral_v<flowtype>) {
        solution.whole_flow = static_cast<long long>(flow) + constant;
        solution.flow = static_cast<double>(solution.whole_flow);
    } else {
        solution.flow = static_cast<double>(flow) + constant;
        solution.finite = maxflow::values::is_finite(solution.flow);
    }

    if (want_source_side) {
        for (int i = 0; i < index.size(); i++) {
            const int id = index.id(i);
            const bool reached = id == net.source ||
                                 (id != net.sink && graph.what_segment(i, GraphType::SINK) == GraphType::SOURCE);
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
    case CapacityType::Short: return solve_in<short, int, int>(network, want_source_side, error_handler);
    case CapacityType::Float: return solve_in<float, float, float>(network, want_source_side, error_handler);
    case CapacityType::Double: return solve_in<double, double, double>(network, want_source_side, error_handler);
    case CapacityType::IntWithFlow64:
        return solve_in<int, int, long long>(network, want_source_side, error_handler);
    case CapacityType::Int64:
        return solve_in<long long, long long, long long>(network, want_source_side, error_handler);
    case CapacityType::FloatWithDouble:
        return solve_in<float, float, double>(network, want_source_side, error_handler);
    case CapacityType::Int: break;
    }
    return solve_in<int, int, int>(network, want_source_side, error_handler);
}
