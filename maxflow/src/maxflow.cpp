// Graph's solver: the two-tree algorithm (maxflow.h) over Graph's records.
//
// A node is a record of the node array and an arc a record of the arc
// array; a node's arcs are its out-list, newest first. A tree parent is the
// arc from the node to its parent, and TERMINAL_PARENT and ORPHAN_PARENT
// mark roots and orphans. The active queue is two lists linked through
// active_next ([0] consumed, [1] filled), the last node pointing to itself;
// the orphans are one list of cells from orphan_cells.
#include "maxflow/graph.h"

#include "instances.h"

#include <new>

#include "maxflow.h"

namespace {
const int orphan_cells_per_block = 128;
// A pool kept across reuse solves is released this often, to bound what it holds.
const int orphan_pool_release_period = 64;
}  // namespace

namespace maxflow::detail {

// What the two-tree algorithm reads and writes in a network.
template <typename captype, typename tcaptype, typename flowtype> class GraphTrees {
    typedef Graph<captype, tcaptype, flowtype> Network;
    typedef typename Network::nodeptr nodeptr;

public:
    typedef typename Network::node* Node;
    typedef typename Network::arc* Arc;
    typedef typename Network::arc* Parent;
    typedef captype capacity_type;
    typedef tcaptype terminal_capacity_type;
    typedef flowtype flow_type;

    explicit GraphTrees(Network& network) : g(network) {}

    Node first_node() const { return g.nodes; }
    Node last_node() const { return g.node_last; }

    // ---- Node fields and the parent encoding ----
    static Parent& parent(Node i) { return i->parent; }
    static int& TS(Node i) { return i->TS; }
    static int& DIST(Node i) { return i->DIST; }
    static tcaptype& tr_cap(Node i) { return i->tr_cap; }
    static bool is_sink(Node i) { return i->is_sink; }
    template <bool sink> static void join(Node i) { i->is_sink = sink; }
    static Parent free_parent() { return nullptr; }
    static Parent terminal_parent() { return Network::TERMINAL_PARENT; }
    static Parent orphan_parent() { return Network::ORPHAN_PARENT; }
    static Parent as_parent(Arc a) { return a; }
    static Arc parent_arc(Node, Parent p) { return p; }
    // A child may hang under i by any of parallel arcs to i.
    static bool hangs_under(Parent pj, Node i, Arc)
    {
        return pj != Network::TERMINAL_PARENT && pj != Network::ORPHAN_PARENT && pj->head == i;
    }

    // ---- Arcs ----
    static Arc first_arc(Node i) { return i->first_out; }
    static bool is_arc(Arc a) { return a != nullptr; }
    static Arc next_arc(Arc a) { return a->next_out; }
    static Node tail(Arc a) { return a->sister->head; }
    static Node head(Arc a) { return a->head; }
    static captype& rcap(Arc a) { return a->r_cap; }
    static Arc sister(Arc a) { return a->sister; }

    // ---- The active queue ----
    void reset_queues(std::size_t) const
    {
        g.queue_first[0] = g.queue_last[0] = nullptr;
        g.queue_first[1] = g.queue_last[1] = nullptr;
        g.orphan_first = g.orphan_last = nullptr;
    }
    void start_node(Node i, int ts) const
    {
        i->active_next = nullptr;
        i->is_marked = 0;
        i->is_in_changed_list = 0;
        i->TS = ts;
        const tcaptype r = i->tr_cap;
        if (r > 0) {
            i->is_sink = 0;
            i->parent = Network::TERMINAL_PARENT;
            set_active(i);
            i->DIST = 1;
        } else if (r < 0) {
            i->is_sink = 1;
            i->parent = Network::TERMINAL_PARENT;
            set_active(i);
            i->DIST = 1;
        } else {
            i->parent = nullptr;
        }
    }
    void set_active(Node i) const
    {
        if (i->active_next) return;
        if (g.queue_last[1]) g.queue_last[1]->active_next = i;
        else g.queue_first[1] = i;
        g.queue_last[1] = i;
        i->active_next = i;
    }
    // First in, first out; a node freed while queued keeps its place and is
    // dropped when its turn comes.
    bool next_active(Node& next) const
    {
        for (;;) {
            Node i = g.queue_first[0];
            if (!i) {
                g.queue_first[0] = i = g.queue_first[1];
                g.queue_last[0] = g.queue_last[1];
                g.queue_first[1] = g.queue_last[1] = nullptr;
                if (!i) return false;
            }
            if (i->active_next == i) g.queue_first[0] = g.queue_last[0] = nullptr;
            else g.queue_first[0] = i->active_next;
            i->active_next = nullptr;
            if (i->parent) {
                next = i;
                return true;
            }
        }
    }
    static bool is_active(Node i) { return i->active_next != nullptr; }
    // Self-linked: the node being scanned counts as active.
    static void keep_scanning(Node i) { i->active_next = i; }
    static void stop_scanning(Node i) { i->active_next = nullptr; }

    // ---- Marks and the changed list ----
    // Between solves queue 1 holds the marked chain; the nodes re-queued
    // while it is taken form the new queue 1.
    template <class Visit> void for_each_marked(Visit visit) const
    {
        Node i = g.queue_first[1];
        reset_queues(0);
        while (i) {
            const Node next = (i->active_next == i) ? nullptr : i->active_next;
            i->active_next = nullptr;
            visit(i);
            i = next;
        }
    }
    static bool is_marked(Node i) { return i->is_marked; }
    static void unmark(Node i) { i->is_marked = 0; }
    void add_to_changed_list(Node i) const
    {
        if (!g.changed_list || i->is_in_changed_list) return;
        *g.changed_list->New(1) = static_cast<typename Network::node_id>(i - g.nodes);
        i->is_in_changed_list = 1;
    }

    // ---- Orphans ----
    void set_orphan_front(Node i) const
    {
        i->parent = Network::ORPHAN_PARENT;
        nodeptr* np = g.orphan_cells->New();
        np->node_ref = i;
        np->link = g.orphan_first;
        g.orphan_first = np;
    }
    void set_orphan_rear(Node i) const
    {
        i->parent = Network::ORPHAN_PARENT;
        nodeptr* np = g.orphan_cells->New();
        np->node_ref = i;
        if (g.orphan_last) g.orphan_last->link = np;
        else g.orphan_first = np;
        g.orphan_last = np;
        np->link = nullptr;
    }
    // Takes the first orphan off the list, giving its cell back at once so
    // that settling it can reuse the cell.
    bool take_orphan(Node& i) const
    {
        nodeptr* np = g.orphan_first;
        if (!np) return false;
        g.orphan_first = np->link;
        i = np->node_ref;
        g.orphan_cells->Delete(np);
        if (!g.orphan_first) g.orphan_last = nullptr;
        return true;
    }
    // The augmentation put its orphans at the front, last found first; each
    // is cut off the list with the orphans it gives rise to behind it.
    template <class Settle> void adopt_each(Settle settle) const
    {
        while (nodeptr* first = g.orphan_first) {
            nodeptr* rest = first->link;
            first->link = nullptr;
            for (Node i; take_orphan(i);) settle(i);
            g.orphan_first = rest;
        }
    }
    static constexpr bool fenced() { return false; }

    // ---- Solver state ----
    int& clock() const { return g.ts_clock; }
    flowtype& total_flow() const { return g.total_flow; }
    void check_step(bool scanning, Node i) const { g.test_consistency(scanning ? i : nullptr); }

    static constexpr maxflow::detail::Statements statements = {
        "i->tr_cap > 0",
        "i->tr_cap < 0",
        "i->parent->sister->r_cap > 0",
        "i->parent->r_cap > 0",
        "i->tr_cap >= 0",
        "i->tr_cap <= 0",
        "a->head->parent && !a->head->is_sink",
        "a->head->parent && a->head->is_sink",
        "i->TS <= i->parent->head->TS",
        "i->DIST > i->parent->head->DIST",
    };

private:
    Network& g;
};

}  // namespace maxflow::detail

template <typename captype, typename tcaptype, typename flowtype>
flowtype Graph<captype, tcaptype, flowtype>::maxflow(bool reuse_trees, Block<node_id>* _changed_list)
{
    namespace two_trees = maxflow::detail::two_trees;
    using maxflow::detail::GraphTrees;
    if (!orphan_cells) {
        orphan_cells = new (std::nothrow) DBlock<nodeptr>(orphan_cells_per_block, error_handler);
        if (!orphan_cells) out_of_memory();
    }
    changed_list = _changed_list;
    two_trees::check_solve_arguments(reuse_trees, changed_list != nullptr, solve_count, error_handler);

    typedef two_trees::Solver<GraphTrees<captype, tcaptype, flowtype>> Trees;
    const GraphTrees<captype, tcaptype, flowtype> records(*this);
    if (reuse_trees) Trees::init_reuse(records);
    else Trees::init_fresh(records);
    Trees::run(records);

    if (!reuse_trees || solve_count % orphan_pool_release_period == 0) {
        delete orphan_cells;
        orphan_cells = nullptr;
    }
    solve_count++;
    return total_flow;
}

// The queues' agreement with the active nodes, then the trees' invariants
// (maxflow.h), each reported in the records' own terms.
template <typename captype, typename tcaptype, typename flowtype>
void Graph<captype, tcaptype, flowtype>::test_consistency(node* current_node)
{
    node* i;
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
                if (r == 2) MAXFLOW_ASSERT(i == current_node);
                else MAXFLOW_ASSERT(i == queue_last[r]);
                break;
            }
            i = i->active_next;
        }
    }
    MAXFLOW_ASSERT(num1 == num2);

    // A failure is reported as this member's, not as the reporting lambda's.
    const char* const function = __PRETTY_FUNCTION__;
    namespace two_trees = maxflow::detail::two_trees;
    using maxflow::detail::GraphTrees;
    two_trees::Solver<GraphTrees<captype, tcaptype, flowtype>>::test_consistency(
        GraphTrees<captype, tcaptype, flowtype>(*this), [](node*) { return true; }, [](node*) {},
        [function](const char* broken) { maxflow::detail::fail_assertion(__FILE__, __LINE__, function, broken); });
}

#define MAXFLOW_TYPE_TRIPLE(captype, tcaptype, flowtype) template class Graph<captype, tcaptype, flowtype>;
MAXFLOW_FOR_EACH_GRAPH_TRIPLE(MAXFLOW_TYPE_TRIPLE)
#undef MAXFLOW_TYPE_TRIPLE
