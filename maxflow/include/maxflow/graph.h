// Graph<captype, tcaptype, flowtype>: a flow network with two implicit
// terminals (the source and the sink) and its maximum-flow solver.
//
// The solver finds augmenting paths with two search trees, one grown from the
// source and one from the sink, that persist from one path to the next;
// after each augmentation the nodes cut off from their tree (orphans) are
// re-adopted or freed. A later solve may continue from the previous trees
// after the caller edited residual capacities and marked the nodes concerned.
// Running time: O(n^2 m |C|) in the worst case (|C| the cut value), but close
// to linear on the grid-like networks of computer vision.
//
// Instantiated for <int,int,int>, <short,int,int>, <float,float,float>,
// <double,double,double>, <int,int,long long>, <long long,long long,long long>
// and <float,float,double>: captype for arc capacities, tcaptype for terminal
// capacities, flowtype for the accumulated flow. The flow is summed in
// flowtype, so a wider flowtype takes flows that no single capacity reaches.
//
// Usage: construct; add_node, add_edge and add_tweights in any order; maxflow;
// what_segment per node. Clients hold nodes by id and arcs by the pointers
// get_first_arc and get_next_arc hand out; the records behind them, the
// queues and the counters are the solver's alone.
//
// Preconditions are checked in every build; a failed check prints the
// expression, file, line and function and aborts. Besides ids and signs, the
// building and editing operations refuse capacities that are infinite or not
// a number, sums the solver or add_tweights would form that leave the range
// of their type, and residuals the solver could not negate, so that no later
// solve can overflow an arc pair or a node's residual. A solve whose flow would leave flowtype stops with a
// failed check before the sum wraps: choose a flowtype that holds the sum of
// the capacities out of the source.
//
// Fatal errors (out of memory, misuse of maxflow's arguments) call the error
// handler, if any, and end the process with status 1 when it returns. The
// handler may throw instead; the exception then leaves the operation with
// nothing leaked and the network destroyable. The constructor frees what it
// obtained before calling the handler; add_node and add_edge keep the old
// array until the grown one is complete, so the network is as it was; a
// refused maxflow call leaves the network usable for a correct call. Running
// out of memory inside maxflow (orphan cells, the changed list) leaves a
// half-finished solve: such a network may only be reset or destroyed.
//
// Not thread-safe: one network belongs to one thread at a time. Networks
// share nothing; the library has no global state.
#ifndef MAXFLOW_GRAPH_H
#define MAXFLOW_GRAPH_H

#include <cstddef>
#include <cstring>

#include "block.h"
#include "check.h"
#include "value_rules.h"

namespace maxflow::detail {
// The white-box tests' one way into a network's records and solver state
// (src/graph_access.h).
struct GraphAccess;
// Writes whole grids straight into a network's arrays (grid.h, grid.cpp).
template <typename captype, typename tcaptype, typename flowtype> class GridBuilder;
// The solver's view of a network's records (maxflow.cpp).
template <typename captype, typename tcaptype, typename flowtype> class GraphTrees;
}  // namespace maxflow::detail

template <typename captype, typename tcaptype, typename flowtype> class Graph {
    friend class ::maxflow::detail::GridBuilder<captype, tcaptype, flowtype>;
public:
    typedef int node_id;
    typedef enum { SOURCE = 0, SINK = 1 } termtype;
    typedef captype capacity_type;            // arc capacities
    typedef tcaptype terminal_capacity_type;  // terminal capacities
    typedef flowtype flow_type;               // the accumulated flow

    struct node;
    struct arc;
    struct nodeptr;

    // ---- Construction and building ---------------------------------------

    /// An empty network with room for at least `expected_node_num` nodes and
    /// `expected_edge_num` edges (hints below 16 are raised to 16).
    Graph(int expected_node_num, int expected_edge_num, void (*err_function)(const char*) = nullptr);
    /// Releases the node and arc arrays and the orphan-cell pool.
    ~Graph();
    Graph(const Graph&) = delete;
    Graph& operator=(const Graph&) = delete;
    /// Takes over `other`'s network; `other` is left empty, with its handler.
    Graph(Graph&& other) noexcept;
    /// Releases this network and takes over `other`'s; `other` is left empty.
    Graph& operator=(Graph&& other) noexcept;

    /// Appends `num` (> 0) free nodes; returns the id of the first.
    node_id add_node(int num = 1);
    /// Appends an arc _i -> _j of capacity `cap` and its sister _j -> _i of
    /// capacity `rev_cap`; both capacities finite and >= 0, with a sum that
    /// fits captype (the solver moves residual between the two), _i != _j.
    void add_edge(node_id _i, node_id _j, captype cap, captype rev_cap);
    /// Adds `source_cap` to the link source -> i and `sink_cap` to i -> sink.
    /// The common part is flow settled at once; only the difference stays.
    /// Both finite; the sums with the node's residual and the flow must fit,
    /// and so must the negation of the difference.
    void add_tweights(node_id i, tcaptype source_cap, tcaptype sink_cap);
    /// Empties the network and keeps its memory; the next solve must be fresh.
    void reset();

    // ---- Solving ----------------------------------------------------------

    /// Computes a maximum flow and returns the total flow. With `reuse_trees`
    /// it continues from the previous solve's trees, re-examining only the
    /// marked nodes; `changed_list` (reuse only) then receives the ids of the
    /// nodes whose segment may have changed.
    flowtype maxflow(bool reuse_trees = false, Block<node_id>* changed_list = nullptr);
    /// The side of the minimum cut node i ends on after maxflow; a node in
    /// neither search tree reports `default_segment`. Does not check i.
    termtype what_segment(node_id i, termtype default_segment = SOURCE) const;
    /// The flow found so far, including what add_tweights settled at once.
    flowtype get_flow() const { return total_flow; }

    // ---- Inspection and editing of residual capacities ---------------------

    /// The first arc of the arc array (its end when there are no arcs).
    arc* get_first_arc() { return arcs; }
    const arc* get_first_arc() const { return arcs; }
    /// The arc after `a` in creation order; sisters are adjacent, forward first.
    arc* get_next_arc(arc* a) { return a + 1; }
    const arc* get_next_arc(const arc* a) const { return a + 1; }
    /// The number of nodes.
    int get_node_num() const { return node_num; }
    /// The number of arcs: twice the number of add_edge calls.
    int get_arc_num() const { return static_cast<int>(arc_last - arcs); }
    /// The ids of the node `a` leaves and the node it enters.
    void get_arc_ends(const arc* a, node_id& tail_id, node_id& head_id) const;
    /// The residual terminal capacity of node i: > 0 from the source, < 0 (negated) to the sink.
    tcaptype get_trcap(node_id i) const;
    /// Replaces node i's residual terminal capacity (finite, and negatable:
    /// the solver negates a residual to the sink); nets nothing, adds no flow.
    void set_trcap(node_id i, tcaptype value);
    /// The residual capacity of arc `a`.
    captype get_rcap(const arc* a) const;
    /// Replaces the residual capacity of arc `a` alone (finite, >= 0, and
    /// summable with its sister's in captype).
    void set_rcap(arc* a, captype value);

    // ---- Value rules ----------------------------------------------------------
    // The rules the building and editing checks apply to values
    // (value_rules.h), for callers that must refuse a value themselves before
    // a check would stop the process: integers must not wrap, floating values
    // and sums must stay finite.

    /// True unless `value` is an infinite or NaN floating value.
    template <class T> static bool is_finite(T value) { return ::maxflow::values::is_finite(value); }
    /// Whether a + b neither wraps (integers) nor rounds to infinity (floating).
    template <class T> static bool can_add(T a, T b) { return ::maxflow::values::can_add(a, b); }
    /// Whether a - b neither wraps (integers) nor rounds to infinity (floating).
    template <class T> static bool can_subtract(T a, T b) { return ::maxflow::values::can_subtract(a, b); }
    /// Whether -value fits T. An integer type's lowest value has no negation,
    /// and the solver negates every residual to the sink.
    template <class T> static bool can_negate(T value) { return ::maxflow::values::can_negate(value); }

    /// Whether every flow a solve can reach fits flowtype, for callers that
    /// must refuse a network before the solve's own check stops the process.
    /// A solve adds at most the smaller of the residuals leaving the source
    /// and reaching the sink to `flow` (the flow so far); `residual_at(k)`
    /// gives residual terminal capacity k of `count` (> 0 from the source,
    /// < 0 to the sink). Exact for integers; a floating bound must stay
    /// within half the range, as the sum of a solve's paths rounds once per
    /// augmentation.
    template <class ResidualAt> static bool flow_bound_fits(flowtype flow, std::size_t count, ResidualAt residual_at)
    {
        return ::maxflow::values::flow_bound_fits(flow, count, residual_at);
    }

    // ---- Tree reuse ---------------------------------------------------------

    /// Marks node i for re-examination by the next solve with tree reuse:
    /// every node whose terminal capacity was edited, and both ends of every
    /// edited arc. Does not check i.
    void mark_node(node_id i);
    /// Clears node i's flag so that a later reuse solve may report it again.
    void remove_from_changed_list(node_id i);

    /// Aborts when the solver's invariants on queues, trees and labels fail;
    /// `current_node` is the node being scanned, or null between solves.
    void test_consistency(node* current_node = nullptr);

    // ---- Data model ---------------------------------------------------------
    // Records live in two contiguous arrays and link by pointers; when an
    // array moves, every stored pointer into it is re-pointed, so ids and
    // structure survive growth. Clients may name the record types but not
    // their fields.

    struct node {
    private:
        friend class Graph;
        friend class ::maxflow::detail::GridBuilder<captype, tcaptype, flowtype>;
        friend class ::maxflow::detail::GraphTrees<captype, tcaptype, flowtype>;
        friend struct ::maxflow::detail::GraphAccess;
        arc* first_out;       // first arc of the out-list (newest first); null when none
        arc* parent;          // null: free; TERMINAL_PARENT: root; ORPHAN_PARENT: awaiting
                              // adoption; else the arc from this node to its tree parent
        node* active_next;    // null: not active; else next in its queue (or the marked
                              // chain); the last node and the node being scanned point to themselves
        int TS;               // time stamp at which DIST was last known to be exact
        int DIST;             // links to the terminal along the tree, the terminal link counting 1
        unsigned is_sink : 1;             // sink tree (1) or source tree (0); meaningful only with a parent
        unsigned is_marked : 1;           // on the marked chain
        unsigned is_in_changed_list : 1;  // reported to the changed list and not removed since
        tcaptype tr_cap;      // residual terminal capacity: > 0 from the source, < 0 to the
                              // sink (negated), 0 none; never both
    };

    struct arc {
    private:
        friend class Graph;
        friend class ::maxflow::detail::GridBuilder<captype, tcaptype, flowtype>;
        friend class ::maxflow::detail::GraphTrees<captype, tcaptype, flowtype>;
        friend struct ::maxflow::detail::GraphAccess;
        node* head;           // the node the arc enters; the node it leaves is sister->head
        arc* next_out;        // next arc of the tail's out-list; null at the end
        arc* sister;          // the reverse arc; arcs 2k and 2k+1 are sisters
        captype r_cap;        // residual capacity, never negative
    };

    struct nodeptr {          // a cell of the orphan list
    private:
        friend class Graph;
        friend class ::maxflow::detail::GraphTrees<captype, tcaptype, flowtype>;
        node* node_ref;
        nodeptr* link;        // next cell; null at the end
    };

private:
    friend struct ::maxflow::detail::GraphAccess;

    // Reserved values of node::parent; never followed.
    static inline arc* const TERMINAL_PARENT = reinterpret_cast<arc*>(1);
    static inline arc* const ORPHAN_PARENT = reinterpret_cast<arc*>(2);

    node* nodes;              // the node array (owned); node k is nodes[k]
    node* node_last;          // nodes + node_num
    node* node_limit;         // one past the room of the node array (>= 16 records)
    arc* arcs;                // the arc array (owned), in order of creation
    arc* arc_last;            // one past the last arc in use
    arc* arc_limit;           // one past the room of the arc array (>= 32 records, even)
    int node_num;             // nodes in use

    DBlock<nodeptr>* orphan_cells;        // pool of orphan-list cells; null when absent; owned
    void (*error_handler)(const char*);   // the caller's callback for fatal errors; may be null

    flowtype total_flow;      // flow found so far, including what add_tweights settled
    int solve_count;          // completed maxflow calls since construction or reset
    Block<node_id>* changed_list;         // the list given to the latest maxflow; not owned

    node* queue_first[2];     // active queues: [0] being consumed, [1] being filled;
    node* queue_last[2];      // linked through active_next, the last node points to itself
    nodeptr* orphan_first;    // the orphan list
    nodeptr* orphan_last;
    int ts_clock;             // time-stamp counter

    void reallocate_nodes(int num);
    void reallocate_arcs();
    [[noreturn]] void out_of_memory();
    void make_empty() noexcept;
    void swap_contents(Graph& other) noexcept;

    // The solver's steps are the two-tree algorithm over these records
    // (GraphTrees, maxflow.cpp).
    friend class ::maxflow::detail::GraphTrees<captype, tcaptype, flowtype>;
};

// ---------------------------------------------------------------------------

template <typename captype, typename tcaptype, typename flowtype>
inline typename Graph<captype, tcaptype, flowtype>::node_id
Graph<captype, tcaptype, flowtype>::add_node(int num)
{
    MAXFLOW_ASSERT(num > 0);
    if (num > node_limit - node_last) reallocate_nodes(num);
    std::memset(static_cast<void*>(node_last), 0, static_cast<std::size_t>(num) * sizeof(node));
    node_id first = node_num;
    node_num += num;
    node_last += num;
    return first;
}

template <typename captype, typename tcaptype, typename flowtype>
inline void Graph<captype, tcaptype, flowtype>::add_edge(node_id _i, node_id _j, captype cap,
                                                         captype rev_cap)
{
    MAXFLOW_ASSERT(_i >= 0 && _i < node_num);
    MAXFLOW_ASSERT(_j >= 0 && _j < node_num);
    MAXFLOW_ASSERT(_i != _j);
    MAXFLOW_ASSERT(cap >= 0);
    MAXFLOW_ASSERT(rev_cap >= 0);
    MAXFLOW_ASSERT(is_finite(cap));
    MAXFLOW_ASSERT(is_finite(rev_cap));
    MAXFLOW_ASSERT(can_add(cap, rev_cap));

    // Capacity and use are both even, so one test covers the pair.
    if (arc_last == arc_limit) reallocate_arcs();

    arc* a = arc_last++;
    arc* a_rev = arc_last++;
    node* i = nodes + _i;
    node* j = nodes + _j;

    a->sister = a_rev;
    a_rev->sister = a;
    a->next_out = i->first_out;
    i->first_out = a;
    a_rev->next_out = j->first_out;
    j->first_out = a_rev;
    a->head = j;
    a_rev->head = i;
    a->r_cap = cap;
    a_rev->r_cap = rev_cap;
}

template <typename captype, typename tcaptype, typename flowtype>
inline void Graph<captype, tcaptype, flowtype>::add_tweights(node_id i, tcaptype source_cap,
                                                             tcaptype sink_cap)
{
    MAXFLOW_ASSERT(i >= 0 && i < node_num);
    MAXFLOW_ASSERT(is_finite(source_cap));
    MAXFLOW_ASSERT(is_finite(sink_cap));
    // Netted in locals: through references to the node and the member the
    // compiler must assume they alias, and a loop of calls ran 10% slower.
    tcaptype residual = nodes[i].tr_cap;
    flowtype flow = total_flow;
    const ::maxflow::values::Netting netting =
        ::maxflow::values::net_terminal_capacities(residual, source_cap, sink_cap, flow);
    if (netting != ::maxflow::values::Netting::fits)
        ::maxflow::detail::fail_assertion(__FILE__, __LINE__, __PRETTY_FUNCTION__,
                                          ::maxflow::values::netting_check(netting, residual));
    nodes[i].tr_cap = residual;
    total_flow = flow;
}

template <typename captype, typename tcaptype, typename flowtype>
inline typename Graph<captype, tcaptype, flowtype>::termtype
Graph<captype, tcaptype, flowtype>::what_segment(node_id i, termtype default_segment) const
{
    if (nodes[i].parent) return nodes[i].is_sink ? SINK : SOURCE;
    return default_segment;
}

template <typename captype, typename tcaptype, typename flowtype>
inline void Graph<captype, tcaptype, flowtype>::get_arc_ends(const arc* a, node_id& tail_id,
                                                             node_id& head_id) const
{
    MAXFLOW_ASSERT(a >= arcs && a < arc_last);
    tail_id = static_cast<node_id>(a->sister->head - nodes);
    head_id = static_cast<node_id>(a->head - nodes);
}

template <typename captype, typename tcaptype, typename flowtype>
inline tcaptype Graph<captype, tcaptype, flowtype>::get_trcap(node_id i) const
{
    MAXFLOW_ASSERT(i>=0 && i<node_num);
    return nodes[i].tr_cap;
}

template <typename captype, typename tcaptype, typename flowtype>
inline void Graph<captype, tcaptype, flowtype>::set_trcap(node_id i, tcaptype value)
{
    MAXFLOW_ASSERT(i>=0 && i<node_num);
    MAXFLOW_ASSERT(is_finite(value));
    MAXFLOW_ASSERT(can_negate(value));
    nodes[i].tr_cap = value;
}

template <typename captype, typename tcaptype, typename flowtype>
inline captype Graph<captype, tcaptype, flowtype>::get_rcap(const arc* a) const
{
    MAXFLOW_ASSERT(a >= arcs && a < arc_last);
    return a->r_cap;
}

template <typename captype, typename tcaptype, typename flowtype>
inline void Graph<captype, tcaptype, flowtype>::set_rcap(arc* a, captype value)
{
    MAXFLOW_ASSERT(a >= arcs && a < arc_last);
    MAXFLOW_ASSERT(is_finite(value));
    MAXFLOW_ASSERT(can_add(value, a->sister->r_cap));
    a->r_cap = value;
}

template <typename captype, typename tcaptype, typename flowtype>
inline void Graph<captype, tcaptype, flowtype>::mark_node(node_id _i)
{
    node* i = nodes + _i;
    if (!i->active_next) {
        // Between solves queue 1 holds the marked chain.
        if (queue_last[1]) queue_last[1]->active_next = i;
        else queue_first[1] = i;
        queue_last[1] = i;
        i->active_next = i;
    }
    i->is_marked = 1;
}

template <typename captype, typename tcaptype, typename flowtype>
inline void Graph<captype, tcaptype, flowtype>::remove_from_changed_list(node_id i)
{
    MAXFLOW_ASSERT(i>=0 && i<node_num && nodes[i].is_in_changed_list);
    nodes[i].is_in_changed_list = 0;
}

#endif
