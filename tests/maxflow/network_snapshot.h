// A pointer-free copy of a network's records and solver state. Pointers
// become indices, so two snapshots are equal exactly when the networks have
// the same structure and values, wherever their arrays lie in memory; a
// pointer left behind by an array move shows up as a stray index.
#ifndef TESTS_MAXFLOW_NETWORK_SNAPSHOT_H
#define TESTS_MAXFLOW_NETWORK_SNAPSHOT_H

#include <ostream>
#include <tuple>
#include <vector>

#include "maxflow/graph.h"

// Index codes for pointers that name no record.
const long long NO_RECORD = -1, TERMINAL = -2, ORPHAN = -3, STRAY = -4;

template <class G> struct NetworkSnapshot {
    typedef decltype(G::node::tr_cap) tcap;
    typedef decltype(G::arc::r_cap) cap;

    struct Node {
        long long first_out, parent, active_next;
        int TS, DIST;
        unsigned is_sink, is_marked, is_in_changed_list;
        tcap tr_cap;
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
    decltype(G::total_flow) total_flow;
    int solve_count, ts_clock;

    explicit NetworkSnapshot(const G& g)
    {
        for (const typename G::node* i = g.nodes; i < g.node_last; ++i) {
            unsigned sink = i->is_sink, marked = i->is_marked, listed = i->is_in_changed_list;
            nodes.push_back({arc_index(g, i->first_out), parent_index(g, i->parent),
                             node_index(g, i->active_next), i->TS, i->DIST, sink, marked, listed,
                             i->tr_cap});
        }
        for (const typename G::arc* a = g.arcs; a < g.arc_last; ++a)
            arcs.push_back({node_index(g, a->head), arc_index(g, a->next_out), arc_index(g, a->sister),
                            a->r_cap});
        for (int r = 0; r < 2; ++r) {
            queue_first[r] = node_index(g, g.queue_first[r]);
            queue_last[r] = node_index(g, g.queue_last[r]);
        }
        total_flow = g.total_flow;
        solve_count = g.solve_count;
        ts_clock = g.ts_clock;
    }

    auto tie() const
    {
        return std::tie(nodes, arcs, queue_first[0], queue_first[1], queue_last[0], queue_last[1],
                        total_flow, solve_count, ts_clock);
    }
    bool operator==(const NetworkSnapshot& o) const { return tie() == o.tie(); }

    static long long node_index(const G& g, const typename G::node* p)
    {
        if (!p) return NO_RECORD;
        return p >= g.nodes && p < g.node_last ? p - g.nodes : STRAY;
    }
    static long long arc_index(const G& g, const typename G::arc* p)
    {
        if (!p) return NO_RECORD;
        return p >= g.arcs && p < g.arc_last ? p - g.arcs : STRAY;
    }
    static long long parent_index(const G& g, const typename G::arc* p)
    {
        if (p == G::TERMINAL_PARENT) return TERMINAL;
        if (p == G::ORPHAN_PARENT) return ORPHAN;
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
