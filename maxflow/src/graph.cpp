// Graph construction, growth and reset.
#include "maxflow/graph.h"

#include "instances.h"

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Arrays never hold more records than an int can count (ids and
// get_arc_num are ints); the arc limit is even to keep pairs whole.
const long long max_nodes = INT_MAX;
const long long max_arcs = INT_MAX - 1;
const int min_hint = 16;
// Least room after a growth; matters only for a network whose arrays were
// moved away, which starts again from no room at all.
const long long min_node_room = 16;
const long long min_arc_room = 32;

// `p`, a pointer into the array at `old_base`, re-pointed to the record of
// the same index in the array at `new_base`.
template <class T> T* moved(T* p, const T* old_base, T* new_base)
{
    return new_base + (p - old_base);
}

// Byte size of `count` records; false when it does not fit in size_t.
bool array_bytes(long long count, std::size_t record, std::size_t& bytes)
{
    if (count < 0 || static_cast<unsigned long long>(count) > SIZE_MAX / record) return false;
    bytes = static_cast<std::size_t>(count) * record;
    return true;
}

}  // namespace

template <typename captype, typename tcaptype, typename flowtype>
Graph<captype, tcaptype, flowtype>::Graph(int expected_node_num, int expected_edge_num,
                                          void (*err_function)(const char*))
    : node_num(0), orphan_cells(nullptr), error_handler(err_function)
{
    if (expected_node_num < min_hint) expected_node_num = min_hint;
    if (expected_edge_num < min_hint) expected_edge_num = min_hint;
    const long long node_room = expected_node_num;
    const long long arc_room = 2LL * expected_edge_num;

    std::size_t node_bytes = 0, arc_bytes = 0;
    const bool sizes_fit = arc_room <= max_arcs && array_bytes(node_room, sizeof(node), node_bytes) &&
                           array_bytes(arc_room, sizeof(arc), arc_bytes);
    nodes = sizes_fit ? static_cast<node*>(std::malloc(node_bytes)) : nullptr;
    arcs = sizes_fit ? static_cast<arc*>(std::malloc(arc_bytes)) : nullptr;
    if (!nodes || !arcs) {
        // No destructor runs for a constructor that throws, and the handler may.
        std::free(nodes);
        std::free(arcs);
        out_of_memory();
    }

    node_last = nodes;
    node_limit = nodes + node_room;
    arc_last = arcs;
    arc_limit = arcs + arc_room;

    solve_count = 0;
    total_flow = 0;
    queue_first[0] = queue_last[0] = nullptr;
    queue_first[1] = queue_last[1] = nullptr;
    orphan_first = orphan_last = nullptr;
    changed_list = nullptr;
    ts_clock = 0;
}

template <typename captype, typename tcaptype, typename flowtype>
Graph<captype, tcaptype, flowtype>::~Graph()
{
    delete orphan_cells;
    std::free(nodes);
    std::free(arcs);
}

template <typename captype, typename tcaptype, typename flowtype>
Graph<captype, tcaptype, flowtype>::Graph(Graph&& other) noexcept
{
    make_empty();
    error_handler = other.error_handler;
    swap_contents(other);
}

template <typename captype, typename tcaptype, typename flowtype>
Graph<captype, tcaptype, flowtype>& Graph<captype, tcaptype, flowtype>::operator=(Graph&& other) noexcept
{
    // `taken` ends up with this network's old contents and frees them.
    Graph taken(std::move(other));
    swap_contents(taken);
    return *this;
}

// The state of a network that owns nothing: no arrays, no pool, nothing
// solved. Growth starts it again from the least room.
template <typename captype, typename tcaptype, typename flowtype>
void Graph<captype, tcaptype, flowtype>::make_empty() noexcept
{
    nodes = node_last = node_limit = nullptr;
    arcs = arc_last = arc_limit = nullptr;
    node_num = 0;
    orphan_cells = nullptr;
    error_handler = nullptr;
    total_flow = 0;
    solve_count = 0;
    changed_list = nullptr;
    queue_first[0] = queue_last[0] = nullptr;
    queue_first[1] = queue_last[1] = nullptr;
    orphan_first = orphan_last = nullptr;
    ts_clock = 0;
}

template <typename captype, typename tcaptype, typename flowtype>
void Graph<captype, tcaptype, flowtype>::swap_contents(Graph& other) noexcept
{
    std::swap(nodes, other.nodes);
    std::swap(node_last, other.node_last);
    std::swap(node_limit, other.node_limit);
    std::swap(arcs, other.arcs);
    std::swap(arc_last, other.arc_last);
    std::swap(arc_limit, other.arc_limit);
    std::swap(node_num, other.node_num);
    std::swap(orphan_cells, other.orphan_cells);
    std::swap(error_handler, other.error_handler);
    std::swap(total_flow, other.total_flow);
    std::swap(solve_count, other.solve_count);
    std::swap(changed_list, other.changed_list);
    std::swap(queue_first, other.queue_first);
    std::swap(queue_last, other.queue_last);
    std::swap(orphan_first, other.orphan_first);
    std::swap(orphan_last, other.orphan_last);
    std::swap(ts_clock, other.ts_clock);
}

template <typename captype, typename tcaptype, typename flowtype>
void Graph<captype, tcaptype, flowtype>::reset()
{
    node_last = nodes;
    arc_last = arcs;
    node_num = 0;
    delete orphan_cells;
    orphan_cells = nullptr;
    solve_count = 0;
    total_flow = 0;
}

template <typename captype, typename tcaptype, typename flowtype>
void Graph<captype, tcaptype, flowtype>::out_of_memory()
{
    maxflow::detail::fatal(error_handler, "Not enough memory!");
}

template <typename captype, typename tcaptype, typename flowtype>
void Graph<captype, tcaptype, flowtype>::reallocate_nodes(int num)
{
    const long long needed = static_cast<long long>(node_num) + num;
    const long long room = node_limit - nodes;
    long long new_room = room + room / 2;
    if (new_room < needed) new_room = needed;
    if (new_room < min_node_room) new_room = min_node_room;
    if (new_room > max_nodes) new_room = max_nodes;

    std::size_t bytes = 0;
    if (needed > max_nodes || !array_bytes(new_room, sizeof(node), bytes)) out_of_memory();
    // A new array rather than realloc: the old one stays readable until
    // every pointer into it has been re-pointed.
    node* new_nodes = static_cast<node*>(std::malloc(bytes));
    if (!new_nodes) out_of_memory();
    if (node_num) std::memcpy(static_cast<void*>(new_nodes), nodes, static_cast<std::size_t>(node_num) * sizeof(node));

    for (node* i = new_nodes; i < new_nodes + node_num; i++)
        if (i->active_next) i->active_next = moved(i->active_next, nodes, new_nodes);
    for (arc* a = arcs; a < arc_last; a++) a->head = moved(a->head, nodes, new_nodes);
    for (int r = 0; r < 2; r++) {
        if (queue_first[r]) queue_first[r] = moved(queue_first[r], nodes, new_nodes);
        if (queue_last[r]) queue_last[r] = moved(queue_last[r], nodes, new_nodes);
    }

    std::free(nodes);
    nodes = new_nodes;
    node_last = nodes + node_num;
    node_limit = nodes + new_room;
}

template <typename captype, typename tcaptype, typename flowtype>
void Graph<captype, tcaptype, flowtype>::reallocate_arcs()
{
    const long long used = arc_last - arcs;
    const long long room = arc_limit - arcs;
    long long new_room = room + room / 2;
    if (new_room % 2) new_room++;
    if (new_room < min_arc_room) new_room = min_arc_room;
    if (new_room > max_arcs) new_room = max_arcs;

    std::size_t bytes = 0;
    if (new_room <= used || !array_bytes(new_room, sizeof(arc), bytes)) out_of_memory();
    arc* new_arcs = static_cast<arc*>(std::malloc(bytes));
    if (!new_arcs) out_of_memory();
    if (used) std::memcpy(static_cast<void*>(new_arcs), arcs, static_cast<std::size_t>(used) * sizeof(arc));

    for (node* i = nodes; i < node_last; i++) {
        if (i->first_out) i->first_out = moved(i->first_out, arcs, new_arcs);
        if (i->parent && i->parent != TERMINAL_PARENT && i->parent != ORPHAN_PARENT)
            i->parent = moved(i->parent, arcs, new_arcs);
    }
    for (arc* a = new_arcs; a < new_arcs + used; a++) {
        if (a->next_out) a->next_out = moved(a->next_out, arcs, new_arcs);
        a->sister = moved(a->sister, arcs, new_arcs);
    }

    std::free(arcs);
    arcs = new_arcs;
    arc_last = arcs + used;
    arc_limit = arcs + new_room;
}

#define MAXFLOW_TYPE_TRIPLE(captype, tcaptype, flowtype) template class Graph<captype, tcaptype, flowtype>;
MAXFLOW_FOR_EACH_GRAPH_TRIPLE(MAXFLOW_TYPE_TRIPLE)
#undef MAXFLOW_TYPE_TRIPLE
