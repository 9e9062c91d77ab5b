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
// Errors: validate() returns the first reason a description cannot be built,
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
#include <memory>
#include <string>
#include <vector>

#include "block.h"
#include "check.h"
#include "grid.h"

namespace maxflow::detail {
// The cells, the queues and the solve behind a GridGraph (src/grid_solver.h).
template <typename captype, typename tcaptype, typename flowtype> class GridSolver;
// The library's and the white-box tests' one way to that state.
struct GridGraphAccess;
}  // namespace maxflow::detail

namespace maxflow {

template <typename captype, typename tcaptype, typename flowtype> class GridGraph {
public:
    typedef int cell_id;  // a cell's row-major number in the grid's shape
    typedef enum { SOURCE = 0, SINK = 1 } termtype;
    typedef captype capacity_type;
    typedef tcaptype terminal_capacity_type;
    typedef flowtype flow_type;
    typedef GridDescription<captype, tcaptype> Description;

    /// The first reason `grid` cannot be built, as a sentence; empty when it can.
    static std::string validate(const Description& grid);
    [[deprecated("use validate()")]] static std::string problem(const Description& grid) { return validate(grid); }

    /// The grid of `grid`, its terminal capacities netted as add_tweights
    /// nets them (the common part is flow at once). Stops the process when
    /// validate() is not empty.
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
    int threads() const;
    /// The flow found so far, including what the terminal capacities settled at once.
    flowtype get_flow() const;

    /// The number of cells.
    int cell_count() const;
    /// The number of directions: two per neighbour offset of the description.
    int direction_count() const;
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
    friend struct ::maxflow::detail::GridGraphAccess;
    typedef maxflow::detail::GridSolver<captype, tcaptype, flowtype> Solver;
    // The value rules (value_rules.h) through Graph's names, which the
    // checks' reports print as Rules::can_add and the like.
    typedef Graph<captype, tcaptype, flowtype> Rules;

    int checked_slot(cell_id p, int direction) const;

    std::unique_ptr<Solver> solver;  // the cells and the solve; never null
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
