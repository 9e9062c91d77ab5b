// A grid whose network is built on first need. build_grid writes a whole
// grid into an empty Graph far faster than add_edge calls do, but it needs
// the terminal capacities and every neighbour at once, while an interface
// that mirrors Graph's (add the nodes, then the terminal capacities, then
// the edges) hands them over call by call. A LazyGrid holds what has come
// so far (the shape, and a copy of the terminal capacities, since the
// caller may change its arrays) until the neighbours arrive, or until the
// caller needs the nodes to exist and builds it with none.
#ifndef MAXFLOW_LAZY_GRID_H
#define MAXFLOW_LAZY_GRID_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "check.h"
#include "graph.h"
#include "grid.h"
#include "grid_geometry.h"
#include "value_rules.h"

namespace maxflow {

/// The parts of a grid network gathered before its Graph is built.
template <typename captype, typename tcaptype, typename flowtype> class LazyGrid {
public:
    typedef Graph<captype, tcaptype, flowtype> GraphType;
    typedef GridDescription<captype, tcaptype> Description;

    /// A grid of `shape`, whose extents must be positive, with no terminal
    /// capacities yet; the rest of the shape (2 or 3 axes, a cell count
    /// within an int) is checked when the grid is built.
    explicit LazyGrid(std::vector<int> shape) : shape_(std::move(shape))
    {
        for (int extent : shape_) MAXFLOW_CHECK(extent > 0);
    }

    /// \brief The grid's extents.
    const std::vector<int>& shape() const { return shape_; }
    /// \brief The number of cells: the nodes the grid will have.
    std::size_t cell_count() const
    {
        return static_cast<std::size_t>(grid_cell_count(shape_));
    }
    /// \brief Whether set_terminal_capacities has been called.
    bool has_terminal_capacities() const { return has_terminal_capacities_; }

    /// Keeps copies of the cells' capacities from the source and to the
    /// sink (capacities by the value rules, one per cell or one for all).
    /// False, keeping nothing, when the flow they settle at once (the sum
    /// over cells of min(source, sink), in build_grid's order and by its
    /// rule) would leave flowtype: build_grid would stop the process there.
    bool set_terminal_capacities(const GridField<tcaptype>& source, const GridField<tcaptype>& sink)
    {
        const std::size_t cells = cell_count();
        const detail::FieldReader<tcaptype> s(source), t(sink);
        // A wider flowtype holds the sum for any grid a Graph can hold
        // (at most INT_MAX cells).
        if constexpr (sizeof(flowtype) <= sizeof(tcaptype)) {
            flowtype settled = 0;
            for (std::size_t p = 0; p < cells; p++)
                if (!values::add_within(settled, s.at(p) < t.at(p) ? s.at(p) : t.at(p))) return false;
        }
        source_.resize(cells);
        sink_.resize(cells);
        for (std::size_t p = 0; p < cells; p++) {
            source_[p] = s.at(p);
            sink_[p] = t.at(p);
        }
        has_terminal_capacities_ = true;
        return true;
    }

    /// The grid with `neighbours`, as build_grid takes it: no terminal
    /// capacities unless they were set. Its fields point into this object.
    Description description(std::vector<GridNeighbour<captype>> neighbours) const
    {
        Description grid;
        grid.shape = shape_;
        grid.source_caps = has_terminal_capacities_ ? GridField<tcaptype>::array(source_) : GridField<tcaptype>::constant(0);
        grid.sink_caps = has_terminal_capacities_ ? GridField<tcaptype>::array(sink_) : GridField<tcaptype>::constant(0);
        grid.neighbours = std::move(neighbours);
        return grid;
    }

    /// Builds the grid with `neighbours` into `graph`, which must be empty;
    /// returns the description's problem (GridDescription::validate) and
    /// leaves the graph as it was when there is one, else an empty string.
    std::string build(GraphType& graph, std::vector<GridNeighbour<captype>> neighbours) const
    {
        const Description grid = description(std::move(neighbours));
        std::string problem = grid.validate();
        if (problem.empty()) build_grid(graph, grid);
        return problem;
    }

private:
    std::vector<int> shape_;
    bool has_terminal_capacities_ = false;
    std::vector<tcaptype> source_, sink_;  // per cell, once set
};

}  // namespace maxflow

#endif
