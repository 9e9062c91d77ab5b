// The grid solver: Graph's two-tree augmenting-path algorithm on a grid
// stored implicitly.
//
// Graph's arc a from a node to a neighbour is here the pair (cell, slot): its
// residual is rcap(cell, slot), its head is cell + step[slot], and its
// sister is (head, slot ^ 1), since slots come in pairs of opposite
// offsets. A tree parent is the slot of the arc from the cell to its parent.
//
// Invariants kept between two steps of the flow loop, as in Graph
// (test_consistency verifies them):
//  1. a tree link joins two cells of one tree and can carry flow towards
//     the sink: from the parent to a source-tree cell, from a sink-tree cell
//     to its parent;
//  2. a source root has tr_cap > 0, a sink root tr_cap < 0;
//  3. a cell's TS is not newer than its parent's, and with equal stamps its
//     DIST is larger, so parent links form no cycle;
//  4. a passive tree cell has nothing left to grow into;
//  5. the cells flagged IS_ACTIVE are exactly the queued ones plus the cell
//     being scanned.
// Border cells have tr_cap 0 and no residual in any slot, and every arc
// into the border has none either: no growth or adoption ever reaches one,
// so they stay free.
#include "maxflow/grid_graph.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>

#include "grid_support.h"

namespace {

using grid_detail::FieldReader;

// The largest widened grid: indices are 32-bit and one value stays unused.
const long long max_widened_cells = 0xFFFFFFFFLL;

// A grid's three extents (a 2-D grid has depth 1) and one offset in them.
struct Frame {
    long long depth, height, width;
};
struct Offset3 {
    long long dz, dy, dx;
};

Frame frame_of(const std::vector<int>& shape)
{
    if (shape.size() == 2) return {1, shape[0], shape[1]};
    return {shape[0], shape[1], shape[2]};
}

Offset3 offset3_of(const std::vector<int>& offset)
{
    if (offset.size() == 2) return {0, offset[0], offset[1]};
    return {offset[0], offset[1], offset[2]};
}

bool inside(long long v, long long extent)
{
    return v >= 0 && v < extent;
}

// The border an axis needs: the largest step along it of an offset that
// has pairs (a longer step leaves the grid from every cell).
struct Borders {
    long long z = 0, y = 0, x = 0;
};

template <typename captype> Borders borders_of(const Frame& f, const std::vector<GridNeighbour<captype>>& neighbours)
{
    Borders b;
    for (const GridNeighbour<captype>& n : neighbours) {
        const Offset3 o = offset3_of(n.offset);
        if (std::llabs(o.dz) >= f.depth || std::llabs(o.dy) >= f.height || std::llabs(o.dx) >= f.width) continue;
        b.z = std::max(b.z, std::llabs(o.dz));
        b.y = std::max(b.y, std::llabs(o.dy));
        b.x = std::max(b.x, std::llabs(o.dx));
    }
    return b;
}

const std::size_t max_offsets = 126;

}  // namespace

// ---- Description checks -----------------------------------------------------

template <typename captype, typename tcaptype, typename flowtype>
std::string GridGraph<captype, tcaptype, flowtype>::problem(const Description& grid)
{
    // No arcs are stored: the limit is the cell index, checked below.
    std::string problem = grid.validate_for(LLONG_MAX);
    if (!problem.empty()) return problem;
    if (grid.neighbours.size() > max_offsets)
        return "a GridGraph takes at most " + std::to_string(max_offsets) + " neighbour offsets, this grid has " +
               std::to_string(grid.neighbours.size());

    const Frame f = frame_of(grid.shape);
    const Borders b = borders_of(f, grid.neighbours);
    const long double widened = static_cast<long double>(f.depth + 2 * b.z) * static_cast<long double>(f.height + 2 * b.y) *
                                static_cast<long double>(f.width + 2 * b.x);
    if (widened > max_widened_cells)
        return "the grid with its border of " + std::to_string(b.z) + ", " + std::to_string(b.y) + " and " +
               std::to_string(b.x) + " cells per side has more cells than 32-bit indices reach";
    std::size_t slots = 0;
    for (const GridNeighbour<captype>& n : grid.neighbours) slots += grid_detail::pairs_at(grid.shape, n.offset) ? 2 : 0;
    const long double bytes = widened * (sizeof(Cell) + slots * sizeof(captype) + alignof(Cell));
    if (bytes > static_cast<long double>(PTRDIFF_MAX))
        return "the grid needs more memory than this machine can address";

    // Capacities that each fit tcaptype can still carry a flow beyond flowtype.
    const FieldReader<tcaptype> source(grid.source_caps), sink(grid.sink_caps);
    const auto source_at = [&source](std::size_t p) { return source.at(p); };
    const auto sink_at = [&sink](std::size_t p) { return sink.at(p); };
    if (!maxflow_values::terminal_flow_fits<flowtype>(static_cast<std::size_t>(grid.cell_count()), source_at, sink_at))
        return "the flow the terminal capacities may carry exceeds the flow type";
    return std::string();
}

// ---- Construction ---------------------------------------------------------------

template <typename captype, typename tcaptype, typename flowtype>
GridGraph<captype, tcaptype, flowtype>::GridGraph(const Description& grid, void (*err_function)(const char*))
    : cells(0), records(nullptr), record_bytes(0), in_slab(false), range_first(0), range_last(0), thread_count(1),
      error_handler(err_function), total_flow(0), solve_count(0), changed_list(nullptr), ts_clock(0),
      active(err_function), augment_orphans(err_function), orphans(err_function)
{
    static_assert(alignof(captype) <= alignof(Cell) && sizeof(Cell) % alignof(captype) == 0,
                  "the residuals follow the Cell record unpadded");
    const std::string refusal = problem(grid);
    if (!refusal.empty()) grid_detail::refuse("grid", refusal, __FILE__, __LINE__, __PRETTY_FUNCTION__);
    build(grid);
}

template <typename captype, typename tcaptype, typename flowtype>
GridGraph<captype, tcaptype, flowtype>::GridGraph(const GridGraph& whole, index first, index last)
    : cells(whole.cells), depth(whole.depth), height(whole.height), width(whole.width), border_x(whole.border_x),
      border_y(whole.border_y), border_z(whole.border_z), row_stride(whole.row_stride),
      plane_stride(whole.plane_stride), widened_count(whole.widened_count), slots(whole.slots),
      slot_of_direction(whole.slot_of_direction), step(whole.step), slot_offsets(whole.slot_offsets),
      records(whole.records), record_bytes(whole.record_bytes), in_slab(true), range_first(first),
      range_last(last), thread_count(1), error_handler(whole.error_handler), total_flow(0), solve_count(0),
      changed_list(nullptr), ts_clock(0), active(whole.error_handler), augment_orphans(whole.error_handler),
      orphans(whole.error_handler)
{
}

template <typename captype, typename tcaptype, typename flowtype>
GridGraph<captype, tcaptype, flowtype>::~GridGraph()
{
    if (!in_slab) std::free(records);
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::out_of_memory()
{
    maxflow_fatal(error_handler, "Not enough memory!");
}

// Writes the widened grid in index order, each record whole, border cells
// empty. The residual of slot 2k + 1 at p, the arc p -> p - offset, is the
// reverse weight of the pair stored at p - offset.
template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::build(const Description& grid)
{
    cells = grid.cell_count();
    const Frame f = frame_of(grid.shape);
    depth = f.depth;
    height = f.height;
    width = f.width;
    const Borders b = borders_of(f, grid.neighbours);
    border_z = b.z;
    border_y = b.y;
    border_x = b.x;
    const long long widened_width = width + 2 * border_x, widened_height = height + 2 * border_y;
    const long long widened_depth = depth + 2 * border_z;
    row_stride = widened_width;
    plane_stride = widened_width * widened_height;
    widened_count = static_cast<index>(plane_stride * widened_depth);
    range_last = widened_count;

    struct Arcs {
        Offset3 o;                    // from p to the neighbour
        long long linear;             // cell number difference in the grid
        FieldReader<captype> values;  // read at p, or at the neighbour for a reverse arc
        bool at_neighbour;
    };
    std::vector<Arcs> arcs;
    slot_of_direction.assign(2 * grid.neighbours.size(), -1);
    for (std::size_t k = 0; k < grid.neighbours.size(); k++) {
        const GridNeighbour<captype>& n = grid.neighbours[k];
        if (!grid_detail::pairs_at(grid.shape, n.offset)) continue;
        const Offset3 o = offset3_of(n.offset);
        const long long linear = (o.dz * height + o.dy) * width + o.dx;
        const FieldReader<captype> weight(n.weight), reverse(n.reverse_weight ? *n.reverse_weight : n.weight);
        slot_of_direction[2 * k] = static_cast<int>(arcs.size());
        arcs.push_back({o, linear, weight, false});
        slot_of_direction[2 * k + 1] = static_cast<int>(arcs.size());
        arcs.push_back({{-o.dz, -o.dy, -o.dx}, -linear, reverse, true});
    }
    slots = static_cast<int>(arcs.size());
    step.clear();
    slot_offsets.clear();
    for (const Arcs& a : arcs) {
        step.push_back((a.o.dz * widened_height + a.o.dy) * widened_width + a.o.dx);
        slot_offsets.insert(slot_offsets.end(), {a.o.dz, a.o.dy, a.o.dx});
    }

    record_bytes = (sizeof(Cell) + static_cast<std::size_t>(slots) * sizeof(captype) + alignof(Cell) - 1) /
                   alignof(Cell) * alignof(Cell);
    const std::size_t bytes = static_cast<std::size_t>(widened_count) * record_bytes;
    records = static_cast<char*>(grid_detail::fresh_array(bytes));
    if (!records) out_of_memory();
    grid_detail::advise_huge_pages(records, bytes);

    const FieldReader<tcaptype> source(grid.source_caps), sink(grid.sink_caps);
    Cell blank{};
    blank.parent = FREE;
    std::vector<long long> lo(arcs.size()), hi(arcs.size());
    index i = 0;
    for (long long z = -border_z; z < depth + border_z; z++)
        for (long long y = -border_y; y < height + border_y; y++) {
            const bool inner_row = inside(z, depth) && inside(y, height);
            // The columns whose neighbour in slot s lies inside: [lo, hi).
            for (std::size_t s = 0; s < arcs.size(); s++) {
                const Offset3& o = arcs[s].o;
                const bool row = inner_row && inside(z + o.dz, depth) && inside(y + o.dy, height);
                lo[s] = row ? std::max(0LL, -o.dx) : 0;
                hi[s] = row ? std::min(width, width - o.dx) : 0;
            }
            const long long p0 = (z * height + y) * width;
            for (long long x = -border_x; x < width + border_x; x++, i++) {
                Cell& c = cell(i);
                captype* r = rcaps(i);
                c = blank;
                if (!inner_row || !inside(x, width)) {
                    std::fill(r, r + slots, captype(0));
                    continue;
                }
                const std::size_t p = static_cast<std::size_t>(p0 + x);
                const tcaptype s = source.at(p), t = sink.at(p);
                total_flow += static_cast<flowtype>(std::min(s, t));
                c.tr_cap = s - t;
                for (std::size_t k = 0; k < arcs.size(); k++) {
                    const Arcs& a = arcs[k];
                    const std::size_t at = a.at_neighbour ? static_cast<std::size_t>(static_cast<long long>(p) + a.linear) : p;
                    r[k] = x >= lo[k] && x < hi[k] ? a.values.at(at) : captype(0);
                }
            }
        }
}

// ---- Cells from outside -------------------------------------------------------------

template <typename captype, typename tcaptype, typename flowtype>
typename GridGraph<captype, tcaptype, flowtype>::index GridGraph<captype, tcaptype, flowtype>::inner(cell_id p) const
{
    const long long x = p % width, y = (p / width) % height, z = p / width / height;
    return static_cast<index>((z + border_z) * plane_stride + (y + border_y) * row_stride + x + border_x);
}

template <typename captype, typename tcaptype, typename flowtype>
typename GridGraph<captype, tcaptype, flowtype>::cell_id GridGraph<captype, tcaptype, flowtype>::outer(index i) const
{
    const long long x = i % row_stride - border_x, y = (i / row_stride) % (plane_stride / row_stride) - border_y;
    const long long z = i / plane_stride - border_z;
    return static_cast<cell_id>((z * height + y) * width + x);
}

template <typename captype, typename tcaptype, typename flowtype>
bool GridGraph<captype, tcaptype, flowtype>::in_grid(index i) const
{
    const long long x = i % row_stride - border_x, y = (i / row_stride) % (plane_stride / row_stride) - border_y;
    const long long z = i / plane_stride - border_z;
    return inside(x, width) && inside(y, height) && inside(z, depth);
}

template <typename captype, typename tcaptype, typename flowtype>
typename GridGraph<captype, tcaptype, flowtype>::termtype
GridGraph<captype, tcaptype, flowtype>::what_segment(cell_id p, termtype default_segment) const
{
    const Cell& c = cell(inner(p));
    if (c.parent != FREE) return (c.flags & IS_SINK) ? SINK : SOURCE;
    return default_segment;
}

template <typename captype, typename tcaptype, typename flowtype>
std::vector<typename GridGraph<captype, tcaptype, flowtype>::termtype>
GridGraph<captype, tcaptype, flowtype>::segments(termtype default_segment) const
{
    std::vector<termtype> result(static_cast<std::size_t>(cells));
    std::size_t p = 0;
    for (long long z = 0; z < depth; z++)
        for (long long y = 0; y < height; y++) {
            index i = static_cast<index>((z + border_z) * plane_stride + (y + border_y) * row_stride + border_x);
            for (long long x = 0; x < width; x++, i++, p++) {
                const Cell& c = cell(i);
                result[p] = c.parent == FREE ? default_segment : (c.flags & IS_SINK) ? SINK : SOURCE;
            }
        }
    return result;
}

template <typename captype, typename tcaptype, typename flowtype>
bool GridGraph<captype, tcaptype, flowtype>::has_neighbour(cell_id p, int direction) const
{
    MAXFLOW_CHECK(p >= 0 && p < cells);
    MAXFLOW_CHECK(direction >= 0 && direction < direction_count());
    const int slot = slot_of_direction[static_cast<std::size_t>(direction)];
    if (slot < 0) return false;
    const long long* o = &slot_offsets[3 * static_cast<std::size_t>(slot)];
    const long long x = p % width, y = p / width % height, z = p / width / height;
    return inside(z + o[0], depth) && inside(y + o[1], height) && inside(x + o[2], width);
}

template <typename captype, typename tcaptype, typename flowtype>
int GridGraph<captype, tcaptype, flowtype>::checked_slot(cell_id p, int direction) const
{
    MAXFLOW_CHECK(has_neighbour(p, direction));
    return slot_of_direction[static_cast<std::size_t>(direction)];
}

template <typename captype, typename tcaptype, typename flowtype>
tcaptype GridGraph<captype, tcaptype, flowtype>::get_trcap(cell_id p) const
{
    MAXFLOW_CHECK(p >= 0 && p < cells);
    return cell(inner(p)).tr_cap;
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::set_trcap(cell_id p, tcaptype value)
{
    MAXFLOW_CHECK(p >= 0 && p < cells);
    MAXFLOW_CHECK(Rules::is_finite(value));
    MAXFLOW_CHECK(Rules::can_negate(value));
    cell(inner(p)).tr_cap = value;
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::add_tweights(cell_id p, tcaptype source_cap, tcaptype sink_cap)
{
    MAXFLOW_CHECK(p >= 0 && p < cells);
    MAXFLOW_CHECK(Rules::is_finite(source_cap));
    MAXFLOW_CHECK(Rules::is_finite(sink_cap));
    Cell& c = cell(inner(p));
    // Fold the current residual back in, so repeated calls accumulate.
    if (c.tr_cap > 0) {
        MAXFLOW_CHECK(Rules::can_add(source_cap, c.tr_cap));
        source_cap += c.tr_cap;
    } else {
        MAXFLOW_CHECK(Rules::can_subtract(sink_cap, c.tr_cap));
        sink_cap -= c.tr_cap;
    }
    const flowtype settled = source_cap < sink_cap ? source_cap : sink_cap;
    MAXFLOW_CHECK(Rules::can_add(total_flow, settled));
    MAXFLOW_CHECK(Rules::can_subtract(source_cap, sink_cap));
    const tcaptype net = source_cap - sink_cap;
    MAXFLOW_CHECK(Rules::can_negate(net));
    total_flow += settled;
    c.tr_cap = net;
}

template <typename captype, typename tcaptype, typename flowtype>
captype GridGraph<captype, tcaptype, flowtype>::get_rcap(cell_id p, int direction) const
{
    const int slot = checked_slot(p, direction);
    return rcaps(inner(p))[slot];
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::set_rcap(cell_id p, int direction, captype value)
{
    const int slot = checked_slot(p, direction);
    const index i = inner(p);
    MAXFLOW_CHECK(value >= 0);
    MAXFLOW_CHECK(Rules::is_finite(value));
    const captype reverse = rcaps(static_cast<index>(i + step[static_cast<std::size_t>(slot)]))[slot ^ 1];
    MAXFLOW_CHECK(Rules::can_add(value, reverse));
    rcaps(i)[slot] = value;
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::set_threads(int n)
{
    MAXFLOW_CHECK(n >= 1 && n <= max_threads);
    thread_count = n;
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::mark_cell(cell_id p)
{
    const index i = inner(p);
    Cell& c = cell(i);
    // Between solves the active queue holds the marked chain.
    if (!(c.flags & IS_ACTIVE)) {
        active.push_back(i);
        c.flags |= IS_ACTIVE;
    }
    c.flags |= IS_MARKED;
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::remove_from_changed_list(cell_id p)
{
    MAXFLOW_CHECK(p >= 0 && p < cells && (cell(inner(p)).flags & IS_CHANGED));
    cell(inner(p)).flags &= static_cast<std::uint16_t>(~IS_CHANGED);
}

// ---- Invariants -------------------------------------------------------------------

// The invariants at the top of this file, checked on every cell of the
// solver's range (the widened grid, or a slab's part of it), and the
// queue's agreement with the IS_ACTIVE flags.
template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::test_consistency(cell_id current_cell) const
{
    const long long* const st = step.data();
    const bool scanning = current_cell >= 0;
    if (scanning) MAXFLOW_CHECK(current_cell < cells && (cell(inner(current_cell)).flags & IS_ACTIVE));
    // Every queued cell is flagged; the count below then rules out a cell
    // queued twice and a flagged cell on no queue.
    for (std::size_t k = 0; k < active.size(); k++) MAXFLOW_CHECK(cell(active.at(k)).flags & IS_ACTIVE);
    std::size_t flagged = 0;

    for (index i = range_first; i < range_last; i++) {
        const Cell& c = cell(i);
        const captype* r = rcaps(i);
        if (c.flags & IS_ACTIVE) flagged++;
        if (c.flags & IS_MARKED) MAXFLOW_CHECK(c.flags & IS_ACTIVE);
        if (!in_grid(i)) {
            MAXFLOW_CHECK(c.parent == FREE && c.tr_cap == 0);
            for (int s = 0; s < slots; s++) MAXFLOW_CHECK(r[s] == 0);
            continue;
        }
        for (int s = 0; s < slots; s++) MAXFLOW_CHECK(r[s] == 0 || in_grid(static_cast<index>(i + st[s])));
        if (c.parent == FREE) continue;
        const bool sink = c.flags & IS_SINK;

        if (c.parent == TERMINAL) {
            if (!sink) MAXFLOW_CHECK(c.tr_cap > 0);
            else MAXFLOW_CHECK(c.tr_cap < 0);
        } else if (c.parent != ORPHAN) {
            MAXFLOW_CHECK(c.parent < slots);
            const int up = c.parent;
            const index p = static_cast<index>(i + st[up]);
            const Cell& cp = cell(p);
            MAXFLOW_CHECK(cp.parent != FREE && (cp.flags & IS_SINK) == (c.flags & IS_SINK));
            if (!sink) MAXFLOW_CHECK(rcaps(p)[up ^ 1] > 0);
            else MAXFLOW_CHECK(r[up] > 0);
            MAXFLOW_CHECK(c.TS <= cp.TS);
            if (c.TS == cp.TS) MAXFLOW_CHECK(c.DIST > cp.DIST);
        }

        if (c.flags & IS_ACTIVE) continue;
        if (!sink) MAXFLOW_CHECK(c.tr_cap >= 0);
        else MAXFLOW_CHECK(c.tr_cap <= 0);
        for (int s = 0; s < slots; s++) {
            const index j = static_cast<index>(i + st[s]);
            const Cell& cj = cell(j);
            if (!sink && r[s] > 0) MAXFLOW_CHECK(cj.parent != FREE && !(cj.flags & IS_SINK));
            if (sink && rcaps(j)[s ^ 1] > 0) MAXFLOW_CHECK(cj.parent != FREE && (cj.flags & IS_SINK));
        }
    }
    MAXFLOW_CHECK(flagged == active.size() + (scanning ? 1 : 0));
}

// ---- The queue --------------------------------------------------------------------

template <typename captype, typename tcaptype, typename flowtype>
GridGraph<captype, tcaptype, flowtype>::CellQueue::~CellQueue()
{
    std::free(items);
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::CellQueue::grow(std::size_t room)
{
    index* fresh = static_cast<index*>(std::malloc(room * sizeof(index)));
    if (!fresh) maxflow_fatal(error_handler, "Not enough memory!");
    for (std::size_t k = 0; k < count; k++) {
        const std::size_t at = first + k;
        fresh[k] = items[at < capacity ? at : at - capacity];
    }
    std::free(items);
    items = fresh;
    capacity = room;
    first = 0;
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::CellQueue::reset(std::size_t n)
{
    first = count = 0;
    reserve(n);
}

// ---- The flow loop ----------------------------------------------------------------

template <typename captype, typename tcaptype, typename flowtype>
flowtype GridGraph<captype, tcaptype, flowtype>::maxflow(bool reuse_trees, Block<cell_id>* _changed_list)
{
    changed_list = _changed_list;
    if (reuse_trees && solve_count == 0)
        maxflow_fatal(error_handler, "reuse_trees cannot be used in the first call to maxflow()!");
    if (changed_list && !reuse_trees)
        maxflow_fatal(error_handler, "changed_list cannot be used without reuse_trees!");
    if (!reuse_trees && thread_count > 1) return solve_in_slabs();
    return solve_by_slots(reuse_trees ? Start::REUSE : Start::FRESH);
}

template <typename captype, typename tcaptype, typename flowtype>
flowtype GridGraph<captype, tcaptype, flowtype>::maxflow_over(const index* places, std::size_t count)
{
    changed_list = nullptr;
    return solve_by_slots(Start::LISTED, places, count);
}

template <typename captype, typename tcaptype, typename flowtype>
flowtype GridGraph<captype, tcaptype, flowtype>::solve_by_slots(Start start, const index* places, std::size_t count)
{
    // The 4- and 8-connected neighbourhoods in 2-D, the 6-, 18- and
    // 26-connected ones in 3-D.
    switch (slots) {
    case 4: return solve<4>(start, places, count);
    case 6: return solve<6>(start, places, count);
    case 8: return solve<8>(start, places, count);
    case 18: return solve<18>(start, places, count);
    case 26: return solve<26>(start, places, count);
    default: return solve<0>(start, places, count);
    }
}

template <typename captype, typename tcaptype, typename flowtype>
template <int K>
flowtype GridGraph<captype, tcaptype, flowtype>::solve(Start start, const index* places, std::size_t count)
{
    switch (start) {
    case Start::FRESH: maxflow_init<K>(); break;
    case Start::REUSE: maxflow_reuse_trees_init<K>(); break;
    case Start::LISTED: maxflow_init_over<K>(places, count); break;
    case Start::QUEUED: break;
    }

    bool scanning = false;  // whether `i` is the cell that found the latest path
    index i = 0;
    for (;;) {
#ifdef MAXFLOW_CHECK_EACH_STEP
        test_consistency(scanning ? outer(i) : -1);
#endif
        if (scanning) {
            Cell& c = cell<K>(i);
            c.flags &= static_cast<std::uint16_t>(~IS_ACTIVE);
            scanning = c.parent != FREE;
        }
        if (!scanning && !next_active<K>(i)) break;

        index meeting_tail;
        int meeting_slot;
        const bool met = (cell<K>(i).flags & IS_SINK) ? grow_tree<K, true>(i, meeting_tail, meeting_slot)
                                                       : grow_tree<K, false>(i, meeting_tail, meeting_slot);
        ts_clock++;

        if (met) {
            // Flagged active, so that set_active leaves it alone during the
            // repair; it is scanned again from its first slot while it finds paths.
            cell<K>(i).flags |= IS_ACTIVE;
            scanning = true;
            augment<K>(meeting_tail, meeting_slot);
            adopt_orphans<K>();
        } else {
            scanning = false;
        }
    }
#ifdef MAXFLOW_CHECK_EACH_STEP
    test_consistency(-1);
#endif
    solve_count++;
    return total_flow;
}

// Every cell of the range with a terminal link becomes an active root,
// queued in index order, which is row-major order.
template <typename captype, typename tcaptype, typename flowtype>
template <int K>
void GridGraph<captype, tcaptype, flowtype>::maxflow_init()
{
    // Every cell may be queued at once, so the queue never grows during
    // the solve.
    active.reset(range_last - range_first);
    ts_clock = 0;
    for (index i = range_first; i < range_last; i++) init_cell<K>(i);
}

// maxflow_init over the listed cells, in their (increasing) order: the
// cells of a row-major scan that can be roots, queued as the scan would.
template <typename captype, typename tcaptype, typename flowtype>
template <int K>
void GridGraph<captype, tcaptype, flowtype>::maxflow_init_over(const index* places, std::size_t count)
{
    active.reset(count);
    ts_clock = 0;
    push_to_sink_neighbours<K>(places, count);
    for (std::size_t k = 0; k < count; k++) init_cell<K>(places[k]);
}

// Before the trees grow, every listed cell with a source link pushes what it
// can straight to its neighbours with a sink link: paths of one arc, which
// the noisy terminal links of a labelling move offer by the thousand, found
// without growing trees and saturated without orphans to adopt. The trees
// then start from what is left. The sink tree at the end is the same: the
// cells that can reach the sink in the residual network are the same for
// every maximum flow.
template <typename captype, typename tcaptype, typename flowtype>
template <int K>
void GridGraph<captype, tcaptype, flowtype>::push_to_sink_neighbours(const index* places, std::size_t count)
{
    typedef std::common_type_t<captype, tcaptype> value;
    const long long* const st = step.data();
    const int n = slot_count<K>();
    for (std::size_t k = 0; k < count; k++) {
        const index i = places[k];
        Cell& ci = cell<K>(i);
        if (!(ci.tr_cap > 0)) continue;
        captype* const ri = rcaps<K>(i);
        for (int s = 0; s < n && ci.tr_cap > 0; s++) {
            if (!(ri[s] > 0)) continue;
            const index j = static_cast<index>(i + st[s]);
            Cell& cj = cell<K>(j);
            if (!(cj.tr_cap < 0)) continue;
            const value flow = std::min<value>(std::min<value>(ci.tr_cap, -cj.tr_cap), ri[s]);
            MAXFLOW_CHECK(Rules::can_add(total_flow, static_cast<flowtype>(flow)));
            ri[s] = static_cast<captype>(ri[s] - flow);
            captype& back = rcaps<K>(j)[s ^ 1];
            back = static_cast<captype>(back + flow);
            ci.tr_cap = static_cast<tcaptype>(ci.tr_cap - flow);
            cj.tr_cap = static_cast<tcaptype>(cj.tr_cap + flow);
            total_flow += static_cast<flowtype>(flow);
        }
    }
}

// A cell with a terminal link becomes an active root, any other a free
// cell. The signs of tr_cap follow the noise of the data, so this decides
// by arithmetic, not by branches.
template <typename captype, typename tcaptype, typename flowtype>
template <int K>
inline void GridGraph<captype, tcaptype, flowtype>::init_cell(index i)
{
    Cell& c = cell<K>(i);
    const bool from_source = c.tr_cap > 0, to_sink = c.tr_cap < 0, root = from_source || to_sink;
    c.TS = ts_clock;
    c.flags = root ? static_cast<std::uint16_t>(IS_ACTIVE | (to_sink ? IS_SINK : 0))
                   : static_cast<std::uint16_t>(c.flags & IS_SINK);
    c.parent = root ? TERMINAL : FREE;
    c.DIST = root ? 1 : c.DIST;
    active.push_back_when(i, root);
}

template <typename captype, typename tcaptype, typename flowtype>
template <int K>
inline void GridGraph<captype, tcaptype, flowtype>::set_active(index i)
{
    Cell& c = cell<K>(i);
    if (c.flags & IS_ACTIVE) return;
    c.flags |= IS_ACTIVE;
    // A cell is queued at most once, and the queue has room for all.
    active.push_back_with_room(i);
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::queue_tree_cell(index i)
{
    // A cell is queued at most once, and the queue has room for the range.
    if (cell(i).parent != FREE) set_active<0>(i);
}

// First in, first out; a cell freed while queued keeps its place and is
// dropped when its turn comes.
template <typename captype, typename tcaptype, typename flowtype>
template <int K>
inline bool GridGraph<captype, tcaptype, flowtype>::next_active(index& i)
{
    while (!active.empty()) {
        i = active.pop_front();
        Cell& c = cell<K>(i);
        c.flags &= static_cast<std::uint16_t>(~IS_ACTIVE);
        if (c.parent != FREE) return true;
    }
    return false;
}

// Growth step of a cell of the `sink` tree: free neighbours join the tree,
// nearer tree neighbours re-hang under i; finds the first link into the
// other tree, as the arc from its source-tree end.
template <typename captype, typename tcaptype, typename flowtype>
template <int K, bool sink>
inline bool GridGraph<captype, tcaptype, flowtype>::grow_tree(index i, index& meeting_tail, int& meeting_slot)
{
    const long long* const st = step.data();
    const Cell& ci = cell<K>(i);
    captype* const ri = rcaps<K>(i);
    const int n = slot_count<K>();
    for (int s = 0; s < n; s++) {
        const index j = static_cast<index>(i + st[s]);
        if (!Tree<sink>::link_rcap(ri, rcaps<K>(j), s)) continue;
        Cell& cj = cell<K>(j);
        if (cj.parent == FREE) {
            Tree<sink>::join(cj);
            cj.parent = static_cast<std::uint16_t>(s ^ 1);
            cj.TS = ci.TS;
            cj.DIST = ci.DIST + 1;
            set_active<K>(j);
            add_to_changed_list<K>(j);
        } else if (!Tree<sink>::holds(cj)) {
            meeting_tail = sink ? j : i;
            meeting_slot = sink ? s ^ 1 : s;
            return true;
        } else if (cj.TS <= ci.TS && cj.DIST > ci.DIST) {
            cj.parent = static_cast<std::uint16_t>(s ^ 1);
            cj.TS = ci.TS;
            cj.DIST = ci.DIST + 1;
        }
    }
    return false;
}

// ---- Augmentation and adoption --------------------------------------------------------

// Pushes the bottleneck along root -> ... -> meeting arc -> ... -> root and
// makes an orphan of every cell whose tree or terminal link saturates.
template <typename captype, typename tcaptype, typename flowtype>
template <int K>
void GridGraph<captype, tcaptype, flowtype>::augment(index meeting_tail, int meeting_slot)
{
    typedef std::common_type_t<captype, tcaptype> value;
    const index meeting_head = static_cast<index>(meeting_tail + step[static_cast<std::size_t>(meeting_slot)]);
    value bottleneck = rcaps<K>(meeting_tail)[meeting_slot];
    find_bottleneck<K, false>(meeting_tail, bottleneck);
    find_bottleneck<K, true>(meeting_head, bottleneck);
    // Edited capacities can still add up beyond flowtype; stop before the
    // sum wraps (one test per path, off the scans).
    MAXFLOW_CHECK(Rules::can_add(total_flow, static_cast<flowtype>(bottleneck)));

    captype& forward = rcaps<K>(meeting_tail)[meeting_slot];
    forward = static_cast<captype>(forward - bottleneck);
    captype& backward = rcaps<K>(meeting_head)[meeting_slot ^ 1];
    backward = static_cast<captype>(backward + bottleneck);

    push_to_root<K, false>(meeting_tail, bottleneck);
    push_to_root<K, true>(meeting_head, bottleneck);
    total_flow += static_cast<flowtype>(bottleneck);
}

// Lowers `bottleneck` to the smallest residual on the path from x up the
// `sink` tree to its terminal, the terminal link included.
template <typename captype, typename tcaptype, typename flowtype>
template <int K, bool sink, typename value>
inline void GridGraph<captype, tcaptype, flowtype>::find_bottleneck(index x, value& bottleneck)
{
    const long long* const st = step.data();
    for (int s; (s = cell<K>(x).parent) != TERMINAL;) {
        const index p = static_cast<index>(x + st[s]);
        const captype r = Tree<sink>::link_rcap(rcaps<K>(p), rcaps<K>(x), s ^ 1);
        if (r < bottleneck) bottleneck = r;
        x = p;
    }
    const tcaptype root = Tree<sink>::root_rcap(cell<K>(x).tr_cap);
    if (root < bottleneck) bottleneck = root;
}

// Moves `flow` along the path from x up the `sink` tree to its terminal
// and orphans the cells whose link saturates. The parent is read before the
// cell may become an orphan, so the walk goes on through orphans.
template <typename captype, typename tcaptype, typename flowtype>
template <int K, bool sink, typename value>
inline void GridGraph<captype, tcaptype, flowtype>::push_to_root(index x, value flow)
{
    const long long* const st = step.data();
    for (int s; (s = cell<K>(x).parent) != TERMINAL;) {
        const index p = static_cast<index>(x + st[s]);
        captype& reverse = Tree<sink>::link_rcap(rcaps<K>(x), rcaps<K>(p), s);
        reverse = static_cast<captype>(reverse + flow);
        captype& link = Tree<sink>::link_rcap(rcaps<K>(p), rcaps<K>(x), s ^ 1);
        link = static_cast<captype>(link - flow);
        if (!link) set_orphan_front<K>(x);
        x = p;
    }
    Cell& root = cell<K>(x);
    root.tr_cap = Tree<sink>::drained(root.tr_cap, flow);
    if (!root.tr_cap) set_orphan_front<K>(x);
}

// An orphan of the augmentation; they are settled last found first.
template <typename captype, typename tcaptype, typename flowtype>
template <int K>
inline void GridGraph<captype, tcaptype, flowtype>::set_orphan_front(index i)
{
    cell<K>(i).parent = ORPHAN;
    augment_orphans.push_back(i);
}

template <typename captype, typename tcaptype, typename flowtype>
template <int K>
inline void GridGraph<captype, tcaptype, flowtype>::set_orphan_rear(index i)
{
    cell<K>(i).parent = ORPHAN;
    orphans.push_back(i);
}

// Settles the augmentation's orphans one at a time; the orphans each of
// them gives rise to are settled breadth-first before the next one.
template <typename captype, typename tcaptype, typename flowtype>
template <int K>
void GridGraph<captype, tcaptype, flowtype>::adopt_orphans()
{
    while (!augment_orphans.empty()) {
        index i = augment_orphans.pop_back();
        for (;;) {
            settle_orphan<K>(i);
            if (orphans.empty()) break;
            i = orphans.pop_front();
        }
    }
}

// Length of j's path to its terminal, counting the link into j, or
// DIST_INFINITE when the path runs into an orphan. Stops early at a cell
// already stamped in this phase; a root reached is stamped.
template <typename captype, typename tcaptype, typename flowtype>
template <int K>
inline int GridGraph<captype, tcaptype, flowtype>::origin_distance(index j)
{
    const long long* const st = step.data();
    int d = 0;
    for (;;) {
        Cell& c = cell<K>(j);
        if (c.TS == ts_clock) return d + c.DIST;
        d++;
        if (c.parent == TERMINAL) {
            c.TS = ts_clock;
            c.DIST = 1;
            return d;
        }
        if (c.parent == ORPHAN) return DIST_INFINITE;
        j = static_cast<index>(j + st[c.parent]);
    }
}

// Caches the distances found by a successful origin walk from j.
template <typename captype, typename tcaptype, typename flowtype>
template <int K>
inline void GridGraph<captype, tcaptype, flowtype>::stamp_path(index j, int d)
{
    const long long* const st = step.data();
    for (;;) {
        Cell& c = cell<K>(j);
        if (c.TS == ts_clock) return;
        c.TS = ts_clock;
        c.DIST = d--;
        j = static_cast<index>(j + st[c.parent]);
    }
}

template <typename captype, typename tcaptype, typename flowtype>
template <int K>
inline void GridGraph<captype, tcaptype, flowtype>::settle_orphan(index i)
{
    if (cell<K>(i).flags & IS_SINK) process_orphan<K, true>(i);
    else process_orphan<K, false>(i);
}

// Re-hangs an orphan of the `sink` tree under the neighbour nearest to its
// terminal (first in slot order among equals), or frees it, re-activating
// the neighbours that may grow into it and orphaning its children.
template <typename captype, typename tcaptype, typename flowtype>
template <int K, bool sink>
void GridGraph<captype, tcaptype, flowtype>::process_orphan(index i)
{
    const long long* const st = step.data();
    const int n = slot_count<K>();
    captype* const ri = rcaps<K>(i);
    int best_slot = FREE;
    int best_dist = DIST_INFINITE;
    for (int s = 0; s < n; s++) {
        const index j = static_cast<index>(i + st[s]);
        if (!Tree<sink>::link_rcap(rcaps<K>(j), ri, s ^ 1)) continue;
        const Cell& cj = cell<K>(j);
        if (!Tree<sink>::holds(cj) || cj.parent == FREE) continue;
        const int d = origin_distance<K>(j);
        if (d == DIST_INFINITE) continue;
        if (d < best_dist) {
            best_slot = s;
            best_dist = d;
        }
        stamp_path<K>(j, d);
    }

    Cell& ci = cell<K>(i);
    ci.parent = static_cast<std::uint16_t>(best_slot);
    if (best_slot != FREE) {
        ci.TS = ts_clock;
        ci.DIST = best_dist + 1;
        return;
    }

    add_to_changed_list<K>(i);
    // A slab's solve reads only a neighbour that may grow into i or a child
    // of i (whose link has residual, invariant 1), never a cell beyond its
    // held-back arcs; the test is compiled out of the whole grid's solve.
    const auto release_neighbours = [&](auto fenced) {
        for (int s = 0; s < n; s++) {
            const index j = static_cast<index>(i + st[s]);
            captype* const rj = rcaps<K>(j);
            if constexpr (decltype(fenced)::value)
                if (!Tree<sink>::link_rcap(rj, ri, s ^ 1) && !Tree<sink>::link_rcap(ri, rj, s)) continue;
            const Cell& cj = cell<K>(j);
            if (!Tree<sink>::holds(cj) || cj.parent == FREE) continue;
            if (Tree<sink>::link_rcap(rj, ri, s ^ 1)) set_active<K>(j);
            if (cj.parent == (s ^ 1)) set_orphan_rear<K>(j);
        }
    };
    if (in_slab) release_neighbours(std::true_type());
    else release_neighbours(std::false_type());
}

// ---- Tree reuse -----------------------------------------------------------------------

// Continues from the previous trees: each marked cell is re-queued and moved
// into the tree its tr_cap's sign calls for (or orphaned when it lost its
// terminal link), then the orphans are adopted. Costs time in proportion to
// the marked cells and the repair, not to the grid.
template <typename captype, typename tcaptype, typename flowtype>
template <int K>
void GridGraph<captype, tcaptype, flowtype>::maxflow_reuse_trees_init()
{
    active.reserve(widened_count);
    ts_clock++;
    // The marked chain is the queue's content; the cells re-queued behind
    // it form the new queue.
    for (std::size_t chain = active.size(); chain > 0; chain--) {
        const index i = active.pop_front();
        Cell& c = cell<K>(i);
        c.flags &= static_cast<std::uint16_t>(~(IS_ACTIVE | IS_MARKED));
        set_active<K>(i);

        if (c.tr_cap == 0) {
            if (c.parent != FREE) set_orphan_rear<K>(i);
            continue;
        }
        // A NaN tr_cap makes a sink root, as in Graph.
        if (c.tr_cap > 0) become_root<K, false>(i);
        else become_root<K, true>(i);
    }

    while (!orphans.empty()) settle_orphan<K>(orphans.pop_front());
}

// Makes marked cell i a root of the `sink` tree. A cell that changes trees
// (or was free) orphans its children and re-activates the other tree's
// cells that may now grow into it.
template <typename captype, typename tcaptype, typename flowtype>
template <int K, bool sink>
inline void GridGraph<captype, tcaptype, flowtype>::become_root(index i)
{
    Cell& c = cell<K>(i);
    if (c.parent == FREE || !Tree<sink>::holds(c)) {
        Tree<sink>::join(c);
        const long long* const st = step.data();
        const int n = slot_count<K>();
        for (int s = 0; s < n; s++) {
            const index j = static_cast<index>(i + st[s]);
            const Cell& cj = cell<K>(j);
            if (cj.flags & IS_MARKED) continue;
            if (cj.parent == (s ^ 1)) set_orphan_rear<K>(j);
            if (cj.parent != FREE && Tree<!sink>::holds(cj) &&
                Tree<!sink>::link_rcap(rcaps<K>(j), rcaps<K>(i), s ^ 1) > 0) set_active<K>(j);
        }
        add_to_changed_list<K>(i);
    }
    c.parent = TERMINAL;
    c.TS = ts_clock;
    c.DIST = 1;
}

template <typename captype, typename tcaptype, typename flowtype>
template <int K>
inline void GridGraph<captype, tcaptype, flowtype>::add_to_changed_list(index i)
{
    if (!changed_list || (cell<K>(i).flags & IS_CHANGED)) return;
    *changed_list->New(1) = outer(i);
    cell<K>(i).flags |= IS_CHANGED;
}

template class GridGraph<short, int, long long>;
template class GridGraph<int, int, long long>;
template class GridGraph<long long, long long, long long>;
template class GridGraph<float, float, double>;
template class GridGraph<double, double, double>;
