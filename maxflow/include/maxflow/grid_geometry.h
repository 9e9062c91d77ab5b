// The geometry every grid part shares. A grid has 2 or 3 axes and numbers
// its cells row-major, the last axis fastest; the builder, the solvers and
// the labelling engine all walk it as three axes, a 2-D grid being one plane
// (depth 1), and a neighbour offset as a step along those three. The region
// solver cuts a grid along its first axis instead, and sees a 2-D grid as
// layers of single rows. A shape is refused in one wording everywhere, so
// that a caller reads the same sentence from every part that takes one.
#ifndef MAXFLOW_GRID_GEOMETRY_H
#define MAXFLOW_GRID_GEOMETRY_H

#include <climits>
#include <cstddef>
#include <string>
#include <vector>

namespace maxflow {

/// A grid's extents along three axes; cell (z, y, x) is (z * height + y) * width + x.
struct GridFrame {
    long long depth, height, width;
};

/// A neighbour offset as a step along the three axes of a GridFrame.
struct GridStep {
    long long dz, dy, dx;
};

/// The frame of a shape of 2 or 3 axes: a 2-D grid is one plane.
inline GridFrame grid_frame(const std::vector<int>& shape)
{
    if (shape.size() == 2) return {1, shape[0], shape[1]};
    return {shape[0], shape[1], shape[2]};
}

/// The step of an offset of 2 or 3 entries in grid_frame's axes.
inline GridStep grid_step(const std::vector<int>& offset)
{
    if (offset.size() == 2) return {0, offset[0], offset[1]};
    return {offset[0], offset[1], offset[2]};
}

/// The frame of a shape of 2 or 3 axes as layers along its first axis, the
/// axis a grid is cut in slabs along: a 2-D grid's layers are single rows.
inline GridFrame layered_frame(const std::vector<int>& shape)
{
    if (shape.size() == 2) return {shape[0], 1, shape[1]};
    return {shape[0], shape[1], shape[2]};
}

/// The step of an offset of 2 or 3 entries in layered_frame's axes.
inline GridStep layered_step(const std::vector<int>& offset)
{
    if (offset.size() == 2) return {offset[0], 0, offset[1]};
    return {offset[0], offset[1], offset[2]};
}

/// The cell number difference from a cell to its neighbour at step `s` in frame `f`.
inline long long linear_step(const GridFrame& f, const GridStep& s)
{
    return (s.dz * f.height + s.dy) * f.width + s.dx;
}

/// The number of cells of a grid of `shape`, whose extents are valid.
template <typename Extent> long long grid_cell_count(const std::vector<Extent>& shape)
{
    long long cells = 1;
    for (Extent extent : shape) cells *= static_cast<long long>(extent);
    return cells;
}

/// The connectivity of a grid's default neighbourhood, its pairs along the
/// axes alone: 4 in 2-D, 6 in 3-D (see grid_offsets).
inline int axis_connectivity(std::size_t rank)
{
    return static_cast<int>(2 * rank);
}

/// The first problem of a grid's extents, along any number of axes: an
/// extent that is not positive, or more cells than an int counts (cells are
/// node ids). Empty when there is none.
template <typename Extent> std::string grid_extents_problem(const std::vector<Extent>& shape)
{
    long long cells = 1;
    for (std::size_t a = 0; a < shape.size(); a++) {
        const long long extent = static_cast<long long>(shape[a]);
        if (extent <= 0) return "extent " + std::to_string(extent) + " of axis " + std::to_string(a) + " is not positive";
        if (extent > INT_MAX / cells) return "the grid has more cells than an int can count";
        cells *= extent;
    }
    return std::string();
}

/// The first problem of a grid's shape: a number of axes other than 2 or
/// 3, then grid_extents_problem's. Empty when there is none.
template <typename Extent> std::string grid_shape_problem(const std::vector<Extent>& shape)
{
    if (shape.size() != 2 && shape.size() != 3)
        return "a grid has 2 or 3 axes, this shape has " + std::to_string(shape.size());
    return grid_extents_problem(shape);
}

namespace detail {

/// Whether coordinate v lies inside an axis of `extent` cells.
inline bool inside(long long v, long long extent)
{
    return v >= 0 && v < extent;
}

}  // namespace detail

}  // namespace maxflow

#endif
