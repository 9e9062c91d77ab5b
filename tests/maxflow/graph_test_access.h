// The white-box tests' one way into a network: its arrays, its solver state
// and the fields of its records, which clients cannot reach. Graph and its
// records befriend this struct and nothing else; it lives with the tests so
// that the library ships no back door.
//
// Each accessor takes the network (or record) by reference and returns a
// reference to the member, const when the network is const; the three node
// flags are bit-fields and are read by value.
#ifndef TESTS_MAXFLOW_GRAPH_TEST_ACCESS_H
#define TESTS_MAXFLOW_GRAPH_TEST_ACCESS_H

#include "maxflow/graph.h"

namespace maxflow::detail {

struct GraphTestAccess {
    // ---- Network members -----------------------------------------------------
    template <class G> static auto& nodes(G& g) { return g.nodes; }
    template <class G> static auto& node_last(G& g) { return g.node_last; }
    template <class G> static auto& node_limit(G& g) { return g.node_limit; }
    template <class G> static auto& arcs(G& g) { return g.arcs; }
    template <class G> static auto& arc_last(G& g) { return g.arc_last; }
    template <class G> static auto& arc_limit(G& g) { return g.arc_limit; }
    template <class G> static auto& orphan_cells(G& g) { return g.orphan_cells; }
    template <class G> static auto& total_flow(G& g) { return g.get_flow(); }
    template <class G> static auto& solve_count(G& g) { return g.solve_count; }
    template <class G> static auto& queue_first(G& g) { return g.queue_first; }
    template <class G> static auto& queue_last(G& g) { return g.queue_last; }
    template <class G> static auto& ts_clock(G& g) { return g.ts_clock; }

    /// Node i and arc k of the arrays.
    template <class G> static auto& node(G& g, int i) { return g.nodes[i]; }
    template <class G> static auto& arc(G& g, int k) { return g.arcs[k]; }

    /// Room of the two arrays, in records.
    template <class G> static long long node_room(const G& g) { return g.node_limit - g.nodes; }
    template <class G> static long long arc_room(const G& g) { return g.arc_limit - g.arcs; }

    // Reserved values of a node's parent.
    template <class G> static typename G::arc* terminal_parent() { return G::TERMINAL_PARENT; }
    template <class G> static typename G::arc* orphan_parent() { return G::ORPHAN_PARENT; }

    // ---- Node fields ---------------------------------------------------------
    template <class N> static auto& first_out(N& n) { return n.first_out; }
    template <class N> static auto& parent(N& n) { return n.parent; }
    template <class N> static auto& active_next(N& n) { return n.active_next; }
    template <class N> static auto& TS(N& n) { return n.TS; }
    template <class N> static auto& DIST(N& n) { return n.DIST; }
    template <class N> static auto& tr_cap(N& n) { return n.tr_cap; }
    template <class N> static unsigned is_sink(const N& n) { return n.is_sink; }
    template <class N> static unsigned is_marked(const N& n) { return n.is_marked; }
    template <class N> static unsigned is_in_changed_list(const N& n) { return n.is_in_changed_list; }

    // ---- Arc fields ----------------------------------------------------------
    template <class A> static auto& head(A& a) { return a.head; }
    template <class A> static auto& next_out(A& a) { return a.next_out; }
    template <class A> static auto& sister(A& a) { return a.sister; }
    template <class A> static auto& r_cap(A& a) { return a.r_cap; }
};

}  // namespace maxflow::detail

using maxflow::detail::GraphTestAccess;

#endif
