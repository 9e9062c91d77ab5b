// Walks over the neighbour pairs of an N-dimensional grid: every cell p, in
// row-major order (the last axis fastest), and its neighbour q = p + offset
// for each offset that keeps q inside the grid. This is the order in which
// build_grid adds arc pairs, so a caller that adds edges one by one in this
// order gets the builder's network, arc for arc.
//
// The walks take any number of axes: the grid builder and the grid solver
// hold 2 or 3, but a structure array or a binding's array may have more.
#ifndef MAXFLOW_GRID_WALK_H
#define MAXFLOW_GRID_WALK_H

#include <cstddef>
#include <cstdlib>
#include <vector>

namespace maxflow {

/// Calls f(p, q, k) for every cell p of a grid of `shape` (row-major) and
/// every offset k of `offsets` (each with one entry per axis) whose
/// neighbour q = p + offsets[k] lies inside: cell by cell, and for each cell
/// the offsets in order.
template <typename Extent, typename F>
void for_each_grid_pair(const std::vector<Extent>& shape, const std::vector<std::vector<int>>& offsets, F&& f)
{
    const std::size_t rank = shape.size();
    // Per axis its stride and the current cell's coordinate (one vector:
    // two trip GCC 12's -Wfree-nonheap-object when inlined).
    std::vector<long long> stride_and_x(2 * rank, 0);
    long long* const stride = stride_and_x.data();
    long long* const x = stride + rank;
    long long cells = 1;
    for (std::size_t a = rank; a-- > 0;) {
        stride[a] = cells;
        cells *= static_cast<long long>(shape[a]);
    }
    for (long long p = 0; p < cells; p++) {
        for (std::size_t k = 0; k < offsets.size(); k++) {
            long long q = p;
            bool inside = true;
            for (std::size_t a = 0; a < rank && inside; a++) {
                const long long y = x[a] + offsets[k][a];
                inside = y >= 0 && y < static_cast<long long>(shape[a]);
                q += offsets[k][a] * stride[a];
            }
            if (inside) f(static_cast<std::size_t>(p), static_cast<std::size_t>(q), k);
        }
        for (std::size_t a = rank; a-- > 0;) {
            if (++x[a] < static_cast<long long>(shape[a])) break;
            x[a] = 0;
        }
    }
}

/// The number of cells p of a grid of `shape` whose neighbour p + offset
/// lies inside: the pairs the offset adds.
template <typename Extent> long long grid_pair_count(const std::vector<Extent>& shape, const std::vector<int>& offset)
{
    long long pairs = 1;
    for (std::size_t a = 0; a < shape.size(); a++) {
        const long long room = static_cast<long long>(shape[a]) - std::llabs(static_cast<long long>(offset[a]));
        pairs *= room > 0 ? room : 0;
    }
    return pairs;
}

}  // namespace maxflow

#endif
