// A pointer-free copy of a network's records and solver state. Pointers
// become indices, so two snapshots are equal exactly when the networks have
// the same structure and values, wherever their arrays lie in memory; a
// pointer left behind by an array move shows up as a stray index.
#ifndef TESTS_MAXFLOW_NETWORK_SNAPSHOT_H
#define TESTS_MAXFLOW_NETWORK_SNAPSHOT_H

#include <ostream>
#include <tuple>
#include <vector>

#include "graph_test_access.h"
#include "maxflow/graph.h"

// Index codes for pointers that name no record.
const long long NO_RECORD = -1, TERMINAL = -2, ORPHAN = -3, STRAY = -4;

// The constructor does all the reading: it copies fields through GraphTestAccess and turns each
// pointer into an index with one of the three static functions. Comparing and printing then touch
// only the copy, so a snapshot stays usable after its graph is edited or destroyed.
template <class G> struct NetworkSnapshot {
    typedef GraphTestAccess A;
    typedef typename G::terminal_capacity_type tcap;
    typedef typename G::capacity_type cap;

    // first_out and parent index arcs, while active_next indexes nodes; parent can also hold
    // TERMINAL or ORPHAN.
    struct Node {
        long long first_out, parent, active_next;
        int TS, DIST;
        unsigned is_sink, is_marked, is_in_changed_list;
        tcap tr_cap;
        // A tuple of references, compared member by member. Equality ignores a field missing from
        // this list, so a new field has to be added here as well as in the constructor.
        auto tie() const
        {
            return std::tie(first_out, parent, active_next, TS, DIST, is_sink, is_marked,
                            is_in_changed_list, tr_cap);
        }
        bool operator==(const Node& o) const { return tie() == o.tie(); }
    };
    struct Arc {
        long long head, next_out, sister;
        cap r_cap;
        auto tie() const { return std::tie(head, next_out, sister, r_cap); }
        bool operator==(const Arc& o) const { return tie() == o.tie(); }
    };

    std::vector<Node> nodes;
    std::vector<Arc> arcs;
    long long queue_first[2], queue_last[2];
    typename G::flow_type total_flow;
    int solve_count, ts_clock;

    explicit NetworkSnapshot(const G& g)
    {
        // Records are copied in id order, so position k in `nodes` is node k and agrees with the
        // indices stored in heads, links and queue ends.
        for (int k = 0; k < g.get_node_num(); ++k) {
            const typename G::node& i = A::node(g, k);
            // The braces fill Node by position, so this order has to follow the declaration of its
            // fields.
            nodes.push_back({arc_index(g, A::first_out(i)), parent_index(g, A::parent(i)),
                             node_index(g, A::active_next(i)), A::TS(i), A::DIST(i), A::is_sink(i),
                             A::is_marked(i), A::is_in_changed_list(i), A::tr_cap(i)});
        }
        for (int k = 0; k < g.get_arc_num(); ++k) {
            const typename G::arc& a = A::arc(g, k);
            arcs.push_back({node_index(g, A::head(a)), arc_index(g, A::next_out(a)), arc_index(g, A::sister(a)),
                            A::r_cap(a)});
        }
        for (int r = 0; r < 2; ++r) {
            queue_first[r] = node_index(g, A::queue_first(g)[r]);
            queue_last[r] = node_index(g, A::queue_last(g)[r]);
        }
        total_flow = g.get_flow();
        solve_count = A::solve_count(g);
        ts_clock = A::ts_clock(g);
    }

    auto tie() const
    {
        // The queue ends are tied element by element: == on whole arrays would compare their
        // addresses, which differ between two snapshots.
        return std::tie(nodes, arcs, queue_first[0], queue_first[1], queue_last[0], queue_last[1],
                        total_flow, solve_count, ts_clock);
    }
    bool operator==(const NetworkSnapshot& o) const { return tie() == o.tie(); }

    static long long node_index(const G& g, const typename G::node* p)
    {
        if (!p) return NO_RECORD;
        // The range is half-open: with two nodes, a pointer to the second record gives 1 and one
        // equal to node_last gives STRAY. The codes are negative, so none can be mistaken for an
        // index.
        return p >= A::nodes(g) && p < A::node_last(g) ? p - A::nodes(g) : STRAY;
    }
    static long long arc_index(const G& g, const typename G::arc* p)
    {
        if (!p) return NO_RECORD;
        return p >= A::arcs(g) && p < A::arc_last(g) ? p - A::arcs(g) : STRAY;
    }
    static long long parent_index(const G& g, const typename G::arc* p)
    {
        // The two special parents are compared before the range test, so that they get their own
        // codes and not whatever arc_index would return for them.
        if (p == A::terminal_parent<G>()) return TERMINAL;
        if (p == A::orphan_parent<G>()) return ORPHAN;
        return arc_index(g, p);
    }
};

// Prints every record, so that a failed comparison can be read record by record.
template <class G> void PrintTo(const NetworkSnapshot<G>& s, std::ostream* out)
{
    *out << s.nodes.size() << " nodes, " << s.arcs.size() << " arcs, total_flow " << s.total_flow
         << ", solve_count " << s.solve_count << ", ts_clock " << s.ts_clock << ", queues ["
         << s.queue_first[0] << ".." << s.queue_last[0] << "] [" << s.queue_first[1] << ".."
         << s.queue_last[1] << "]";
    // The printed k is the number other records use to refer to this one, so links can be followed
    // by eye.
    for (std::size_t k = 0; k < s.nodes.size(); ++k) {
        const auto& n = s.nodes[k];
        *out << "\n  node " << k << ": out " << n.first_out << " parent " << n.parent << " next "
             << n.active_next << " TS " << n.TS << " DIST " << n.DIST << " sink " << n.is_sink
             << " marked " << n.is_marked << " listed " << n.is_in_changed_list << " tr_cap "
             << n.tr_cap;
    }
    for (std::size_t k = 0; k < s.arcs.size(); ++k) {
        const auto& a = s.arcs[k];
        *out << "\n  arc " << k << ": head " << a.head << " next " << a.next_out << " sister "
             << a.sister << " r_cap " << a.r_cap;
    }
}

#endif
