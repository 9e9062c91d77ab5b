// The grid solver: the two-tree algorithm (maxflow.h) over a grid stored
// implicitly.
//
// Graph's arc a from a node to a neighbour is here the pair (cell, slot): its
// residual is rcap(cell, slot), its head is cell + step[slot], and its
// sister is (head, slot ^ 1), since slots come in pairs of opposite
// offsets. A tree parent is the slot of the arc from the cell to its parent.
//
// Besides the algorithm's invariants (maxflow.h; test_consistency verifies
// them with these): a tree link joins two cells of one tree; the cells
// flagged IS_ACTIVE are exactly the queued ones plus the cell being
// scanned; border cells have tr_cap 0 and no residual in any slot, and
// every arc into the border has none either: no growth or adoption ever
// reaches one, so they stay free.
#include "maxflow/grid_graph.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "grid_solver.h"
#include "grid_support.h"
#include "instances.h"
#include "maxflow.h"
#include "maxflow/grid_geometry.h"
#include "refusal.h"

namespace maxflow {

namespace {

using detail::FieldReader;
using detail::inside;

// The largest widened grid: indices are 32-bit and one value stays unused.
const long long max_widened_cells = 0xFFFFFFFFLL;

// The border an axis needs: the largest step along it of an offset that
// has pairs (a longer step leaves the grid from every cell).
struct Borders {
    long long z = 0, y = 0, x = 0;
};

template <typename captype> Borders borders_of(const GridFrame& f, const std::vector<GridNeighbour<captype>>& neighbours)
{
    Borders b;
    for (const GridNeighbour<captype>& n : neighbours) {
        const GridStep o = grid_step(n.offset);
        if (std::llabs(o.dz) >= f.depth || std::llabs(o.dy) >= f.height || std::llabs(o.dx) >= f.width) continue;
        b.z = std::max(b.z, std::llabs(o.dz));
        b.y = std::max(b.y, std::llabs(o.dy));
        b.x = std::max(b.x, std::llabs(o.dx));
    }
    return b;
}

const std::size_t max_offsets = 126;

}  // namespace

using detail::GridSolver;

// ---- Description checks -----------------------------------------------------

template <typename captype, typename tcaptype, typename flowtype>
std::string GridSolver<captype, tcaptype, flowtype>::validate(const Description& grid)
{
    // No arcs are stored: the limit is the cell index, checked below.
    std::string problem = grid.validate_for(LLONG_MAX);
    if (!problem.empty()) return problem;
    if (grid.neighbours.size() > max_offsets)
        return "a GridGraph takes at most " + std::to_string(max_offsets) + " neighbour offsets, this grid has " +
               std::to_string(grid.neighbours.size());

    const GridFrame f = grid_frame(grid.shape);
    const Borders b = borders_of(f, grid.neighbours);
    const long double widened = static_cast<long double>(f.depth + 2 * b.z) * static_cast<long double>(f.height + 2 * b.y) *
                                static_cast<long double>(f.width + 2 * b.x);
    if (widened > max_widened_cells)
        return "the grid with its border of " + std::to_string(b.z) + ", " + std::to_string(b.y) + " and " +
               std::to_string(b.x) + " cells per side has more cells than 32-bit indices reach";
    std::size_t slots = 0;
    for (const GridNeighbour<captype>& n : grid.neighbours) slots += grid_pair_count(grid.shape, n.offset) ? 2 : 0;
    const long double bytes = widened * (sizeof(Cell) + slots * sizeof(captype) + alignof(Cell));
    if (bytes > static_cast<long double>(PTRDIFF_MAX))
        return "the grid needs more memory than this machine can address";

    // Capacities that each fit tcaptype can still carry a flow beyond flowtype.
    const FieldReader<tcaptype> source(grid.source_caps), sink(grid.sink_caps);
    const auto source_at = [&source](std::size_t p) { return source.at(p); };
    const auto sink_at = [&sink](std::size_t p) { return sink.at(p); };
    if (!values::terminal_flow_fits<flowtype>(static_cast<std::size_t>(grid.cell_count()), source_at, sink_at))
        return "the flow the terminal capacities may carry exceeds the flow type";
    return std::string();
}

// ---- Construction ---------------------------------------------------------------

template <typename captype, typename tcaptype, typename flowtype>
GridSolver<captype, tcaptype, flowtype>::GridSolver(const Description& grid, void (*err_function)(const char*))
    : cells(0), records(nullptr), record_bytes(0), in_slab(false), range_first(0), range_last(0), thread_count(1),
      error_handler(err_function), total_flow(0), solve_count(0), changed_list(nullptr), ts_clock(0),
      active(err_function), augment_orphans(err_function), orphans(err_function)
{
    static_assert(alignof(captype) <= alignof(Cell) && sizeof(Cell) % alignof(captype) == 0,
                  "the residuals follow the Cell record unpadded");
    build(grid);
}

template <typename captype, typename tcaptype, typename flowtype>
GridSolver<captype, tcaptype, flowtype>::GridSolver(const GridSolver& whole, index first, index last)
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
GridSolver<captype, tcaptype, flowtype>::~GridSolver()
{
    if (!in_slab) std::free(records);
}

template <typename captype, typename tcaptype, typename flowtype>
void GridSolver<captype, tcaptype, flowtype>::out_of_memory()
{
    detail::fatal(error_handler, "Not enough memory!");
}

// Writes the widened grid in index order, each record whole, border cells
// empty. The residual of slot 2k + 1 at p, the arc p -> p - offset, is the
// reverse weight of the pair stored at p - offset.
template <typename captype, typename tcaptype, typename flowtype>
void GridSolver<captype, tcaptype, flowtype>::build(const Description& grid)
{
    cells = grid.cell_count();
    const GridFrame f = grid_frame(grid.shape);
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
        GridStep o;                   // from p to the neighbour
        long long linear;             // cell number difference in the grid
        FieldReader<captype> values;  // read at p, or at the neighbour for a reverse arc
        bool at_neighbour;
    };
    std::vector<Arcs> arcs;
    slot_of_direction.assign(2 * grid.neighbours.size(), -1);
    for (std::size_t k = 0; k < grid.neighbours.size(); k++) {
        const GridNeighbour<captype>& n = grid.neighbours[k];
        if (!grid_pair_count(grid.shape, n.offset)) continue;
        const GridStep o = grid_step(n.offset);
        const long long linear = linear_step(f, o);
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
    records = static_cast<char*>(detail::fresh_array(bytes));
    if (!records) out_of_memory();
    detail::advise_huge_pages(records, bytes);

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
                const GridStep& o = arcs[s].o;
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
typename GridSolver<captype, tcaptype, flowtype>::index GridSolver<captype, tcaptype, flowtype>::inner(cell_id p) const
{
    const long long x = p % width, y = (p / width) % height, z = p / width / height;
    return static_cast<index>((z + border_z) * plane_stride + (y + border_y) * row_stride + x + border_x);
}

template <typename captype, typename tcaptype, typename flowtype>
typename GridSolver<captype, tcaptype, flowtype>::cell_id GridSolver<captype, tcaptype, flowtype>::outer(index i) const
{
    const long long x = i % row_stride - border_x, y = (i / row_stride) % (plane_stride / row_stride) - border_y;
    const long long z = i / plane_stride - border_z;
    return static_cast<cell_id>((z * height + y) * width + x);
}

template <typename captype, typename tcaptype, typename flowtype>
bool GridSolver<captype, tcaptype, flowtype>::in_grid(index i) const
{
    const long long x = i % row_stride - border_x, y = (i / row_stride) % (plane_stride / row_stride) - border_y;
    const long long z = i / plane_stride - border_z;
    return inside(x, width) && inside(y, height) && inside(z, depth);
}

// ---- The public face: checks, then the state -----------------------------------

template <typename captype, typename tcaptype, typename flowtype>
std::string GridGraph<captype, tcaptype, flowtype>::validate(const Description& grid)
{
    return Solver::validate(grid);
}

template <typename captype, typename tcaptype, typename flowtype>
GridGraph<captype, tcaptype, flowtype>::GridGraph(const Description& grid, void (*err_function)(const char*))
{
    const std::string refusal = validate(grid);
    if (!refusal.empty()) detail::refuse("grid", refusal, __FILE__, __LINE__, __PRETTY_FUNCTION__);
    solver.reset(new (std::nothrow) Solver(grid, err_function));
    if (!solver) detail::fatal(err_function, "Not enough memory!");
}

template <typename captype, typename tcaptype, typename flowtype> GridGraph<captype, tcaptype, flowtype>::~GridGraph() = default;

template <typename captype, typename tcaptype, typename flowtype>
flowtype GridGraph<captype, tcaptype, flowtype>::maxflow(bool reuse_trees, Block<cell_id>* changed_list)
{
    return solver->maxflow(reuse_trees, changed_list);
}

template <typename captype, typename tcaptype, typename flowtype>
typename GridGraph<captype, tcaptype, flowtype>::termtype
GridGraph<captype, tcaptype, flowtype>::what_segment(cell_id p, termtype default_segment) const
{
    const Solver& s = *solver;
    const typename Solver::Cell& c = s.cell(s.inner(p));
    if (c.parent != Solver::FREE) return (c.flags & Solver::IS_SINK) ? SINK : SOURCE;
    return default_segment;
}

template <typename captype, typename tcaptype, typename flowtype>
std::vector<typename GridGraph<captype, tcaptype, flowtype>::termtype>
GridGraph<captype, tcaptype, flowtype>::segments(termtype default_segment) const
{
    const Solver& s = *solver;
    std::vector<termtype> result(static_cast<std::size_t>(s.cells));
    std::size_t p = 0;
    for (long long z = 0; z < s.depth; z++)
        for (long long y = 0; y < s.height; y++) {
            typename Solver::index i = static_cast<typename Solver::index>(
                (z + s.border_z) * s.plane_stride + (y + s.border_y) * s.row_stride + s.border_x);
            for (long long x = 0; x < s.width; x++, i++, p++) {
                const typename Solver::Cell& c = s.cell(i);
                result[p] = c.parent == Solver::FREE ? default_segment : (c.flags & Solver::IS_SINK) ? SINK : SOURCE;
            }
        }
    return result;
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::set_threads(int n)
{
    MAXFLOW_CHECK(n >= 1 && n <= max_threads);
    solver->thread_count = n;
}

template <typename captype, typename tcaptype, typename flowtype>
int GridGraph<captype, tcaptype, flowtype>::threads() const
{
    return solver->thread_count;
}

template <typename captype, typename tcaptype, typename flowtype>
flowtype GridGraph<captype, tcaptype, flowtype>::get_flow() const
{
    return solver->total_flow;
}

template <typename captype, typename tcaptype, typename flowtype>
int GridGraph<captype, tcaptype, flowtype>::cell_count() const
{
    return solver->cells;
}

template <typename captype, typename tcaptype, typename flowtype>
int GridGraph<captype, tcaptype, flowtype>::direction_count() const
{
    return static_cast<int>(solver->slot_of_direction.size());
}

template <typename captype, typename tcaptype, typename flowtype>
bool GridGraph<captype, tcaptype, flowtype>::has_neighbour(cell_id p, int direction) const
{
    const Solver& s = *solver;
    const int cells = s.cells;
    MAXFLOW_CHECK(p >= 0 && p < cells);
    MAXFLOW_CHECK(direction >= 0 && direction < direction_count());
    const int slot = s.slot_of_direction[static_cast<std::size_t>(direction)];
    if (slot < 0) return false;
    const long long* o = &s.slot_offsets[3 * static_cast<std::size_t>(slot)];
    const long long x = p % s.width, y = p / s.width % s.height, z = p / s.width / s.height;
    return inside(z + o[0], s.depth) && inside(y + o[1], s.height) && inside(x + o[2], s.width);
}

template <typename captype, typename tcaptype, typename flowtype>
int GridGraph<captype, tcaptype, flowtype>::checked_slot(cell_id p, int direction) const
{
    MAXFLOW_CHECK(has_neighbour(p, direction));
    return solver->slot_of_direction[static_cast<std::size_t>(direction)];
}

template <typename captype, typename tcaptype, typename flowtype>
tcaptype GridGraph<captype, tcaptype, flowtype>::get_trcap(cell_id p) const
{
    const Solver& s = *solver;
    const int cells = s.cells;
    MAXFLOW_CHECK(p >= 0 && p < cells);
    return s.cell(s.inner(p)).tr_cap;
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::set_trcap(cell_id p, tcaptype value)
{
    Solver& s = *solver;
    const int cells = s.cells;
    MAXFLOW_CHECK(p >= 0 && p < cells);
    MAXFLOW_CHECK(Rules::is_finite(value));
    MAXFLOW_CHECK(Rules::can_negate(value));
    s.cell(s.inner(p)).tr_cap = value;
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::add_tweights(cell_id p, tcaptype source_cap, tcaptype sink_cap)
{
    Solver& s = *solver;
    const int cells = s.cells;
    MAXFLOW_CHECK(p >= 0 && p < cells);
    MAXFLOW_CHECK(Rules::is_finite(source_cap));
    MAXFLOW_CHECK(Rules::is_finite(sink_cap));
    // Netted in locals, as Graph::add_tweights does, so that nothing aliases.
    typename Solver::Cell& c = s.cell(s.inner(p));
    tcaptype residual = c.tr_cap;
    flowtype flow = s.total_flow;
    const values::Netting netting = values::net_terminal_capacities(residual, source_cap, sink_cap, flow);
    if (netting != values::Netting::fits)
        detail::check_failed(values::netting_check(netting, residual), __FILE__, __LINE__, __PRETTY_FUNCTION__);
    c.tr_cap = residual;
    s.total_flow = flow;
}

template <typename captype, typename tcaptype, typename flowtype>
captype GridGraph<captype, tcaptype, flowtype>::get_rcap(cell_id p, int direction) const
{
    const int slot = checked_slot(p, direction);
    return solver->rcaps(solver->inner(p))[slot];
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::set_rcap(cell_id p, int direction, captype value)
{
    Solver& s = *solver;
    const int slot = checked_slot(p, direction);
    const typename Solver::index i = s.inner(p);
    MAXFLOW_CHECK(value >= 0);
    MAXFLOW_CHECK(Rules::is_finite(value));
    const captype reverse = s.rcaps(static_cast<typename Solver::index>(i + s.step[static_cast<std::size_t>(slot)]))[slot ^ 1];
    MAXFLOW_CHECK(Rules::can_add(value, reverse));
    s.rcaps(i)[slot] = value;
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::mark_cell(cell_id p)
{
    Solver& s = *solver;
    const typename Solver::index i = s.inner(p);
    typename Solver::Cell& c = s.cell(i);
    // Between solves the active queue holds the marked chain.
    if (!(c.flags & Solver::IS_ACTIVE)) {
        s.active.push_back(i);
        c.flags |= Solver::IS_ACTIVE;
    }
    c.flags |= Solver::IS_MARKED;
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::remove_from_changed_list(cell_id p)
{
    Solver& s = *solver;
    // The check's report reads in the cells' own terms.
    const int cells = s.cells;
    const auto inner = [&s](cell_id q) { return s.inner(q); };
    const auto cell = [&s](typename Solver::index i) -> typename Solver::Cell& { return s.cell(i); };
    const std::uint16_t IS_CHANGED = Solver::IS_CHANGED;
    MAXFLOW_CHECK(p >= 0 && p < cells && (cell(inner(p)).flags & IS_CHANGED));
    cell(inner(p)).flags &= static_cast<std::uint16_t>(~IS_CHANGED);
}

template <typename captype, typename tcaptype, typename flowtype>
void GridGraph<captype, tcaptype, flowtype>::test_consistency(cell_id current_cell) const
{
    solver->test_consistency(current_cell);
}

// ---- The solver's view of the cells ----------------------------------------------

// What the two-tree algorithm reads and writes in the cells of a solver's
// range, compiled for K slots (K = 0: the grid's own count). The record
// array, the steps and the sizes are copied in, so that they stay in
// registers across the solver's steps.
namespace detail {

template <typename captype, typename tcaptype, typename flowtype, int K> class GridTrees {
    typedef GridSolver<captype, tcaptype, flowtype> Grid;
    typedef typename Grid::Cell Cell;

public:
    typedef typename Grid::index Node;
    struct Arc {
        Node tail;
        int slot;
    };
    typedef std::uint16_t Parent;
    typedef captype capacity_type;
    typedef tcaptype terminal_capacity_type;
    typedef flowtype flow_type;

    explicit GridTrees(Grid& grid)
        : g(grid), records(grid.records), st(grid.step.data()), record_bytes(grid.record_bytes), slots(grid.slots)
    {
    }

    Node first_node() const { return g.range_first; }
    Node last_node() const { return g.range_last; }

    // ---- Cell fields and the parent encoding ----
    Parent& parent(Node i) const { return cell(i).parent; }
    int& TS(Node i) const { return cell(i).TS; }
    int& DIST(Node i) const { return cell(i).DIST; }
    tcaptype& tr_cap(Node i) const { return cell(i).tr_cap; }
    bool is_sink(Node i) const { return (cell(i).flags & Grid::IS_SINK) != 0; }
    template <bool sink> void join(Node i) const
    {
        if constexpr (sink) cell(i).flags |= Grid::IS_SINK;
        else cell(i).flags &= static_cast<std::uint16_t>(~Grid::IS_SINK);
    }
    static Parent free_parent() { return Grid::FREE; }
    static Parent terminal_parent() { return Grid::TERMINAL; }
    static Parent orphan_parent() { return Grid::ORPHAN; }
    static Parent as_parent(Arc a) { return static_cast<Parent>(a.slot); }
    static Arc parent_arc(Node i, Parent p) { return {i, p}; }
    // Slots come in pairs of opposite offsets: j's arc back to i is slot ^ 1.
    static bool hangs_under(Parent pj, Node, Arc a) { return pj == (a.slot ^ 1); }

    // ---- Arcs: the slots in order ----
    static Arc first_arc(Node i) { return {i, 0}; }
    bool is_arc(Arc a) const { return a.slot < slot_count(); }
    static Arc next_arc(Arc a) { return {a.tail, a.slot + 1}; }
    static Node tail(Arc a) { return a.tail; }
    Node head(Arc a) const { return static_cast<Node>(a.tail + st[a.slot]); }
    captype& rcap(Arc a) const
    {
        return reinterpret_cast<captype*>(records + static_cast<std::size_t>(a.tail) * stride() + sizeof(Cell))[a.slot];
    }
    Arc sister(Arc a) const { return {head(a), a.slot ^ 1}; }

    // ---- The active queue: cells flagged IS_ACTIVE ----
    void reset_queues(std::size_t count) const
    {
        // Every cell may be queued at once, so the queue never grows during the solve.
        g.active.reset(count);
    }
    // The signs of tr_cap follow the noise of the data, so this decides by
    // arithmetic, not by branches.
    void start_node(Node i, int ts) const
    {
        Cell& c = cell(i);
        const bool from_source = c.tr_cap > 0, to_sink = c.tr_cap < 0, root = from_source || to_sink;
        c.TS = ts;
        c.flags = root ? static_cast<std::uint16_t>(Grid::IS_ACTIVE | (to_sink ? Grid::IS_SINK : 0))
                       : static_cast<std::uint16_t>(c.flags & Grid::IS_SINK);
        c.parent = root ? Grid::TERMINAL : Grid::FREE;
        c.DIST = root ? 1 : c.DIST;
        g.active.push_back_when(i, root);
    }
    void set_active(Node i) const
    {
        Cell& c = cell(i);
        if (c.flags & Grid::IS_ACTIVE) return;
        c.flags |= Grid::IS_ACTIVE;
        // A cell is queued at most once, and the queue has room for all.
        g.active.push_back_with_room(i);
    }
    // First in, first out; a cell freed while queued keeps its place and
    // is dropped when its turn comes.
    bool next_active(Node& i) const
    {
        while (!g.active.empty()) {
            i = g.active.pop_front();
            Cell& c = cell(i);
            c.flags &= static_cast<std::uint16_t>(~Grid::IS_ACTIVE);
            if (c.parent != Grid::FREE) return true;
        }
        return false;
    }
    bool is_active(Node i) const { return (cell(i).flags & Grid::IS_ACTIVE) != 0; }
    void keep_scanning(Node i) const { cell(i).flags |= Grid::IS_ACTIVE; }
    void stop_scanning(Node i) const { cell(i).flags &= static_cast<std::uint16_t>(~Grid::IS_ACTIVE); }

    // ---- Marks and the changed list ----
    // The marked chain is the queue's content; the cells re-queued behind
    // it form the new queue.
    template <class Visit> void for_each_marked(Visit visit) const
    {
        g.active.reserve(g.widened_count);
        for (std::size_t chain = g.active.size(); chain > 0; chain--) {
            const Node i = g.active.pop_front();
            cell(i).flags &= static_cast<std::uint16_t>(~Grid::IS_ACTIVE);
            visit(i);
        }
    }
    bool is_marked(Node i) const { return (cell(i).flags & Grid::IS_MARKED) != 0; }
    void unmark(Node i) const { cell(i).flags &= static_cast<std::uint16_t>(~Grid::IS_MARKED); }
    void add_to_changed_list(Node i) const
    {
        if (!g.changed_list || (cell(i).flags & Grid::IS_CHANGED)) return;
        *g.changed_list->New(1) = g.outer(i);
        cell(i).flags |= Grid::IS_CHANGED;
    }

    // ---- Orphans: the augmentation's, and those they give rise to ----
    void set_orphan_front(Node i) const
    {
        cell(i).parent = Grid::ORPHAN;
        g.augment_orphans.push_back(i);
    }
    void set_orphan_rear(Node i) const
    {
        cell(i).parent = Grid::ORPHAN;
        g.orphans.push_back(i);
    }
    bool take_orphan(Node& i) const
    {
        if (g.orphans.empty()) return false;
        i = g.orphans.pop_front();
        return true;
    }
    template <class Settle> void adopt_each(Settle settle) const
    {
        while (!g.augment_orphans.empty()) {
            Node i = g.augment_orphans.pop_back();
            do settle(i);
            while (take_orphan(i));
        }
    }
    // A slab's solve reads no cell beyond its held-back arcs; the fence is
    // compiled out of the whole grid's solve.
    bool fenced() const { return g.in_slab; }

    // ---- Solver state ----
    int& clock() const { return g.ts_clock; }
    flowtype& total_flow() const { return g.total_flow; }
    void check_step(bool scanning, Node i) const { g.test_consistency(scanning ? g.outer(i) : -1); }

    static constexpr maxflow::detail::Statements statements = {
        "c.tr_cap > 0",
        "c.tr_cap < 0",
        "rcaps(p)[up ^ 1] > 0",
        "r[up] > 0",
        "c.tr_cap >= 0",
        "c.tr_cap <= 0",
        "cj.parent != FREE && !(cj.flags & IS_SINK)",
        "cj.parent != FREE && (cj.flags & IS_SINK)",
        "c.TS <= cp.TS",
        "c.DIST > cp.DIST",
    };

private:
    std::size_t stride() const
    {
        if constexpr (K > 0) return Grid::template record_size<K>();
        else return record_bytes;
    }
    int slot_count() const
    {
        if constexpr (K > 0) return K;
        else return slots;
    }
    Cell& cell(Node i) const { return *reinterpret_cast<Cell*>(records + static_cast<std::size_t>(i) * stride()); }

    Grid& g;
    char* records;
    const long long* st;
    std::size_t record_bytes;
    int slots;
};

}  // namespace detail

// ---- Invariants -------------------------------------------------------------------

// The queue's agreement with the IS_ACTIVE flags and the border, around
// the trees' invariants (maxflow.h) on every cell of the solver's range (the
// widened grid, or a slab's part of it), each reported in the cells' terms.
template <typename captype, typename tcaptype, typename flowtype>
void GridSolver<captype, tcaptype, flowtype>::test_consistency(cell_id current_cell) const
{
    const long long* const st = step.data();
    const bool scanning = current_cell >= 0;
    if (scanning) MAXFLOW_CHECK(current_cell < cells && (cell(inner(current_cell)).flags & IS_ACTIVE));
    // Every queued cell is flagged; the count below then rules out a cell
    // queued twice and a flagged cell on no queue.
    for (std::size_t k = 0; k < active.size(); k++) MAXFLOW_CHECK(cell(active.at(k)).flags & IS_ACTIVE);
    std::size_t flagged = 0;

    // Whether cell i, its flags and its arcs counted and checked, is a cell
    // of the grid, not of its border.
    const auto cell_checks = [&](index i) {
        const Cell& c = cell(i);
        const captype* r = rcaps(i);
        if (c.flags & IS_ACTIVE) flagged++;
        if (c.flags & IS_MARKED) MAXFLOW_CHECK(c.flags & IS_ACTIVE);
        if (!in_grid(i)) {
            MAXFLOW_CHECK(c.parent == FREE && c.tr_cap == 0);
            for (int s = 0; s < slots; s++) MAXFLOW_CHECK(r[s] == 0);
            return false;
        }
        for (int s = 0; s < slots; s++) MAXFLOW_CHECK(r[s] == 0 || in_grid(static_cast<index>(i + st[s])));
        return true;
    };
    // A tree link joins two cells of one tree, by a slot the cell has.
    const auto link_checks = [&](index i) {
        const Cell& c = cell(i);
        MAXFLOW_CHECK(c.parent < slots);
        const Cell& cp = cell(static_cast<index>(i + st[c.parent]));
        MAXFLOW_CHECK(cp.parent != FREE && (cp.flags & IS_SINK) == (c.flags & IS_SINK));
    };
    // The check reads alone; the storage's interface is the solver's.
    // A failure is reported as this member's, not as the reporting lambda's.
    const char* const function = __PRETTY_FUNCTION__;
    detail::two_trees::Solver<detail::GridTrees<captype, tcaptype, flowtype, 0>>::test_consistency(
        detail::GridTrees<captype, tcaptype, flowtype, 0>(const_cast<GridSolver&>(*this)), cell_checks, link_checks,
        [function](const char* broken) { detail::check_failed(broken, __FILE__, __LINE__, function); });
    MAXFLOW_CHECK(flagged == active.size() + (scanning ? 1 : 0));
}

// ---- The queue --------------------------------------------------------------------

template <typename captype, typename tcaptype, typename flowtype>
GridSolver<captype, tcaptype, flowtype>::CellQueue::~CellQueue()
{
    std::free(items);
}

template <typename captype, typename tcaptype, typename flowtype>
void GridSolver<captype, tcaptype, flowtype>::CellQueue::grow(std::size_t room)
{
    index* fresh = static_cast<index*>(std::malloc(room * sizeof(index)));
    if (!fresh) detail::fatal(error_handler, "Not enough memory!");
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
void GridSolver<captype, tcaptype, flowtype>::CellQueue::reset(std::size_t n)
{
    first = count = 0;
    reserve(n);
}

// ---- The flow loop ----------------------------------------------------------------

template <typename captype, typename tcaptype, typename flowtype>
flowtype GridSolver<captype, tcaptype, flowtype>::maxflow(bool reuse_trees, Block<cell_id>* _changed_list)
{
    changed_list = _changed_list;
    detail::two_trees::check_solve_arguments(reuse_trees, changed_list != nullptr, solve_count, error_handler);
    if (!reuse_trees && thread_count > 1) return solve_in_slabs();
    return solve_by_slots(reuse_trees ? Start::REUSE : Start::FRESH);
}

template <typename captype, typename tcaptype, typename flowtype>
flowtype GridSolver<captype, tcaptype, flowtype>::maxflow_over(const index* places, std::size_t count)
{
    changed_list = nullptr;
    return solve_by_slots(Start::LISTED, places, count);
}

template <typename captype, typename tcaptype, typename flowtype>
flowtype GridSolver<captype, tcaptype, flowtype>::solve_by_slots(Start start, const index* places, std::size_t count)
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
flowtype GridSolver<captype, tcaptype, flowtype>::solve(Start start, const index* places, std::size_t count)
{
    typedef detail::two_trees::Solver<detail::GridTrees<captype, tcaptype, flowtype, K>> Trees;
    const detail::GridTrees<captype, tcaptype, flowtype, K> range(*this);
    switch (start) {
    case Start::FRESH: Trees::init_fresh(range); break;
    case Start::REUSE: Trees::init_reuse(range); break;
    case Start::LISTED: Trees::init_fresh(range, places, count); break;
    case Start::QUEUED: break;
    }
    Trees::run(range);
    solve_count++;
    return total_flow;
}

template <typename captype, typename tcaptype, typename flowtype>
void GridSolver<captype, tcaptype, flowtype>::queue_tree_cell(index i)
{
    // A cell is queued at most once, and the queue has room for the range.
    if (cell(i).parent != FREE) detail::GridTrees<captype, tcaptype, flowtype, 0>(*this).set_active(i);
}

#define MAXFLOW_GRID_TRIPLE(captype, tcaptype, flowtype)                                                \
    template class detail::GridSolver<captype, tcaptype, flowtype>;                                     \
    template class GridGraph<captype, tcaptype, flowtype>;
MAXFLOW_FOR_EACH_GRID_TRIPLE(MAXFLOW_GRID_TRIPLE)
#undef MAXFLOW_GRID_TRIPLE

}  // namespace maxflow
