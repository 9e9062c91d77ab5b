// GridField<T>: the values of a grid's cells as the library reads them,
// one per cell in row-major order or one for every cell, never copied. The
// grid builder, the grid solver and the labelling engine all take their
// per-cell inputs in this form, so it depends on none of them.
#ifndef MAXFLOW_GRID_FIELD_H
#define MAXFLOW_GRID_FIELD_H

#include <cstddef>
#include <vector>

namespace maxflow {

/// One value per grid cell, or one value for every cell.
template <typename T> struct GridField {
    const T* data = nullptr;  // one value per cell in row-major order; null: `value` at every cell
    std::size_t size = 0;     // the number of values at `data` (0 with no data)
    T value = T();            // the value of every cell when `data` is null

    /// The same value at every cell.
    static GridField constant(T v) { return GridField{nullptr, 0, v}; }
    /// The `n` values at `values`, one per cell; not copied.
    static GridField array(const T* values, std::size_t n) { return GridField{values, n, T()}; }
    /// The values of `values`, one per cell; not copied, so `values` must outlive the field.
    static GridField array(const std::vector<T>& values) { return array(values.data(), values.size()); }
    /// Refused: the field would keep a pointer into a vector that dies at the end of the call.
    static GridField array(std::vector<T>&& values) = delete;
};

}  // namespace maxflow

#ifdef MAXFLOW_GLOBAL_NAMES
// The global name of earlier releases, deprecated (see README.md, "Names").
template <typename T> using GridField [[deprecated("use maxflow::GridField")]] = maxflow::GridField<T>;
#endif

#endif
