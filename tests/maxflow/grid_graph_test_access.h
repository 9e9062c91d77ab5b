// The white-box tests' one way into a grid solver: its cells, their
// residuals and its queue of active cells, which clients cannot reach. It
// goes through the library's one door to a grid's state (GridGraphAccess,
// grid_solver.h), so that the installed header names no test.
//
// Cells are named as clients name them (row-major in the grid's shape),
// except border_cell, the first record of the widened grid: a corner of the
// border whenever the grid has one.
#ifndef TESTS_MAXFLOW_GRID_GRAPH_TEST_ACCESS_H
#define TESTS_MAXFLOW_GRID_GRAPH_TEST_ACCESS_H

#include "grid_solver.h"

namespace maxflow::detail {

struct GridGraphTestAccess {
    /// The record of cell p, and the residual of its arc in `direction`
    /// (also where the grid has no neighbour there).
    template <class G> static auto& cell(G& g, int p) { return state(g).cell(state(g).inner(p)); }
    template <class G> static auto& rcap(G& g, int p, int direction)
    {
        return state(g).rcaps(state(g).inner(p))[state(g).slot_of_direction[static_cast<std::size_t>(direction)]];
    }
    /// The first record of the widened grid and its residual in slot s.
    template <class G> static auto& border_cell(G& g) { return state(g).cell(0); }
    template <class G> static auto& border_rcap(G& g, int s) { return state(g).rcaps(0)[s]; }
    /// Appends cell p to the queue of active cells, leaving its flags alone.
    template <class G> static void enqueue(G& g, int p) { state(g).active.push_back(state(g).inner(p)); }

    // Reserved parents and flags.
    template <class G> static int free_parent() { return State<G>::FREE; }
    template <class G> static int terminal_parent() { return State<G>::TERMINAL; }
    template <class G> static int is_sink() { return State<G>::IS_SINK; }
    template <class G> static int is_active() { return State<G>::IS_ACTIVE; }
    template <class G> static int is_marked() { return State<G>::IS_MARKED; }

    // ---- Cell fields ---------------------------------------------------------
    template <class C> static auto& tr_cap(C& c) { return c.tr_cap; }
    template <class C> static auto& TS(C& c) { return c.TS; }
    template <class C> static auto& DIST(C& c) { return c.DIST; }
    template <class C> static auto& parent(C& c) { return c.parent; }
    template <class C> static auto& flags(C& c) { return c.flags; }

private:
    template <class G>
    using State = maxflow::detail::GridSolver<typename G::capacity_type, typename G::terminal_capacity_type,
                                              typename G::flow_type>;
    template <class G> static auto& state(G& g) { return maxflow::detail::GridGraphAccess::solver(g); }
};

}  // namespace maxflow::detail

using maxflow::detail::GridGraphTestAccess;

#endif
