// GridRegion<captype, tcaptype, flowtype>: one slab of a grid network (whole
// layers along the first axis) cut by augmented-path region discharge
// (Shekhovtsov and Hlavac, "A distributed mincut/maxflow algorithm
// combining path augmentation and push-relabel", 2013), so that a grid too
// large for one memory can be cut by several, each holding only its slab.
//
// The model. The arcs of the pairs that cross the cuts before and after the
// slab are the region's boundary arcs; the cell at an arc's other end, in
// the neighbouring slab, is its ghost. The flow is a preflow: a cell may
// hold excess (a positive terminal residual). Every cell has a label, the
// number of boundary arcs a residual path from it needs to reach the sink,
// lowest first: 0 for a cell that reaches the sink inside its own slab, else
// one more than the lowest label of a ghost it reaches through a boundary
// arc, else none. Only the labels of the cells at boundary arcs travel; the
// others are implicit in the residual network.
//
// One round of the method, for one region, with its ghosts' labels given:
// - discharge(): augmenting paths from its excess to the sink, then to the
//   ghosts labelled 0, 1, 2, ... in that order, each batch a solve of the
//   slab's own grid solver with the ghosts of the batch as sinks (continuing
//   from its trees); the flow sent across each boundary arc goes to the
//   neighbour, which takes it as excess at the ghost (receive()).
// - labelling (start_labels(), extend_labels()): the labels above. The
//   cells that reach the sink are the sink tree after a solve toward the
//   sink (continuing from the trees, so cheap); the others are found by
//   searches backwards over residual arcs from the boundary arcs to ghosts
//   labelled 0, 1, ..., one label at a time, so that labels across many
//   slabs settle as in a breadth-first search, each slab taking its
//   neighbours' newest labels between steps.
// Labels so computed never decrease, and a discharge sends flow only
// toward lower labels; the method ends, with a maximum preflow, when no cell
// with excess has a label. The cells that have a label then form the sink
// side of a minimum cut (they reach the sink in the residual network), the
// same set the serial solver's sink tree holds, and the flow into the sink
// summed over the regions is the maximum flow. Regions that share a cut
// must not discharge at once; solve() alternates (even slabs, then odd),
// the slabs trading labels and flows through a RegionExchange, so the same
// method runs over any transport.
//
// Memory: the slab's grid solver (see grid_graph.h), one bit a cell for the
// labelling and the labelling's queue, plus a few words per boundary arc.
// Not thread-safe.
#ifndef MAXFLOW_GRID_REGION_H
#define MAXFLOW_GRID_REGION_H

#include <climits>
#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

#include "grid_graph.h"
#include "region_exchange.h"

namespace maxflow {

template <typename captype, typename tcaptype, typename flowtype> class GridRegion {
public:
    typedef GridGraph<captype, tcaptype, flowtype> Solver;
    typedef GridDescription<captype, tcaptype> Description;
    /// The label of a cell that reaches no sink: its path is cut everywhere.
    static constexpr int NO_LABEL = INT_MAX;

    /// The slab `slab`, a grid of its own (its layers along the first axis;
    /// it must be valid for Solver::problem). `below`: per offset of `slab`,
    /// the weights stored at the cells of the layer before the slab (one
    /// layer's values, used for offsets that step along the first axis), or
    /// empty for the first slab; `above`: whether a layer follows the slab.
    /// A pair that crosses a cut has the same capacity both ways, so the
    /// offsets step 0 or 1 along the first axis and those that step 1 have
    /// no reverse weight; checked, as are the sizes of `below`.
    /// Boundary arcs come in one order on both sides of a cut: by the cell
    /// of the earlier layer, then by offset; those of the cut before first.
    GridRegion(const Description& slab, const std::vector<std::vector<captype>>& below, bool above,
               void (*err_function)(const char*) = nullptr);

    /// The boundary arcs across the cut before the slab: [0, arcs_below()).
    std::size_t arcs_below() const { return below_count; }
    /// The boundary arcs across the cut after the slab, which follow them.
    std::size_t arcs_above() const { return arcs.size() - below_count; }
    /// Threads of the first solve (see GridGraph::set_threads).
    void set_threads(int n) { solver->set_threads(n); }

    /// Cuts the slab by region discharge while every other slab of the grid
    /// runs solve with its own end of the exchange at the same time: the
    /// first discharge of every slab at once, then rounds of labelling (all
    /// slabs, one label at a time) and discharge (the slabs of one parity,
    /// then the other) until no excess has a label. Returns the number of
    /// sweeps, a sweep being the discharges of both parities.
    long long solve(maxflow::RegionExchange<captype>& exchange);

    /// After solve: whether slab cell p has a label (reaches the sink).
    bool sink_side(int p) const { return has_label(solver->inner(p)); }

    /// The flow into the sink from this slab's cells.
    flowtype flow() const { return solver->get_flow() - sent; }
    int cell_count() const { return solver->cell_count(); }

private:
    // Sends the excess toward the sink, then toward the ghosts in the order
    // of `ghost_labels` (per boundary arc, its ghost's label); `flows`
    // receives per boundary arc the flow sent to its ghost.
    void discharge(const std::vector<int>& ghost_labels, std::vector<captype>& flows);
    // Takes per boundary arc the flow its ghost sent into the slab.
    void receive(const std::vector<captype>& flows);

    // Starts the labelling: the cells that reach the sink get 0, every other
    // none. Sends excess toward the sink first, as a discharge does.
    void start_labels();
    // The cells without a label that reach a boundary arc whose ghost is
    // labelled `label - 1` get `label`; whether a boundary arc's cell did.
    bool extend_labels(int label, const std::vector<int>& ghost_labels);

    typedef typename Solver::index index;  // a cell's place in the solver's widened grid
    struct BoundaryArc {
        int cell;         // the slab's cell at the arc
        index place;      // its place in the solver
        std::size_t end;  // its place in `ends`
        captype out;      // residual from the cell to the ghost
        captype in;       // residual from the ghost to the cell
    };
    // A slab cell with boundary arcs, and its state during a discharge.
    struct BoundaryEnd {
        int cell;
        tcaptype before;  // its terminal residual before the ghosts were added as sinks
        tcaptype added;   // the sink capacity the ghosts added
        bool touched;
    };

    // Label 0: in the sink tree of the latest solve; any other: found by a search.
    bool has_label(index i) const
    {
        const typename Solver::Cell& c = solver->cell(i);
        return labelled[i] || (c.parent != Solver::FREE && (c.flags & Solver::IS_SINK));
    }
    void search_from_marked();
    bool label_arcs(int label);
    void mark(index i);

    std::unique_ptr<Solver> solver;
    std::vector<BoundaryArc> arcs;
    std::vector<BoundaryEnd> ends;
    std::size_t below_count;
    std::vector<bool> labelled;             // per place, whether the latest labelling's searches gave it a label
    std::vector<int> arc_labels;            // per boundary arc, the label of its cell in the slab
    std::deque<index> queue;                // the labelling's places still to search from
    bool active_excess;                     // after labelling: whether a cell with excess has a label
    flowtype sent;                          // the flow sent to ghosts, counted by the solver as into the sink
};

}  // namespace maxflow

#ifdef MAXFLOW_GLOBAL_NAMES
// The global names of earlier releases, deprecated (see README.md, "Names").
template <typename captype, typename tcaptype, typename flowtype>
using GridRegion [[deprecated("use maxflow::GridRegion")]] = maxflow::GridRegion<captype, tcaptype, flowtype>;
#endif

#endif
