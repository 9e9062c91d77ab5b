// The grid solver's state behind GridGraph: the widened grid's cells and
// their residuals, the queues and the solve, with no precondition checks.
// GridGraph checks its callers' arguments and then works on this state; the
// library's own users of a grid (the labelling engine's move networks, region
// discharge) and the white-box tests read and write it directly, through
// GridGraphAccess, so that a step per arc pays neither a check nor the index
// arithmetic of the public accessors.
#ifndef MAXFLOW_SRC_GRID_SOLVER_H
#define MAXFLOW_SRC_GRID_SOLVER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "maxflow/grid_graph.h"

namespace maxflow::detail {

template <typename captype, typename tcaptype, typename flowtype> class GridSolver {
public:
    typedef GridGraph<captype, tcaptype, flowtype> Grid;
    typedef typename Grid::cell_id cell_id;
    typedef typename Grid::Description Description;

    /// The first reason `grid` cannot be built, as a sentence; empty when it can.
    static std::string validate(const Description& grid);
    /// The grid of `grid`, which validate() must accept, its terminal
    /// capacities netted as GridGraph::add_tweights nets them.
    GridSolver(const Description& grid, void (*err_function)(const char*));
    ~GridSolver();
    GridSolver(const GridSolver&) = delete;
    GridSolver& operator=(const GridSolver&) = delete;

    /// GridGraph::maxflow.
    flowtype maxflow(bool reuse_trees, Block<cell_id>* changed_list);
    /// GridGraph::test_consistency.
    void test_consistency(cell_id current_cell) const;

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
    GridSolver(const GridSolver& whole, index first, index last);

    index inner(cell_id p) const;
    cell_id outer(index i) const;
    bool in_grid(index i) const;  // whether i is a cell of the grid, not of its border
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
};

// The one way into a GridGraph's state.
struct GridGraphAccess {
    template <typename c, typename t, typename f> static GridSolver<c, t, f>& solver(GridGraph<c, t, f>& grid)
    {
        return *grid.solver;
    }
    template <typename c, typename t, typename f>
    static const GridSolver<c, t, f>& solver(const GridGraph<c, t, f>& grid)
    {
        return *grid.solver;
    }
};

}  // namespace maxflow::detail

#endif
