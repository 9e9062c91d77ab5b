// GridGraph<captype, tcaptype, flowtype>: the max-flow solver of Graph for
// 2-D and 3-D grids, with the grid stored implicitly.
//
// It runs the same two-tree augmenting-path algorithm as Graph: trees grown
// from both terminals in the same first-in first-out order of active cells,
// the same time-stamp and distance rules for re-hanging and adoption, and
// tree reuse with marks and a changed list. What differs is the storage: a
// cell's neighbours are found by adding a fixed index step per direction,
// so no arc records exist. Each cell holds its terminal residual, its tree
// state in a few packed fields (the parent as a direction), and one residual
// capacity per direction. The cells lie row-major in a grid widened by a
// border of cells that never carry capacity, so that no neighbour step
// needs a bounds test; the border is invisible to the caller, who always
// numbers cells row-major in the grid's own shape, as the grid builder does.
//
// Per cell: sizeof(tcaptype) + 12 bytes of state plus one captype per
// direction, two directions per neighbour offset, rounded up to the
// alignment of tcaptype, and 4 bytes in the queue of active cells; a
// 6-connected int grid takes 44 bytes a cell where a Graph takes some 220. Choose Graph for anything that is not a grid, or
// for a grid with extra nodes or edges; choose GridGraph for plain grids,
// and above all for large volumes.
//
// Running time: as Graph's, O(n^2 m |C|) in the worst case and close to
// linear on the grids of computer vision.
//
// Instantiated for <short,int,long long>, <int,int,long long>,
// <long long,long long,long long>, <float,float,double> and
// <double,double,double>: the flow is summed in a type that the grid's
// capacities cannot exceed, and a description whose flow could still leave
// it is refused.
//
// Directions: neighbour offset k of the description gives direction 2k,
// from a cell p to p + offset, and direction 2k + 1, from p to p - offset.
//
// Errors: problem() returns the first reason a description cannot be built,
// as a sentence; the constructor stops the process with that sentence, the
// file, line and function, as build_grid does. Refused for the grid
// builder's reasons, except its limit on neighbour pairs (there are no arc
// records here), and besides: more than 126 offsets, a grid whose cells with
// their border exceed 32-bit indices or addressable memory, an arc pair
// whose two capacities sum beyond captype (the solver moves residual
// between them), and terminal capacities whose flow could exceed flowtype.
// Preconditions of the other operations are checked as in Graph; running
// out of memory goes to the error handler as in Graph.
//
// Threads: set_threads(n) with n > 1 makes a solve without tree reuse cut
// the grid into 4n slabs along its first axis with more than one layer (at
// most one slab per layer), which n threads cut at once, each taking the
// next slab when done, with the arcs between slabs held back; then
// neighbouring slabs are merged pairwise, the merges of a level taken by
// the threads in the same way, their arcs between them given back
// and the cells beside those arcs re-activated, until one solve over the
// whole grid finishes from the slabs' trees and flow. Each slab's flow is a
// flow of the whole grid, so the merged solve ends at the same maximum
// flow as one thread, and with the same segments: the source tree is the
// set of cells the source still reaches, which every maximum flow leaves
// the same. Solves with tree reuse and the labelling engine's move networks
// run on the calling thread. A slab's thread that cannot start leaves its
// work to the calling thread; what a thread throws (the error handler may
// throw) is rethrown on the calling thread once every thread has stopped.
// The threads add a queue of 4 bytes a cell over their slabs, as the one
// thread's own queue.
//
// Otherwise not thread-safe: one grid belongs to one thread at a time.
#ifndef MAXFLOW_GRID_GRAPH_H
#define MAXFLOW_GRID_GRAPH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "block.h"
#include "check.h"
#include "grid.h"

namespace maxflow {

namespace detail {
struct GridGraphTestAccess;
// The solver's view of a grid's cells, compiled per slot count (grid_graph.cpp).
template <typename captype, typename tcaptype, typename flowtype, int K> class GridTrees;
}  // namespace detail

template <typename captype, typename tcaptype, typename flowtype> class GridRegion;

namespace labelling::detail {
template <typename value, typename capacity> class GridMoveNetwork;
}

template <typename captype, typename tcaptype, typename flowtype> class GridGraph {
public:
    typedef int cell_id;  // a cell's row-major number in the grid's shape
    typedef enum { SOURCE = 0, SINK = 1 } termtype;
    typedef captype capacity_type;
    typedef tcaptype terminal_capacity_type;
    typedef flowtype flow_type;
    typedef GridDescription<captype, tcaptype> Description;

    /// The first reason `grid` cannot be built, as a sentence; empty when it can.
    static std::string problem(const Description& grid);

    /// The grid of `grid`, its terminal capacities netted as add_tweights
    /// nets them (the common part is flow at once). Stops the process when
    /// problem() is not empty.
    explicit GridGraph(const Description& grid, void (*err_function)(const char*) = nullptr);
    ~GridGraph();
    GridGraph(const GridGraph&) = delete;
    GridGraph& operator=(const GridGraph&) = delete;

    /// Computes a maximum flow and returns the total flow. With `reuse_trees`
    /// it continues from the previous solve's trees, re-examining only the
    /// marked cells; `changed_list` (reuse only) then receives the cells
    /// whose segment may have changed.
    flowtype maxflow(bool reuse_trees = false, Block<cell_id>* changed_list = nullptr);
    /// The side of the minimum cut cell p ends on after maxflow; a cell in
    /// neither search tree reports `default_segment`. Does not check p.
    termtype what_segment(cell_id p, termtype default_segment = SOURCE) const;
    /// what_segment of every cell, in row-major order.
    std::vector<termtype> segments(termtype default_segment = SOURCE) const;
    /// The most threads set_threads takes; threads past the cores only cut
    /// the grid into more slabs.
    static constexpr int max_threads = 256;
    /// The number of threads of a solve without tree reuse, 1 to max_threads.
    void set_threads(int n);
    int threads() const { return thread_count; }
    /// The flow found so far, including what the terminal capacities settled at once.
    flowtype get_flow() const { return total_flow; }

    /// The number of cells.
    int cell_count() const { return cells; }
    /// The number of directions: two per neighbour offset of the description.
    int direction_count() const { return static_cast<int>(slot_of_direction.size()); }
    /// Whether cell p has a neighbour in `direction`.
    bool has_neighbour(cell_id p, int direction) const;

    /// The residual terminal capacity of cell p: > 0 from the source, < 0 (negated) to the sink.
    tcaptype get_trcap(cell_id p) const;
    /// Replaces cell p's residual terminal capacity (finite, and negatable, as
    /// Graph::set_trcap); nets nothing, adds no flow.
    void set_trcap(cell_id p, tcaptype value);
    /// Adds `source_cap` and `sink_cap` to cell p's terminal links as
    /// Graph::add_tweights does; the sums must stay in range.
    void add_tweights(cell_id p, tcaptype source_cap, tcaptype sink_cap);
    /// The residual capacity of the arc from p in `direction` (p must have a neighbour there).
    captype get_rcap(cell_id p, int direction) const;
    /// Replaces that residual (finite, >= 0, and summable with its reverse's in captype).
    void set_rcap(cell_id p, int direction, captype value);

    /// Marks cell p for re-examination by the next solve with tree reuse:
    /// every cell whose terminal capacity was edited, and both ends of every
    /// edited arc. Does not check p.
    void mark_cell(cell_id p);
    /// Clears cell p's flag so that a later reuse solve may report it again.
    void remove_from_changed_list(cell_id p);

    /// Aborts when the solver's invariants on the queue, the trees, their
    /// labels and the border fail; `current_cell` is the cell being
    /// scanned, or -1 between solves.
    void test_consistency(cell_id current_cell = -1) const;

private:
    // The labelling engine solves one network per move on the same grid,
    // writing only the cells of the move and clearing them after, without
    // the checks and index arithmetic of the public setters per arc.
    template <typename value, typename capacity> friend class labelling::detail::GridMoveNetwork;
    // Test-only access to the cells and the queue; defined by the white-box tests alone.
    friend struct detail::GridGraphTestAccess;
    // Region discharge labels a slab by searches over its residuals and trees,
    // a step per arc, without the public accessors' checks and index arithmetic.
    template <typename c, typename t, typename f> friend class GridRegion;

    typedef std::uint32_t index;  // a cell's place in the widened grid
    // The value rules (value_rules.h) through Graph's names, which the
    // checks' reports print as Rules::can_add and the like.
    typedef Graph<captype, tcaptype, flowtype> Rules;

    // Reserved values of Cell::parent; any smaller value is a direction slot.
    static const std::uint16_t FREE = 255;      // in neither tree
    static const std::uint16_t TERMINAL = 254;  // a root, linked to its own terminal
    static const std::uint16_t ORPHAN = 253;    // waiting for adoption

    // Cell::flags.
    static const std::uint16_t IS_SINK = 1;     // sink tree (set) or source tree; meaningful only in a tree
    static const std::uint16_t IS_ACTIVE = 2;   // queued, or the cell being scanned, or on the marked chain
    static const std::uint16_t IS_MARKED = 4;   // on the marked chain
    static const std::uint16_t IS_CHANGED = 8;  // reported to the changed list and not removed since

    // A cell's record; its residuals, one captype per slot, follow it in
    // memory, so that a cell's state and its arcs share a cache line.
    struct Cell {
        tcaptype tr_cap;       // residual terminal capacity: > 0 from the source, < 0 to the sink, 0 none
        int TS;                // time stamp at which DIST was last known to be exact
        int DIST;              // links to the terminal along the tree, the terminal link counting 1
        std::uint16_t parent;  // the slot of the arc to the tree parent, or FREE, TERMINAL, ORPHAN
        std::uint16_t flags;   // (16 bits, not 8: stores through a char type would alias every other field)
    };

    // A first-in first-out list of cell indices that can also be taken from
    // the back, in a ring that grows when full; running out of memory goes
    // to the error handler.
    class CellQueue {
    public:
        explicit CellQueue(void (*err_function)(const char*)) : error_handler(err_function) {}
        ~CellQueue();
        CellQueue(const CellQueue&) = delete;
        CellQueue& operator=(const CellQueue&) = delete;
        bool empty() const { return count == 0; }
        std::size_t size() const { return count; }
        /// Empties the queue and makes room for `n` cells at least.
        void reset(std::size_t n);
        void push_back(index i)
        {
            if (count == capacity) grow(2 * capacity + 1024);
            std::size_t at = first + count++;
            items[at < capacity ? at : at - capacity] = i;
        }
        /// Appends i when `when` holds, without a branch; the queue must
        /// have room (reset) and be unwrapped (nothing taken since reset).
        void push_back_when(index i, bool when)
        {
            items[count] = i;
            count += when;
        }
        /// Appends i to a queue that has room (reserve).
        void push_back_with_room(index i)
        {
            std::size_t at = first + count++;
            items[at < capacity ? at : at - capacity] = i;
        }
        /// Makes room for `n` cells at least, keeping those queued.
        void reserve(std::size_t n)
        {
            if (capacity < n) grow(n);
        }
        index pop_front()
        {
            const index i = items[first];
            first = first + 1 < capacity ? first + 1 : 0;
            count--;
            return i;
        }
        index pop_back()
        {
            const std::size_t at = first + --count;
            return items[at < capacity ? at : at - capacity];
        }
        /// The k-th queued cell from the front (k < size()).
        index at(std::size_t k) const
        {
            const std::size_t place = first + k;
            return items[place < capacity ? place : place - capacity];
        }

    private:
        void grow(std::size_t room);
        index* items = nullptr;
        std::size_t capacity = 0;
        std::size_t first = 0;
        std::size_t count = 0;
        void (*error_handler)(const char*);
    };

    // The grid and its widened frame.
    int cells;                 // cells of the grid
    long long depth, height, width;          // the grid's extents; a 2-D grid has depth 1
    long long border_x, border_y, border_z;  // border cells on each side of each axis
    long long row_stride, plane_stride;      // index steps of one row and one plane of the widened grid
    index widened_count;       // cells of the widened grid
    int slots;                 // directions whose offset has neighbour pairs: the residuals per cell
    std::vector<int> slot_of_direction;      // the slot of each direction, or -1 for an offset without pairs
    std::vector<long long> step;             // per slot, the index step to the neighbour
    std::vector<long long> slot_offsets;     // per slot, the offset to the neighbour as (z, y, x)

    char* records;             // widened_count records of record_bytes, each a Cell and its residuals
    std::size_t record_bytes;
    bool in_slab;              // a slab's solver: cuts its grid's records in place (not owned), and
                               // reads no cell beyond an arc without residual
    index range_first, range_last;  // the cells this solver cuts: all, or a slab's (with borders between)
    int thread_count;
    void (*error_handler)(const char*);

    flowtype total_flow;
    int solve_count;           // completed maxflow calls
    Block<cell_id>* changed_list;  // the list given to the latest maxflow; not owned
    int ts_clock;              // time-stamp counter
    CellQueue active;          // active cells, first in first out; between solves the marked chain
    CellQueue augment_orphans; // orphans of the latest augmentation, in the order found
    CellQueue orphans;         // orphans queued behind the one being settled

    // The solver steps are compiled for each common number of slots (K), so
    // that record sizes and slot loops are constants; K = 0 reads them from
    // the grid.
    template <int K> static constexpr std::size_t record_size()
    {
        return (sizeof(Cell) + K * sizeof(captype) + alignof(Cell) - 1) / alignof(Cell) * alignof(Cell);
    }
    template <int K> std::size_t stride() const
    {
        if constexpr (K > 0) return record_size<K>();
        else return record_bytes;
    }
    template <int K> int slot_count() const
    {
        if constexpr (K > 0) return K;
        else return slots;
    }
    template <int K = 0> Cell& cell(index i) const
    {
        return *reinterpret_cast<Cell*>(records + static_cast<std::size_t>(i) * stride<K>());
    }
    template <int K = 0> captype* rcaps(index i) const
    {
        return reinterpret_cast<captype*>(records + static_cast<std::size_t>(i) * stride<K>() + sizeof(Cell));
    }

    // A solver of the cells [first, last) of `whole`'s records, in place,
    // with queues, a clock and a flow of its own.
    GridGraph(const GridGraph& whole, index first, index last);

    index inner(cell_id p) const;
    cell_id outer(index i) const;
    bool in_grid(index i) const;  // whether i is a cell of the grid, not of its border
    int checked_slot(cell_id p, int direction) const;
    [[noreturn]] void out_of_memory();
    void build(const Description& grid);

    // How a solve begins: every cell of the range a root or free (FRESH),
    // from the previous trees (REUSE), from the listed cells only (LISTED),
    // or from the trees as they are with the cells already queued (QUEUED).
    enum class Start { FRESH, REUSE, LISTED, QUEUED };
    // maxflow() of a grid whose cells with capacity are all at the
    // increasing `places` and whose other cells are free: the same solve,
    // without the scan of every cell (a move network of the labelling).
    flowtype maxflow_over(const index* places, std::size_t count);
    // A solve from `start`, compiled per slot count: the two-tree algorithm
    // over the cells (GridTrees, grid_graph.cpp).
    flowtype solve_by_slots(Start start, const index* places = nullptr, std::size_t count = 0);
    template <int K> flowtype solve(Start start, const index* places, std::size_t count);
    // A fresh solve in slabs on threads (grid_graph_slabs.cpp).
    flowtype solve_in_slabs();
    // Queues cell i of the range when it is in a tree and not queued yet:
    // an arc given back beside it may let its tree grow.
    void queue_tree_cell(index i);
    template <typename, typename, typename, int> friend class detail::GridTrees;
};

/// The segment of every cell after maxflow, in row-major order; a cell in
/// neither search tree reports `default_segment`.
template <typename captype, typename tcaptype, typename flowtype>
std::vector<typename GridGraph<captype, tcaptype, flowtype>::termtype>
grid_segments(const GridGraph<captype, tcaptype, flowtype>& graph,
              typename GridGraph<captype, tcaptype, flowtype>::termtype default_segment =
                  GridGraph<captype, tcaptype, flowtype>::SOURCE)
{
    return graph.segments(default_segment);
}

}  // namespace maxflow

#ifdef MAXFLOW_GLOBAL_NAMES
// The global names of earlier releases, deprecated (see README.md, "Names").
template <typename captype, typename tcaptype, typename flowtype>
using GridGraph [[deprecated("use maxflow::GridGraph")]] = maxflow::GridGraph<captype, tcaptype, flowtype>;
using maxflow::grid_segments;
#endif

#endif
