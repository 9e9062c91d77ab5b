// Grid networks in one call: a 2-D or 3-D grid of cells, each with a
// capacity from the source and one to the sink, and arc pairs between each
// cell and its neighbours at a set of offsets, built into a Graph from
// arrays.
//
// A GridDescription names the arrays; it is plain data, independent of
// Graph, and owns none of them. build_grid writes the network straight into
// the Graph's node and arc arrays, allocated once at their exact size: the
// result equals, record for record, the network of this loop of calls:
//
//     graph.add_node(cells);
//     for each cell p:  graph.add_tweights(p, source_caps[p], sink_caps[p]);
//     for each cell p, for each neighbour offset o in the given order,
//         when p + o lies inside the grid:
//             graph.add_edge(p, p + o, weight_o[p], reverse_weight_o[p]);
//
// Cells are numbered in row-major order, the last axis fastest: in a grid of
// shape {depth, height, width} the cell (z, y, x) is node
// (z * height + y) * width + x. An offset lists one displacement per axis in
// the same order, so {0, 1} is the right-hand neighbour in 2-D and {1, 0}
// the one below.
//
// Errors: validate() returns the first problem of a description as a
// sentence, or an empty string. build_grid stops the process on an invalid
// description, printing that sentence with the file, line and function, as
// the library's precondition checks do; bindings that must not stop call
// validate() first and report the problem their own way. Running out of
// memory goes to the Graph's error handler, as everywhere in the library.
//
// A description is refused when:
// - the shape does not have 2 or 3 extents, an extent is 0 or negative, or
//   the cell count does not fit in an int;
// - an array's size differs from the cell count, or a field has a size but
//   no data;
// - an offset has the wrong number of entries, is all zeros, repeats an
//   earlier offset, or is the negation of an earlier one (a neighbour pair
//   is given once, its other direction through the reverse weight; both
//   directions as separate offsets would double every pair, which is almost
//   always a caller's mistake);
// - the number of arc pairs does not fit in the Graph's arc array (2 arcs per
//   pair, at most INT_MAX - 1 arcs);
// - a capacity or weight is negative, NaN or infinite;
// - a pair's weight and reverse weight sum beyond captype (or to infinity):
//   the solvers move residual between the two arcs of a pair, and add_edge
//   refuses such a pair too.
// build_grid also stops when the flow the terminal capacities settle at once
// (the sum over cells of min(source, sink)) exceeds flowtype or, for a
// floating flowtype, rounds to infinity: where add_tweights would stop.
#ifndef MAXFLOW_GRID_H
#define MAXFLOW_GRID_H

#include <algorithm>
#include <climits>
#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "graph.h"
#include "grid_field.h"
#include "grid_walk.h"
#include "grid_geometry.h"
#include "value_rules.h"

namespace maxflow {

/// The arc pairs from every cell p to its neighbour p + offset.
template <typename captype> struct GridNeighbour {
    std::vector<int> offset;          // one displacement per axis
    GridField<captype> weight;        // capacity of the arc p -> p + offset, stored at p
    std::optional<GridField<captype>> reverse_weight;  // capacity of p + offset -> p, stored
                                                       // at p; absent: the same as `weight`
};

/// A grid network as arrays: shape, terminal capacities, neighbour pairs.
template <typename captype, typename tcaptype> struct GridDescription {
    std::vector<int> shape;           // {height, width} or {depth, height, width}
    GridField<tcaptype> source_caps;  // capacity of the link source -> cell
    GridField<tcaptype> sink_caps;    // capacity of the link cell -> sink
    std::vector<GridNeighbour<captype>> neighbours;

    /// The first problem of the description as a sentence; empty when it is valid.
    std::string validate() const;
    /// validate() for a storage that holds at most `max_pairs` neighbour
    /// pairs: a Graph's arc array holds detail::max_edges, a grid solver
    /// that stores no arcs has its own limits.
    std::string validate_for(long long max_pairs) const;
    /// The number of cells (nodes); meaningful only when validate() is empty.
    int cell_count() const;
    /// The number of neighbour pairs inside the grid (edges); meaningful only
    /// when validate() is empty.
    long long edge_count() const;
};

/// The offsets of a standard neighbourhood, one per neighbour pair: for
/// rank 2, connectivity 4 ({0,1}, {1,0}) or 8 (and the diagonals {1,1},
/// {1,-1}); for rank 3, 6 (the three axes), 18 (and the six face diagonals)
/// or 26 (and the four body diagonals). Empty for any other combination.
std::vector<std::vector<int>> grid_offsets(int rank, int connectivity);

/// Builds the grid of `grid` into `graph`, which must be empty (new, or after
/// reset()): node ids are the cell numbers, arcs come in the order of the
/// loop above, the settled flow goes into the graph's flow. The arrays are
/// reallocated at the exact size unless they already have room; on Linux,
/// fresh arrays of 2 MB or more are asked for 2 MB pages, which makes their
/// first touch several times cheaper. Stops the process when `grid` is
/// invalid (see above).
template <typename captype, typename tcaptype, typename flowtype>
void build_grid(Graph<captype, tcaptype, flowtype>& graph, const GridDescription<captype, tcaptype>& grid);

/// The segment of every node after maxflow, in id order (for a grid, in cell
/// order); a node in neither search tree reports `default_segment`.
template <typename captype, typename tcaptype, typename flowtype>
std::vector<typename Graph<captype, tcaptype, flowtype>::termtype>
grid_segments(const Graph<captype, tcaptype, flowtype>& graph,
              typename Graph<captype, tcaptype, flowtype>::termtype default_segment =
                  Graph<captype, tcaptype, flowtype>::SOURCE)
{
    std::vector<typename Graph<captype, tcaptype, flowtype>::termtype> segments(
        static_cast<std::size_t>(graph.get_node_num()));
    for (int i = 0; i < graph.get_node_num(); i++)
        segments[static_cast<std::size_t>(i)] = graph.what_segment(i, default_segment);
    return segments;
}

// ---------------------------------------------------------------------------
// Validation lives here, with the description, so that it exists for every
// pair of types a client names, not only for the library's instantiations.

namespace detail {

// The builder's arc array holds 2 arcs per pair and at most INT_MAX - 1 arcs.
const long long max_edges = (INT_MAX - 1) / 2;

std::string offset_text(const std::vector<int>& offset);

// A field's value at cell p: data[p * step], with step 0 for a constant.
template <typename T> struct FieldReader {
    const T* base;
    std::size_t step;

    explicit FieldReader(const GridField<T>& field) : base(field.data ? field.data : &field.value), step(field.data ? 1 : 0)
    {
    }
    T at(std::size_t p) const { return base[p * step]; }
};

// The field's size problem, then its first unusable value; empty when neither.
template <typename T> std::string field_problem(const std::string& name, const GridField<T>& field, long long cells)
{
    if (!field.data && field.size)
        return name + " has a size of " + std::to_string(field.size) + " but no data";
    if (field.data && static_cast<long long>(field.size) != cells)
        return name + " has " + std::to_string(field.size) + " values for a grid of " + std::to_string(cells) +
               " cells";
    if (!field.data)
        return values::is_capacity(field.value)
                   ? std::string()
                   : name + " is negative or not finite (" + std::to_string(field.value) + ")";
    for (std::size_t i = 0; i < field.size; i++)
        if (!values::is_capacity(field.data[i]))
            return name + " at cell " + std::to_string(i) + " is negative or not finite (" +
                   std::to_string(field.data[i]) + ")";
    return std::string();
}

// The first pair whose weight and reverse weight sum beyond captype; empty
// when there is none. Constant weights make one sum, checked at the first pair.
template <typename captype, typename tcaptype>
std::string pair_sum_problem(const GridDescription<captype, tcaptype>& grid)
{
    const GridFrame f = grid_frame(grid.shape);
    const long long depth = f.depth, height = f.height, width = f.width;
    for (std::size_t k = 0; k < grid.neighbours.size(); k++) {
        const GridNeighbour<captype>& n = grid.neighbours[k];
        const FieldReader<captype> weight(n.weight), reverse(n.reverse_weight ? *n.reverse_weight : n.weight);
        const GridStep s = grid_step(n.offset);
        const long long dz = s.dz, dy = s.dy, dx = s.dx;
        // The cells whose neighbour lies inside: [z0, z_end) x [y0, y_end) x [x0, x_end).
        const long long z0 = std::max(0LL, -dz), y0 = std::max(0LL, -dy), x0 = std::max(0LL, -dx);
        long long z_end = std::min(depth, depth - dz), y_end = std::min(height, height - dy);
        long long x_end = std::min(width, width - dx);
        if (!weight.step && !reverse.step) {
            z_end = std::min(z_end, z0 + 1);
            y_end = std::min(y_end, y0 + 1);
            x_end = std::min(x_end, x0 + 1);
        }
        if (x_end <= x0) continue;  // and the size_t bounds below stay in order
        for (long long z = z0; z < z_end; z++)
            for (long long y = y0; y < y_end; y++) {
                const std::size_t row = static_cast<std::size_t>((z * height + y) * width);
                for (std::size_t p = row + static_cast<std::size_t>(x0); p < row + static_cast<std::size_t>(x_end); p++)
                    if (!values::can_add(weight.at(p), reverse.at(p)))
                        return "the weight and the reverse weight of neighbour " + std::to_string(k) + " at cell " +
                               std::to_string(p) + " sum beyond the capacity type";
            }
    }
    return std::string();
}

}  // namespace detail

/// The first problem of offset k of a list of neighbour offsets for a grid
/// of `rank` axes, where `offset_at(j)` gives offset j: a wrong number of
/// entries, all zeros, or the repeat or the negation of an earlier offset
/// (each neighbour pair is given once, its other direction through the
/// reverse weight; both directions as offsets would double every pair).
/// Empty when there is none.
template <typename OffsetAt> std::string grid_offset_problem(std::size_t k, std::size_t rank, OffsetAt offset_at)
{
    const std::vector<int>& offset = offset_at(k);
    const std::string name = "neighbour " + std::to_string(k) + " (offset " + detail::offset_text(offset) + ")";
    if (offset.size() != rank)
        return name + " has " + std::to_string(offset.size()) + " entries for a grid of " + std::to_string(rank) +
               " axes";
    bool zero = true;
    for (int d : offset) zero = zero && d == 0;
    if (zero) return name + " is zero";
    for (std::size_t j = 0; j < k; j++) {
        const std::vector<int>& earlier = offset_at(j);
        bool same = true, opposite = true;
        for (std::size_t a = 0; a < offset.size(); a++) {
            same = same && offset[a] == earlier[a];
            opposite = opposite && static_cast<long long>(offset[a]) == -static_cast<long long>(earlier[a]);
        }
        if (same) return name + " repeats neighbour " + std::to_string(j);
        if (opposite)
            return name + " is the negation of neighbour " + std::to_string(j) +
                   ": give each pair once, the other direction as its reverse weight";
    }
    return std::string();
}

template <typename captype, typename tcaptype>
std::string GridDescription<captype, tcaptype>::validate() const
{
    return validate_for(detail::max_edges);
}

template <typename captype, typename tcaptype>
std::string GridDescription<captype, tcaptype>::validate_for(long long max_pairs) const
{
    using namespace detail;
    const std::string shape_problem = grid_shape_problem(shape);
    if (!shape_problem.empty()) return shape_problem;
    const long long cells = cell_count();

    long long edges = 0;
    for (std::size_t k = 0; k < neighbours.size(); k++) {
        const std::string problem = grid_offset_problem(
            k, shape.size(), [this](std::size_t j) -> const std::vector<int>& { return neighbours[j].offset; });
        if (!problem.empty()) return problem;
        edges += grid_pair_count(shape, neighbours[k].offset);
        if (edges > max_pairs)
            return "the grid has more than " + std::to_string(max_pairs) + " neighbour pairs, more than a Graph holds";
    }

    std::string problem = field_problem("source_caps", source_caps, cells);
    if (problem.empty()) problem = field_problem("sink_caps", sink_caps, cells);
    for (std::size_t k = 0; k < neighbours.size() && problem.empty(); k++) {
        const std::string name = "the weight of neighbour " + std::to_string(k);
        problem = field_problem(name, neighbours[k].weight, cells);
        if (problem.empty() && neighbours[k].reverse_weight)
            problem = field_problem("the reverse " + name.substr(4), *neighbours[k].reverse_weight, cells);
    }
    if (problem.empty()) problem = pair_sum_problem(*this);
    return problem;
}

template <typename captype, typename tcaptype> int GridDescription<captype, tcaptype>::cell_count() const
{
    return static_cast<int>(grid_cell_count(shape));
}

template <typename captype, typename tcaptype> long long GridDescription<captype, tcaptype>::edge_count() const
{
    long long edges = 0;
    for (const GridNeighbour<captype>& n : neighbours) edges += grid_pair_count(shape, n.offset);
    return edges;
}

}  // namespace maxflow

#ifdef MAXFLOW_GLOBAL_NAMES
// The global names of earlier releases, deprecated (see README.md, "Names").
template <typename captype>
using GridNeighbour [[deprecated("use maxflow::GridNeighbour")]] = maxflow::GridNeighbour<captype>;
template <typename captype, typename tcaptype>
using GridDescription [[deprecated("use maxflow::GridDescription")]] = maxflow::GridDescription<captype, tcaptype>;
using maxflow::build_grid;
using maxflow::grid_offset_problem;
using maxflow::grid_offsets;
using maxflow::grid_segments;
#endif

#endif
