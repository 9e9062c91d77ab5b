// The white-box tests' one way into a grid solver: its cells, their
// residuals and its queue of active cells, which clients cannot reach.
// GridGraph befriends this struct and nothing else; it lives with the tests
// so that the library ships no back door.
//
// Cells are named as clients name them (row-major in the grid's shape),
// except border_cell, the first record of the widened grid: a corner of the
// border whenever the grid has one.
#ifndef TESTS_MAXFLOW_GRID_GRAPH_TEST_ACCESS_H
#define TESTS_MAXFLOW_GRID_GRAPH_TEST_ACCESS_H

#include "maxflow/grid_graph.h"

namespace maxflow::detail {

struct GridGraphTestAccess {
    /// The record of cell p, and the residual of its arc in `direction`
    /// (also where the grid has no neighbour there).
    template <class G> static auto& cell(G& g, int p) { return g.cell(g.inner(p)); }
    template <class G> static auto& rcap(G& g, int p, int direction)
    {
        return g.rcaps(g.inner(p))[g.slot_of_direction[static_cast<std::size_t>(direction)]];
    }
    /// The first record of the widened grid and its residual in slot s.
    template <class G> static auto& border_cell(G& g) { return g.cell(0); }
    template <class G> static auto& border_rcap(G& g, int s) { return g.rcaps(0)[s]; }
    /// Appends cell p to the queue of active cells, leaving its flags alone.
    template <class G> static void enqueue(G& g, int p) { g.active.push_back(g.inner(p)); }

    // Reserved parents and flags.
    template <class G> static int free_parent() { return G::FREE; }
    template <class G> static int terminal_parent() { return G::TERMINAL; }
    template <class G> static int is_sink() { return G::IS_SINK; }
    template <class G> static int is_active() { return G::IS_ACTIVE; }
    template <class G> static int is_marked() { return G::IS_MARKED; }

    // ---- Cell fields ---------------------------------------------------------
    template <class C> static auto& tr_cap(C& c) { return c.tr_cap; }
    template <class C> static auto& TS(C& c) { return c.TS; }
    template <class C> static auto& DIST(C& c) { return c.DIST; }
    template <class C> static auto& parent(C& c) { return c.parent; }
    template <class C> static auto& flags(C& c) { return c.flags; }
};

}  // namespace maxflow::detail

using maxflow::detail::GridGraphTestAccess;

#endif
