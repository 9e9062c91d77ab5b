// The two-tree augmenting-path algorithm, written once over its storage.
//
// Two search trees, one grown from the source and one from the sink, that
// persist from one path to the next; where a growth step finds an arc into
// the other tree, the path through it is augmented, and the nodes cut off
// from their tree (orphans) are re-hung or freed. A later solve may continue
// from the previous trees after the caller edited residual capacities and
// marked the nodes concerned. The source tree's and the sink tree's halves
// of each step are one body, compiled per side (`sink`).
//
// Invariants kept between two steps of the flow loop (test_consistency
// verifies them):
//  1. a tree link can carry flow towards the sink: from the parent to a
//     source-tree node, from a sink-tree node to its parent;
//  2. a source root has tr_cap > 0, a sink root tr_cap < 0;
//  3. a node's TS is not newer than its parent's, and with equal stamps its
//     DIST is larger, so parent links form no cycle;
//  4. a passive tree node has nothing left to grow into;
//  5. the active nodes are exactly the queued ones plus the node being scanned.
//
// The storage owns the data: the node fields and the parent encoding, each
// node's arcs in the storage's order, the active queue, the orphans and the
// solver state; the steps below read and write them only through it, so one
// body serves record arrays and implicit grids alike. What a storage
// supplies, and why, is listed in tree_storage_contract.h, and the compiler
// checks every storage against that list where Solver is compiled over it.
#ifndef MAXFLOW_SRC_MAXFLOW_H
#define MAXFLOW_SRC_MAXFLOW_H

#include <algorithm>
#include <cstddef>
#include <type_traits>

#include "maxflow/check.h"
#include "maxflow/value_rules.h"
#include "tree_storage_contract.h"

// The augmentation and the adoption of an orphan stay out of the flow loop:
// inlined there, they take the registers the growth step's scan runs in.
#if defined(__GNUC__)
#define MAXFLOW_OUT_OF_LOOP __attribute__((noinline))
#else
#define MAXFLOW_OUT_OF_LOOP
#endif

namespace maxflow::detail::two_trees {

/// Stops a solve called with an impossible combination of its arguments.
inline void check_solve_arguments(bool reuse_trees, bool has_changed_list, int solve_count,
                                  void (*error_handler)(const char*))
{
    if (reuse_trees && solve_count == 0)
        fatal(error_handler, "reuse_trees cannot be used in the first call to maxflow()!");
    if (has_changed_list && !reuse_trees)
        fatal(error_handler, "changed_list cannot be used without reuse_trees!");
}

// The algorithm's steps, each a function of the storage, which is passed by
// value (a few pointers) so that its fields stay in registers. The contract,
// a base, checks the storage before any step is compiled over it.
template <class Storage> class Solver : maxflow::detail::TreeStorageContract<Storage> {
public:
    typedef typename Storage::Node Node;
    typedef typename Storage::Arc Arc;
    typedef typename Storage::Parent Parent;
    typedef typename Storage::capacity_type captype;
    typedef typename Storage::terminal_capacity_type tcaptype;
    typedef typename Storage::flow_type flowtype;

    /// Every node with a terminal link an active root, queued in the
    /// storage's order; every other node free.
    static void init_fresh(Storage s);
    /// init_fresh over the listed nodes alone, in their order; the other
    /// nodes must be free with no capacity.
    static void init_fresh(Storage s, const Node* listed, std::size_t count);
    /// Continues from the previous trees, repairing them at the marked nodes.
    static void init_reuse(Storage s);
    /// Grows, augments and adopts until no active node is left.
    static void run(Storage s);

    /// Checks invariants 1 to 4 on every node; `storage_checks(i)` runs the
    /// storage's own checks on node i first and says whether i takes part in
    /// the trees at all, `link_checks(i)` runs them on a node with a parent
    /// link before its residual is read, and `broken(statement)` reports a
    /// failed check.
    template <class NodeChecks, class LinkChecks, class Broken>
    static void test_consistency(Storage s, NodeChecks storage_checks, LinkChecks link_checks, Broken broken);

private:
    static const int DIST_INFINITE = 2147483647;

    template <bool sink> static bool holds(Storage s, Node j) { return s.is_sink(j) == sink; }
    // The residual of the link of the `sink` tree over arc a, when a leaves
    // the parent, and when it leaves the child. A link carries flow from
    // the parent to the child in the source tree, from the child to the
    // parent in the sink tree (invariant 1).
    template <bool sink> static captype& link_from_parent(Storage s, Arc a)
    {
        if constexpr (sink) return s.rcap(s.sister(a));
        else return s.rcap(a);
    }
    template <bool sink> static captype& link_from_child(Storage s, Arc a)
    {
        if constexpr (sink) return s.rcap(a);
        else return s.rcap(s.sister(a));
    }
    // The residual of a root's terminal link, from its tr_cap.
    template <bool sink> static tcaptype root_rcap(tcaptype tr_cap)
    {
        if constexpr (sink) return static_cast<tcaptype>(-tr_cap);
        else return tr_cap;
    }

    static void start_fresh(Storage s, std::size_t count);
    static void push_to_sink_neighbours(Storage s, const Node* listed, std::size_t count);
    template <bool sink> static bool grow_tree(Storage s, Node i, Arc& meeting);
    MAXFLOW_OUT_OF_LOOP static void augment(Storage s, Arc meeting);
    template <bool sink, typename value> static void find_bottleneck(Storage s, Node i, value& bottleneck);
    template <bool sink, typename value> static void push_to_root(Storage s, Node i, value flow);
    static void adopt_orphans(Storage s);
    static void settle_orphan(Storage s, Node i);
    template <bool sink> MAXFLOW_OUT_OF_LOOP static void process_orphan(Storage s, Node i);
    template <bool sink, bool fence> static void release_neighbours(Storage s, Node i);
    static int origin_distance(Storage s, Node j, int now);
    static void stamp_path(Storage s, Node j, int d, int now);
    template <bool sink> static void become_root(Storage s, Node i);
};

// ---- Fresh start --------------------------------------------------------------

template <class Storage> void Solver<Storage>::start_fresh(Storage s, std::size_t count)
{
    s.reset_queues(count);
    s.clock() = 0;
}

template <class Storage> void Solver<Storage>::init_fresh(Storage s)
{
    const Node last = s.last_node();
    start_fresh(s, static_cast<std::size_t>(last - s.first_node()));
    const int now = s.clock();
    for (Node i = s.first_node(); i != last; ++i) s.start_node(i, now);
}

template <class Storage> void Solver<Storage>::init_fresh(Storage s, const Node* listed, std::size_t count)
{
    start_fresh(s, count);
    push_to_sink_neighbours(s, listed, count);
    const int now = s.clock();
    for (std::size_t k = 0; k < count; k++) s.start_node(listed[k], now);
}

// Before the trees grow, every listed node with a source link pushes what it
// can straight to its neighbours with a sink link: paths of one arc, which
// the noisy terminal links of a labelling move offer by the thousand, found
// without growing trees and saturated without orphans to adopt. The trees
// then start from what is left. The sink tree at the end is the same: the
// nodes that can reach the sink in the residual network are the same for
// every maximum flow.
template <class Storage> void Solver<Storage>::push_to_sink_neighbours(Storage s, const Node* listed, std::size_t count)
{
    using values::can_add;
    typedef std::common_type_t<captype, tcaptype> value;
    flowtype& total_flow = s.total_flow();
    for (std::size_t k = 0; k < count; k++) {
        const Node i = listed[k];
        tcaptype& source = s.tr_cap(i);
        for (Arc a = s.first_arc(i); s.is_arc(a) && source > 0; a = s.next_arc(a)) {
            captype& residual = s.rcap(a);
            if (!(residual > 0)) continue;
            tcaptype& sink = s.tr_cap(s.head(a));
            if (!(sink < 0)) continue;
            const value flow = std::min<value>(std::min<value>(source, -sink), residual);
            MAXFLOW_CHECK(can_add(total_flow, static_cast<flowtype>(flow)));
            residual = static_cast<captype>(residual - flow);
            captype& back = s.rcap(s.sister(a));
            back = static_cast<captype>(back + flow);
            source = static_cast<tcaptype>(source - flow);
            sink = static_cast<tcaptype>(sink + flow);
            total_flow += static_cast<flowtype>(flow);
        }
    }
}

// ---- The flow loop ---------------------------------------------------------------

template <class Storage> void Solver<Storage>::run(Storage s)
{
    bool scanning = false;  // whether `i` is the node that found the latest path
    Node i{};
    for (;;) {
#ifdef MAXFLOW_CHECK_EACH_STEP
        s.check_step(scanning, i);
#endif
        if (scanning) {
            s.stop_scanning(i);
            scanning = s.parent(i) != s.free_parent();
        }
        if (!scanning && !s.next_active(i)) break;

        Arc meeting{};
        const bool met = s.is_sink(i) ? grow_tree<true>(s, i, meeting) : grow_tree<false>(s, i, meeting);
        ++s.clock();

        if (met) {
            // Still active, so that set_active leaves it alone during the
            // repair; it is scanned again from its first arc while it finds paths.
            s.keep_scanning(i);
            scanning = true;
            augment(s, meeting);
            adopt_orphans(s);
        } else {
            scanning = false;
        }
    }
#ifdef MAXFLOW_CHECK_EACH_STEP
    s.check_step(false, i);
#endif
}

// Growth step of a node of the `sink` tree: free neighbours join the tree,
// nearer tree neighbours re-hang under i; finds the first link into the
// other tree, as the arc from its source-tree end.
template <class Storage>
template <bool sink>
inline bool Solver<Storage>::grow_tree(Storage s, Node i, Arc& meeting)
{
    // No arc leads from a node to itself, so i's stamp stays as it is.
    const int ts = s.TS(i);
    for (Arc a = s.first_arc(i); s.is_arc(a); a = s.next_arc(a)) {
        if (!link_from_parent<sink>(s, a)) continue;
        const Node j = s.head(a);
        if (s.parent(j) == s.free_parent()) {
            s.template join<sink>(j);
            s.parent(j) = s.as_parent(s.sister(a));
            s.TS(j) = ts;
            s.DIST(j) = s.DIST(i) + 1;
            s.set_active(j);
            s.add_to_changed_list(j);
        } else if (!holds<sink>(s, j)) {
            meeting = sink ? s.sister(a) : a;
            return true;
        } else if (s.TS(j) <= ts && s.DIST(j) > s.DIST(i)) {
            s.parent(j) = s.as_parent(s.sister(a));
            s.TS(j) = ts;
            s.DIST(j) = s.DIST(i) + 1;
        }
    }
    return false;
}

// ---- Augmentation -------------------------------------------------------------------

// Pushes the bottleneck along root -> ... -> meeting arc -> ... -> root and
// makes an orphan of every node whose tree or terminal link saturates.
template <class Storage> void Solver<Storage>::augment(Storage s, Arc meeting)
{
    using values::can_add;
    flowtype& total_flow = s.total_flow();
    // Holds any arc and any terminal capacity, whichever of the two is wider.
    std::common_type_t<captype, tcaptype> bottleneck = s.rcap(meeting);
    find_bottleneck<false>(s, s.tail(meeting), bottleneck);
    find_bottleneck<true>(s, s.head(meeting), bottleneck);
    // Capacities that each fit their type can still add up to a flow beyond
    // flowtype; stop before the sum wraps (one test per path, off the scans).
    MAXFLOW_CHECK(can_add(total_flow, static_cast<flowtype>(bottleneck)));

    const Node tail = s.tail(meeting), head = s.head(meeting);
    s.rcap(s.sister(meeting)) += bottleneck;
    s.rcap(meeting) -= bottleneck;

    push_to_root<false>(s, tail, bottleneck);
    push_to_root<true>(s, head, bottleneck);
    total_flow += static_cast<flowtype>(bottleneck);
}

// Lowers `bottleneck` to the smallest residual on the path from i up the
// `sink` tree to its terminal, the terminal link included.
template <class Storage>
template <bool sink, typename value>
inline void Solver<Storage>::find_bottleneck(Storage s, Node i, value& bottleneck)
{
    for (Parent p; (p = s.parent(i)) != s.terminal_parent();) {
        const Arc a = s.parent_arc(i, p);
        const captype link = link_from_child<sink>(s, a);
        if (link < bottleneck) bottleneck = link;
        i = s.head(a);
    }
    const tcaptype root = root_rcap<sink>(s.tr_cap(i));
    if (root < bottleneck) bottleneck = root;
}

// Moves `flow` along the path from i up the `sink` tree to its terminal and
// orphans the nodes whose link saturates. The parent is read before the node
// may become an orphan, so the walk goes on through orphans.
template <class Storage>
template <bool sink, typename value>
inline void Solver<Storage>::push_to_root(Storage s, Node i, value flow)
{
    for (Parent p; (p = s.parent(i)) != s.terminal_parent();) {
        // Both residuals and the parent are found before either residual
        // changes: a residual may share its type with what locates them.
        const Arc a = s.parent_arc(i, p);
        captype& reverse = link_from_parent<sink>(s, a);
        captype& link = link_from_child<sink>(s, a);
        const Node up = s.head(a);
        reverse += flow;
        link -= flow;
        if (!link) s.set_orphan_front(i);
        i = up;
    }
    tcaptype& root = s.tr_cap(i);
    if constexpr (sink) root += flow;
    else root -= flow;
    if (!root) s.set_orphan_front(i);
}

// ---- Adoption --------------------------------------------------------------------

template <class Storage> void Solver<Storage>::adopt_orphans(Storage s)
{
    s.adopt_each([s](Node i) { settle_orphan(s, i); });
}

template <class Storage> inline void Solver<Storage>::settle_orphan(Storage s, Node i)
{
    if (s.is_sink(i)) process_orphan<true>(s, i);
    else process_orphan<false>(s, i);
}

// Length of j's path to its terminal, counting the link into j, or
// DIST_INFINITE when the path runs into an orphan. Stops early at a node
// already stamped in this phase; a root reached is stamped.
template <class Storage> inline int Solver<Storage>::origin_distance(Storage s, Node j, int now)
{
    int d = 0;
    for (;;) {
        if (s.TS(j) == now) return d + s.DIST(j);
        d++;
        const Parent p = s.parent(j);
        if (p == s.terminal_parent()) {
            s.TS(j) = now;
            s.DIST(j) = 1;
            return d;
        }
        if (p == s.orphan_parent()) return DIST_INFINITE;
        j = s.head(s.parent_arc(j, p));
    }
}

// Caches the distances found by a successful origin walk from j.
template <class Storage> inline void Solver<Storage>::stamp_path(Storage s, Node j, int d, int now)
{
    while (s.TS(j) != now) {
        s.TS(j) = now;
        s.DIST(j) = d--;
        j = s.head(s.parent_arc(j, s.parent(j)));
    }
}

// Re-hangs an orphan of the `sink` tree under the neighbour nearest to its
// terminal (first in arc order among equals), or frees it, re-activating
// the neighbours that may grow into it and orphaning its children.
template <class Storage>
template <bool sink>
void Solver<Storage>::process_orphan(Storage s, Node i)
{
    const int now = s.clock();
    Parent best = s.free_parent();
    int best_dist = DIST_INFINITE;
    for (Arc a = s.first_arc(i); s.is_arc(a); a = s.next_arc(a)) {
        if (!link_from_child<sink>(s, a)) continue;
        const Node j = s.head(a);
        if (!holds<sink>(s, j) || s.parent(j) == s.free_parent()) continue;
        const int d = origin_distance(s, j, now);
        if (d == DIST_INFINITE) continue;
        if (d < best_dist) {
            best = s.as_parent(a);
            best_dist = d;
        }
        stamp_path(s, j, d, now);
    }

    s.parent(i) = best;
    if (best != s.free_parent()) {
        s.TS(i) = now;
        s.DIST(i) = best_dist + 1;
        return;
    }

    s.add_to_changed_list(i);
    if (s.fenced()) release_neighbours<sink, true>(s, i);
    else release_neighbours<sink, false>(s, i);
}

// Re-activates the neighbours of freed orphan i that may grow into it and
// orphans its children. Where the storage fences its reads, only a
// neighbour that may grow into i or a child of i (whose link has residual,
// invariant 1) is read.
template <class Storage>
template <bool sink, bool fence>
inline void Solver<Storage>::release_neighbours(Storage s, Node i)
{
    for (Arc a = s.first_arc(i); s.is_arc(a); a = s.next_arc(a)) {
        if constexpr (fence)
            if (!link_from_child<sink>(s, a) && !link_from_parent<sink>(s, a)) continue;
        const Node j = s.head(a);
        const Parent pj = s.parent(j);
        if (!holds<sink>(s, j) || pj == s.free_parent()) continue;
        if (link_from_child<sink>(s, a)) s.set_active(j);
        if (s.hangs_under(pj, i, a)) s.set_orphan_rear(j);
    }
}

// ---- Tree reuse -------------------------------------------------------------------

// Continues from the previous trees: each marked node is re-queued and moved
// into the tree its tr_cap's sign calls for (or orphaned when it lost its
// terminal link), then the orphans are adopted. Costs time in proportion to
// the marked nodes and the repair, not to the network.
template <class Storage> void Solver<Storage>::init_reuse(Storage s)
{
    ++s.clock();
    s.for_each_marked([s](Node i) {
        s.unmark(i);
        s.set_active(i);
        // A NaN tr_cap, in the floating instantiations, makes a sink root.
        const tcaptype r = s.tr_cap(i);
        if (r == 0) {
            if (s.parent(i) != s.free_parent()) s.set_orphan_rear(i);
        } else if (r > 0) {
            become_root<false>(s, i);
        } else {
            become_root<true>(s, i);
        }
    });
    for (Node i; s.take_orphan(i);) settle_orphan(s, i);
}

// Makes marked node i a root of the `sink` tree. A node that changes trees
// (or was free) orphans its children and re-activates the other tree's
// nodes that may now grow into it.
template <class Storage>
template <bool sink>
inline void Solver<Storage>::become_root(Storage s, Node i)
{
    if (s.parent(i) == s.free_parent() || !holds<sink>(s, i)) {
        s.template join<sink>(i);
        for (Arc a = s.first_arc(i); s.is_arc(a); a = s.next_arc(a)) {
            const Node j = s.head(a);
            if (s.is_marked(j)) continue;
            if (s.parent(j) == s.as_parent(s.sister(a))) s.set_orphan_rear(j);
            if (s.parent(j) != s.free_parent() && holds<!sink>(s, j) && link_from_child<!sink>(s, a) > 0) s.set_active(j);
        }
        s.add_to_changed_list(i);
    }
    s.parent(i) = s.terminal_parent();
    s.TS(i) = s.clock();
    s.DIST(i) = 1;
}

// ---- Invariants ----------------------------------------------------------------------

template <class Storage>
template <class NodeChecks, class LinkChecks, class Broken>
void Solver<Storage>::test_consistency(Storage s, NodeChecks storage_checks, LinkChecks link_checks, Broken broken)
{
    const maxflow::detail::Statements& says = Storage::statements;
    const auto require = [&broken](bool holds, const char* statement) {
        if (!holds) broken(statement);
    };
    const auto is_link = [s](Parent p) {
        return p != s.free_parent() && p != s.terminal_parent() && p != s.orphan_parent();
    };
    for (Node i = s.first_node(); i != s.last_node(); ++i) {
        if (!storage_checks(i)) continue;
        const Parent p = s.parent(i);
        if (p == s.free_parent()) continue;
        const bool sink = s.is_sink(i);

        if (p == s.terminal_parent()) {
            if (!sink) require(s.tr_cap(i) > 0, says.source_root);
            else require(s.tr_cap(i) < 0, says.sink_root);
        } else if (is_link(p)) {
            link_checks(i);
            const Arc a = s.parent_arc(i, p);
            if (!sink) require(s.rcap(s.sister(a)) > 0, says.source_link);
            else require(s.rcap(a) > 0, says.sink_link);
        }

        if (!s.is_active(i)) {
            if (!sink) {
                require(s.tr_cap(i) >= 0, says.passive_source_terminal);
                for (Arc a = s.first_arc(i); s.is_arc(a); a = s.next_arc(a)) {
                    const Node j = s.head(a);
                    if (s.rcap(a) > 0) require(s.parent(j) != s.free_parent() && !s.is_sink(j), says.passive_source_neighbour);
                }
            } else {
                require(s.tr_cap(i) <= 0, says.passive_sink_terminal);
                for (Arc a = s.first_arc(i); s.is_arc(a); a = s.next_arc(a)) {
                    const Node j = s.head(a);
                    if (s.rcap(s.sister(a)) > 0) require(s.parent(j) != s.free_parent() && s.is_sink(j), says.passive_sink_neighbour);
                }
            }
        }

        if (is_link(p)) {
            const Node up = s.head(s.parent_arc(i, p));
            require(s.TS(i) <= s.TS(up), says.stamp_order);
            if (s.TS(i) == s.TS(up)) require(s.DIST(i) > s.DIST(up), says.distance_order);
        }
    }
}

}  // namespace maxflow::detail::two_trees

#undef MAXFLOW_OUT_OF_LOOP

#endif
