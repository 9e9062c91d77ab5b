// The networks a move is cut on. A move's network has a node per cell it
// may relabel, terminal links for the cells' cost differences, and arcs
// between neighbouring cells of the move; the moves write them through one
// interface, whichever storage holds them:
// - ListMoveNetwork, a Graph of the move's cells numbered in order, for any
//   neighbourhood, and with extra nodes for label costs;
// - GridMoveNetwork, a GridGraph of the grid (or of a stripe of it) kept
//   across moves: a move writes its cells' residuals in place and clears
//   them after the cut, so no arc records are built, and the grid solver
//   finds neighbours by index steps. Its capacities may be of a narrower
//   type than the energy's where every capacity a move can form fits it
//   (narrow_capacities_fit): half the bytes a cell, the flow still summed
//   in the energy's type.
#ifndef MAXFLOW_SRC_LABELLING_NETWORKS_H
#define MAXFLOW_SRC_LABELLING_NETWORKS_H

#include <algorithm>
#include <cstdint>
#include <new>
#include <type_traits>
#include <vector>

#include "graph.h"
#include "grid_graph.h"
#include "labelling_model.h"

namespace maxflow::labelling::detail {

// A move network's fatal errors are failed allocations (the engine never
// asks for tree reuse, whose misuse is the other kind). Left to the library
// they would end the process with status 1, from a worker thread too;
// thrown, they leave the entry point as std::bad_alloc, which a program can
// report and a binding turn into its own error.
[[noreturn]] inline void throw_out_of_memory(const char*) { throw std::bad_alloc(); }

// The cells [begin, end) a move may relabel; the others keep their labels.
struct Region {
    int begin, end;
};

// In the calls below, node i is the move's i-th cell, the cells given to
// start() in increasing order. The cut puts a node on the source side for the cell's
// first choice, on the sink side for the other.
template <typename value> class ListMoveNetwork {
public:
    typedef typename Model<value>::Link Link;
    static constexpr bool takes_extra_nodes = true;

    ListMoveNetwork(const Model<value>&, int expected_cells)
        : graph(expected_cells, 2 * expected_cells, throw_out_of_memory)
    {
    }

    /// A move over `cells` of the region, a node each.
    void start(Region, const std::vector<int>& cells)
    {
        graph.reset();
        graph.add_node(static_cast<int>(cells.size()));
    }
    /// Node i's terminal links for a cost difference d = sink side - source side.
    void set_terminal(int i, value d) { graph.add_tweights(i, d > 0 ? d : 0, d < 0 ? -d : 0); }
    /// The arc from node i to node j, its neighbour along `link`, and the arc back.
    void add_arc(int i, int j, const Link&, value cap, value reverse) { graph.add_edge(i, j, cap, reverse); }
    /// A node besides the cells' with its terminal links; returns its id.
    int add_extra_node(value source_cap, value sink_cap)
    {
        const int y = graph.add_node();
        graph.add_tweights(y, source_cap, sink_cap);
        return y;
    }
    /// An arc from any node to any other.
    void add_plain_arc(int from, int to, value cap) { graph.add_edge(from, to, cap, 0); }
    void solve() { graph.maxflow(); }
    bool on_sink_side(int i) const { return graph.what_segment(i) == Graph<value, value, value>::SINK; }
    void finish() {}

private:
    Graph<value, value, value> graph;
};

/// Whether every capacity of every move of `problem` (a grid) fits in an
/// int, with room for a residual pair's sum: its data costs are 16-bit, and
/// a cell's terminal difference (a data cost difference and, per pair of
/// the cell, at most twice the pair's weight x the largest V) and an arc (at
/// most that twice) stay within 2^30.
template <typename value> bool narrow_capacities_fit(const Problem<value>& problem)
{
    if constexpr (!std::is_integral_v<value>) {
        return false;
    } else {
        if (!problem.data.dense16 && !problem.data.listed_labels) return false;
        value heaviest = 0;
        for (const Neighbour<value>& n : problem.neighbours) {
            const GridField<value>& w = n.weight;
            heaviest = std::max(heaviest, w.data ? *std::max_element(w.data, w.data + w.size) : w.value);
        }
        // Each offset gives a cell up to two pairs.
        const long double per_cell = 2.0L * static_cast<long double>(problem.neighbours.size()) * 2.0L *
                                     static_cast<long double>(heaviest) * static_cast<long double>(largest_V(problem));
        return 65535.0L + per_cell <= static_cast<long double>(1 << 30);
    }
}

template <typename value, typename capacity> class GridMoveNetwork {
public:
    typedef typename Model<value>::Link Link;
    typedef GridGraph<capacity, capacity, value> Grid;
    static constexpr bool takes_extra_nodes = false;

    /// The grid of `slabs` slabs of the problem's grid, every capacity zero.
    static typename Grid::Description empty_grid(const Problem<value>& problem, int slabs)
    {
        typename Grid::Description grid;
        grid.shape = problem.shape;
        grid.shape[0] = slabs;
        for (const Neighbour<value>& n : problem.neighbours)
            grid.neighbours.push_back({n.offset, GridField<capacity>::constant(0), std::nullopt});
        return grid;
    }
    /// Whether the moves of `problem` can run on grid networks: a grid
    /// without label costs that the grid solver takes.
    static bool fits(const Problem<value>& problem)
    {
        return !problem.shape.empty() && problem.label_costs.empty() &&
               Grid::problem(empty_grid(problem, problem.shape[0])).empty();
    }

    /// A network for regions of up to `expected_cells` whole slabs.
    GridMoveNetwork(const Model<value>& model, int expected_cells)
        : grid(empty_grid(model.described(), expected_cells / model.slab_cells()), throw_out_of_memory),
          place(static_cast<std::size_t>(expected_cells))
    {
        for (int p = 0; p < expected_cells; p++) place[static_cast<std::size_t>(p)] = grid.inner(p);
    }

    void start(Region region, const std::vector<int>& cells)
    {
        places.resize(cells.size());
        for (std::size_t i = 0; i < cells.size(); i++)
            places[i] = place[static_cast<std::size_t>(cells[i] - region.begin)];
    }
    void set_terminal(int i, value d) { grid.cell(places[static_cast<std::size_t>(i)]).tr_cap = static_cast<capacity>(d); }
    void add_arc(int i, int, const Link& link, value cap, value reverse)
    {
        const typename Grid::index at = places[static_cast<std::size_t>(i)];
        const int slot = grid.slot_of_direction[static_cast<std::size_t>(link.direction)];
        grid.rcaps(at)[slot] = static_cast<capacity>(cap);
        if (reverse != 0)
            grid.rcaps(static_cast<typename Grid::index>(at + grid.step[static_cast<std::size_t>(slot)]))[slot ^ 1] =
                static_cast<capacity>(reverse);
    }
    void solve()
    {
        grid.total_flow = 0;  // each move's flow on its own: their sum could leave the type
        grid.maxflow_over(places.data(), places.size());
    }
    bool on_sink_side(int i) const
    {
        const typename Grid::Cell& c = grid.cell(places[static_cast<std::size_t>(i)]);
        return c.parent != Grid::FREE && (c.flags & Grid::IS_SINK);
    }
    /// Clears the move's cells, so that the next move starts from a grid
    /// with no capacity and every cell free: arcs with capacity join two
    /// cells of the move, and only they join the trees.
    void finish()
    {
        for (const typename Grid::index i : places) {
            typename Grid::Cell& c = grid.cell(i);
            c.tr_cap = 0;
            c.parent = Grid::FREE;
            c.flags = 0;
            std::fill_n(grid.rcaps(i), grid.slots, capacity(0));
        }
    }

private:
    Grid grid;
    std::vector<typename Grid::index> place;   // per cell of the region, its place in the grid's storage
    std::vector<typename Grid::index> places;  // the places of the move's cells, in order
};

}  // namespace maxflow::labelling::detail

#endif
