// The max-flow solver: two search trees grown from the terminals, augmenting
// paths where they meet, and adoption of the orphans an augmentation leaves.
//
// Invariants kept between two steps of the flow loop (test_consistency
// verifies them):
//  1. a tree link can carry flow towards the sink: from the parent to a
//     source-tree node, from a sink-tree node to its parent;
//  2. a source root has tr_cap > 0, a sink root tr_cap < 0;
//  3. a node's TS is not newer than its parent's, and with equal stamps its
//     DIST is larger, so parent links form no cycle;
//  4. a passive tree node has nothing left to grow into;
//  5. the active nodes are exactly the two queues plus the node being scanned.
#include "maxflow/graph.h"

#include <new>
#include <type_traits>

namespace {
const int orphan_cells_per_block = 128;
// A pool kept across reuse solves is released this often, to bound what it holds.
const int orphan_pool_release_period = 64;
}  // namespace

template <typename captype, typename tcaptype, typename flowtype>
flowtype Graph<captype, tcaptype, flowtype>::maxflow(bool reuse_trees, Block<node_id>* _changed_list)
{
    if (!orphan_cells) {
        orphan_cells = new (std::nothrow) DBlock<nodeptr>(orphan_cells_per_block, error_handler);
        if (!orphan_cells) out_of_memory();
    }
    changed_list = _changed_list;
    if (reuse_trees && solve_count == 0)
        maxflow_fatal(error_handler, "reuse_trees cannot be used in the first call to maxflow()!");
    if (changed_list && !reuse_trees)
        maxflow_fatal(error_handler, "changed_list cannot be used without reuse_trees!");

    if (reuse_trees) maxflow_reuse_trees_init();
    else maxflow_init();

    node* current_node = nullptr;
    for (;;) {
#ifdef MAXFLOW_CHECK_EACH_STEP
        test_consistency(current_node);
#endif
        node* i = current_node;
        if (i) {
            i->active_next = nullptr;
            if (!i->parent) i = nullptr;
        }
        if (!i && !(i = next_active())) break;

        arc* meeting_arc = i->is_sink ? grow_tree<true>(i) : grow_tree<false>(i);
        ts_clock++;

        if (meeting_arc) {
            // Self-linked, so that set_active leaves it alone during the repair;
            // it is scanned again from its first arc while it finds paths.
            i->active_next = i;
            current_node = i;
            augment(meeting_arc);
            adopt_orphans();
        } else {
            current_node = nullptr;
        }
    }
#ifdef MAXFLOW_CHECK_EACH_STEP
    test_consistency(nullptr);
#endif

    if (!reuse_trees || solve_count % orphan_pool_release_period == 0) {
        delete orphan_cells;
        orphan_cells = nullptr;
    }
    solve_count++;
    return total_flow;
}

// Every node with a terminal link becomes an active root, queued in index order.
template <typename captype, typename tcaptype, typename flowtype>
void Graph<captype, tcaptype, flowtype>::maxflow_init()
{
    queue_first[0] = queue_last[0] = nullptr;
    queue_first[1] = queue_last[1] = nullptr;
    orphan_first = orphan_last = nullptr;
    ts_clock = 0;

    for (node* i = nodes; i < node_last; i++) {
        i->active_next = nullptr;
        i->is_marked = 0;
        i->is_in_changed_list = 0;
        i->TS = ts_clock;
        if (i->tr_cap > 0) {
            i->is_sink = 0;
            i->parent = TERMINAL_PARENT;
            set_active(i);
            i->DIST = 1;
        } else if (i->tr_cap < 0) {
            i->is_sink = 1;
            i->parent = TERMINAL_PARENT;
            set_active(i);
            i->DIST = 1;
        } else {
            i->parent = nullptr;
        }
    }
}

template <typename captype, typename tcaptype, typename flowtype>
inline void Graph<captype, tcaptype, flowtype>::set_active(node* i)
{
    if (i->active_next) return;
    if (queue_last[1]) queue_last[1]->active_next = i;
    else queue_first[1] = i;
    queue_last[1] = i;
    i->active_next = i;
}

// First in, first out; a node freed while queued keeps its place and is
// dropped when its turn comes.
template <typename captype, typename tcaptype, typename flowtype>
inline typename Graph<captype, tcaptype, flowtype>::node* Graph<captype, tcaptype, flowtype>::next_active()
{
    for (;;) {
        node* i = queue_first[0];
        if (!i) {
            queue_first[0] = i = queue_first[1];
            queue_last[0] = queue_last[1];
            queue_first[1] = queue_last[1] = nullptr;
            if (!i) return nullptr;
        }
        if (i->active_next == i) queue_first[0] = queue_last[0] = nullptr;
        else queue_first[0] = i->active_next;
        i->active_next = nullptr;
        if (i->parent) return i;
    }
}

// Growth step of a node of the `sink` tree: free neighbours join the tree,
// nearer tree neighbours re-hang under i; returns the first link into the
// other tree, as the arc from its source-tree end.
template <typename captype, typename tcaptype, typename flowtype>
template <bool sink>
inline typename Graph<captype, tcaptype, flowtype>::arc* Graph<captype, tcaptype, flowtype>::grow_tree(node* i)
{
    for (arc* a = i->first_out; a; a = a->next_out) {
        if (!Tree<sink>::link_rcap(a, a->sister)) continue;
        node* j = a->head;
        if (!j->parent) {
            j->is_sink = sink;
            j->parent = a->sister;
            j->TS = i->TS;
            j->DIST = i->DIST + 1;
            set_active(j);
            add_to_changed_list(j);
        } else if (!Tree<sink>::holds(j)) {
            return sink ? a->sister : a;
        } else if (j->TS <= i->TS && j->DIST > i->DIST) {
            j->parent = a->sister;
            j->TS = i->TS;
            j->DIST = i->DIST + 1;
        }
    }
    return nullptr;
}

// Pushes the bottleneck along root -> ... -> meeting arc -> ... -> root and
// makes an orphan of every node whose tree or terminal link saturates.
template <typename captype, typename tcaptype, typename flowtype>
void Graph<captype, tcaptype, flowtype>::augment(arc* meeting_arc)
{
    // Holds any arc and any terminal capacity, whichever of the two is wider.
    std::common_type_t<captype, tcaptype> bottleneck = meeting_arc->r_cap;
    find_bottleneck<false>(meeting_arc->sister->head, bottleneck);
    find_bottleneck<true>(meeting_arc->head, bottleneck);
    // Capacities that each fit their type can still add up to a flow beyond
    // flowtype; stop before the sum wraps (one test per path, off the scans).
    MAXFLOW_CHECK(can_add(total_flow, static_cast<flowtype>(bottleneck)));

    meeting_arc->sister->r_cap += bottleneck;
    meeting_arc->r_cap -= bottleneck;

    push_to_root<false>(meeting_arc->sister->head, bottleneck);
    push_to_root<true>(meeting_arc->head, bottleneck);
    total_flow += static_cast<flowtype>(bottleneck);
}

// Lowers `bottleneck` to the smallest residual on the path from i up the
// `sink` tree to its terminal, the terminal link included.
template <typename captype, typename tcaptype, typename flowtype>
template <bool sink, typename value>
inline void Graph<captype, tcaptype, flowtype>::find_bottleneck(node* i, value& bottleneck)
{
    for (arc* a; (a = i->parent) != TERMINAL_PARENT; i = a->head) {
        const captype link = Tree<sink>::link_rcap(a->sister, a);
        if (link < bottleneck) bottleneck = link;
    }
    const tcaptype root = Tree<sink>::root_rcap(i->tr_cap);
    if (root < bottleneck) bottleneck = root;
}

// Moves `flow` along the path from i up the `sink` tree to its terminal and
// orphans the nodes whose link saturates. The parent is read before the node
// may become an orphan, so the walk goes on through orphans.
template <typename captype, typename tcaptype, typename flowtype>
template <bool sink, typename value>
inline void Graph<captype, tcaptype, flowtype>::push_to_root(node* i, value flow)
{
    for (arc* a; (a = i->parent) != TERMINAL_PARENT; i = a->head) {
        Tree<sink>::link_rcap(a, a->sister) += flow;
        captype& link = Tree<sink>::link_rcap(a->sister, a);
        link -= flow;
        if (!link) set_orphan_front(i);
    }
    if constexpr (sink) i->tr_cap += flow;
    else i->tr_cap -= flow;
    if (!i->tr_cap) set_orphan_front(i);
}

template <typename captype, typename tcaptype, typename flowtype>
inline void Graph<captype, tcaptype, flowtype>::set_orphan_front(node* i)
{
    i->parent = ORPHAN_PARENT;
    nodeptr* np = orphan_cells->New();
    np->node_ref = i;
    np->link = orphan_first;
    orphan_first = np;
}

template <typename captype, typename tcaptype, typename flowtype>
inline void Graph<captype, tcaptype, flowtype>::set_orphan_rear(node* i)
{
    i->parent = ORPHAN_PARENT;
    nodeptr* np = orphan_cells->New();
    np->node_ref = i;
    if (orphan_last) orphan_last->link = np;
    else orphan_first = np;
    orphan_last = np;
    np->link = nullptr;
}

// Takes the first orphan off the list, giving its cell back at once so that
// settling it can reuse the cell.
template <typename captype, typename tcaptype, typename flowtype>
inline typename Graph<captype, tcaptype, flowtype>::node* Graph<captype, tcaptype, flowtype>::take_orphan()
{
    nodeptr* np = orphan_first;
    orphan_first = np->link;
    node* i = np->node_ref;
    orphan_cells->Delete(np);
    if (!orphan_first) orphan_last = nullptr;
    return i;
}

// Settles augment's orphans one at a time in list order; the orphans each
// of them gives rise to are settled breadth-first before the next one.
template <typename captype, typename tcaptype, typename flowtype>
void Graph<captype, tcaptype, flowtype>::adopt_orphans()
{
    while (nodeptr* first = orphan_first) {
        nodeptr* rest = first->link;
        first->link = nullptr;
        while (orphan_first) settle_orphan(take_orphan());
        orphan_first = rest;
    }
}

// Length of j's path to its terminal, counting the link into j, or
// DIST_INFINITE when the path runs into an orphan. Stops early at a node
// already stamped in this phase; a root reached is stamped.
template <typename captype, typename tcaptype, typename flowtype>
inline int Graph<captype, tcaptype, flowtype>::origin_distance(node* j)
{
    int d = 0;
    for (;;) {
        if (j->TS == ts_clock) return d + j->DIST;
        d++;
        arc* a = j->parent;
        if (a == TERMINAL_PARENT) {
            j->TS = ts_clock;
            j->DIST = 1;
            return d;
        }
        if (a == ORPHAN_PARENT) return DIST_INFINITE;
        j = a->head;
    }
}

// Caches the distances found by a successful origin walk from j.
template <typename captype, typename tcaptype, typename flowtype>
inline void Graph<captype, tcaptype, flowtype>::stamp_path(node* j, int d)
{
    for (; j->TS != ts_clock; j = j->parent->head) {
        j->TS = ts_clock;
        j->DIST = d--;
    }
}

template <typename captype, typename tcaptype, typename flowtype>
inline void Graph<captype, tcaptype, flowtype>::settle_orphan(node* i)
{
    if (i->is_sink) process_orphan<true>(i);
    else process_orphan<false>(i);
}

// Re-hangs an orphan of the `sink` tree under the neighbour nearest to its
// terminal (first in out-list order among equals), or frees it,
// re-activating the neighbours that may grow into it and orphaning its
// children.
template <typename captype, typename tcaptype, typename flowtype>
template <bool sink>
void Graph<captype, tcaptype, flowtype>::process_orphan(node* i)
{
    arc* best_arc = nullptr;
    int best_dist = DIST_INFINITE;
    for (arc* a0 = i->first_out; a0; a0 = a0->next_out) {
        if (!Tree<sink>::link_rcap(a0->sister, a0)) continue;
        node* j = a0->head;
        if (!Tree<sink>::holds(j) || !j->parent) continue;
        int d = origin_distance(j);
        if (d == DIST_INFINITE) continue;
        if (d < best_dist) {
            best_arc = a0;
            best_dist = d;
        }
        stamp_path(j, d);
    }

    i->parent = best_arc;
    if (best_arc) {
        i->TS = ts_clock;
        i->DIST = best_dist + 1;
        return;
    }

    add_to_changed_list(i);
    for (arc* a0 = i->first_out; a0; a0 = a0->next_out) {
        node* j = a0->head;
        arc* a = j->parent;
        if (!Tree<sink>::holds(j) || !a) continue;
        if (Tree<sink>::link_rcap(a0->sister, a0)) set_active(j);
        if (a != TERMINAL_PARENT && a != ORPHAN_PARENT && a->head == i) set_orphan_rear(j);
    }
}

// Continues from the previous trees: each marked node is re-queued and moved
// into the tree its tr_cap's sign calls for (or orphaned when it lost its
// terminal link), then the orphans are adopted. Costs time in proportion to
// the marked nodes and the repair, not to the network.
template <typename captype, typename tcaptype, typename flowtype>
void Graph<captype, tcaptype, flowtype>::maxflow_reuse_trees_init()
{
    node* i = queue_first[1];
    queue_first[0] = queue_last[0] = nullptr;
    queue_first[1] = queue_last[1] = nullptr;
    orphan_first = orphan_last = nullptr;
    ts_clock++;

    while (i) {
        node* next = (i->active_next == i) ? nullptr : i->active_next;
        i->active_next = nullptr;
        i->is_marked = 0;
        set_active(i);

        // A NaN tr_cap, in the floating instantiations, makes a sink root.
        if (i->tr_cap == 0) {
            if (i->parent) set_orphan_rear(i);
        } else if (i->tr_cap > 0) {
            become_root<false>(i);
        } else {
            become_root<true>(i);
        }
        i = next;
    }

    while (orphan_first) settle_orphan(take_orphan());
}

// Makes marked node i a root of the `sink` tree. A node that changes trees
// (or was free) orphans its children and re-activates the other tree's
// nodes that may now grow into it.
template <typename captype, typename tcaptype, typename flowtype>
template <bool sink>
inline void Graph<captype, tcaptype, flowtype>::become_root(node* i)
{
    if (!i->parent || !Tree<sink>::holds(i)) {
        i->is_sink = sink;
        for (arc* a = i->first_out; a; a = a->next_out) {
            node* j = a->head;
            if (j->is_marked) continue;
            if (j->parent == a->sister) set_orphan_rear(j);
            if (j->parent && Tree<!sink>::holds(j) && Tree<!sink>::link_rcap(a->sister, a) > 0) set_active(j);
        }
        add_to_changed_list(i);
    }
    i->parent = TERMINAL_PARENT;
    i->TS = ts_clock;
    i->DIST = 1;
}

template <typename captype, typename tcaptype, typename flowtype>
inline void Graph<captype, tcaptype, flowtype>::add_to_changed_list(node* i)
{
    if (!changed_list || i->is_in_changed_list) return;
    *changed_list->New(1) = static_cast<node_id>(i - nodes);
    i->is_in_changed_list = 1;
}

template <typename captype, typename tcaptype, typename flowtype>
void Graph<captype, tcaptype, flowtype>::test_consistency(node* current_node)
{
    node* i;
    arc* a;
    int r;
    int num1 = 0, num2 = 0;

    for (i = nodes; i < node_last; i++)
        if (i->active_next || i == current_node) num1++;

    // Walk queue 0, queue 1 and the current node's chain. A walk ends at a
    // self-linked node; one that runs off a broken or cyclic chain ends
    // early and leaves the counts to disagree.
    for (r = 0; r < 3; r++) {
        i = (r == 2) ? current_node : queue_first[r];
        if (!i) continue;
        for (;;) {
            num2++;
            if (i->active_next == i || !i->active_next || num2 > node_num) {
                if (r == 2) MAXFLOW_CHECK(i == current_node);
                else MAXFLOW_CHECK(i == queue_last[r]);
                break;
            }
            i = i->active_next;
        }
    }
    MAXFLOW_CHECK(num1 == num2);

    for (i = nodes; i < node_last; i++) {
        if (i->parent == TERMINAL_PARENT) {
            if (!i->is_sink) MAXFLOW_CHECK(i->tr_cap > 0);
            else MAXFLOW_CHECK(i->tr_cap < 0);
        } else if (i->parent && i->parent != ORPHAN_PARENT) {
            if (!i->is_sink) MAXFLOW_CHECK(i->parent->sister->r_cap > 0);
            else MAXFLOW_CHECK(i->parent->r_cap > 0);
        }

        if (i->parent && !i->active_next) {
            if (!i->is_sink) {
                MAXFLOW_CHECK(i->tr_cap >= 0);
                for (a = i->first_out; a; a = a->next_out)
                    if (a->r_cap > 0) MAXFLOW_CHECK(a->head->parent && !a->head->is_sink);
            } else {
                MAXFLOW_CHECK(i->tr_cap <= 0);
                for (a = i->first_out; a; a = a->next_out)
                    if (a->sister->r_cap > 0) MAXFLOW_CHECK(a->head->parent && a->head->is_sink);
            }
        }

        if (i->parent && i->parent != TERMINAL_PARENT && i->parent != ORPHAN_PARENT) {
            MAXFLOW_CHECK(i->TS <= i->parent->head->TS);
            if (i->TS == i->parent->head->TS) MAXFLOW_CHECK(i->DIST > i->parent->head->DIST);
        }
    }
}

#define MAXFLOW_TYPE_TRIPLE(captype, tcaptype, flowtype) template class Graph<captype, tcaptype, flowtype>;
#include "instances.inc"
#undef MAXFLOW_TYPE_TRIPLE
