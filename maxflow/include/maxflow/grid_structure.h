// Structure arrays: a neighbourhood drawn as an array of the grid's rank,
// of odd extents, whose centre stands for the cell itself. The entry at
// displacement c from the centre weighs the arc p -> p + c; the entries at
// c and -c together make one arc pair, given once by the offset c that
// comes after the centre in row-major order (its first non-zero entry is
// positive, as in grid_offsets' lists). So a 3 x 3 array of ones is the
// 8-neighbourhood, and a cross of ones the 4-neighbourhood.
#ifndef MAXFLOW_GRID_STRUCTURE_H
#define MAXFLOW_GRID_STRUCTURE_H

#include <cstddef>
#include <string>
#include <vector>

#include "value_rules.h"

namespace maxflow {

/// One arc pair a structure array names.
template <typename T> struct StructureOffset {
    std::vector<int> offset;  // the displacement c, one entry per axis
    T forward;                // the entry at c: the factor of the arc p -> p + c
    T backward;               // the entry at -c: the factor of the arc p + c -> p

    /// The capacities of the pair at cell p from the weights at p (`there`)
    /// and at p + c (`back`): there * forward one way, back * backward the
    /// other, and with `symmetric` each arc also the other's, so that the
    /// two entries weigh both directions alike. False when a product or a
    /// sum leaves T, and then the outputs mean nothing.
    bool capacities(T there, T back, bool symmetric, T& forward_capacity, T& reverse_capacity) const
    {
        T a, b;
        if (!values::multiply_within(there, forward, a) || !values::multiply_within(back, backward, b))
            return false;
        forward_capacity = a;
        reverse_capacity = b;
        if (!symmetric) return true;
        if (!values::can_add(forward_capacity, b) || !values::can_add(reverse_capacity, a)) return false;
        forward_capacity += b;
        reverse_capacity += a;
        return true;
    }
};

/// Why an array of `extents` cannot be a structure for a grid of `rank`
/// axes, as a sentence: another number of axes, or an extent that is not
/// odd and positive (the centre must be a cell). Empty when it can.
template <typename Extent> std::string structure_shape_problem(const std::vector<Extent>& extents, std::size_t rank)
{
    if (extents.size() != rank)
        return "a structure has one axis per axis of the grid: this one has " + std::to_string(extents.size()) +
               " for a grid of " + std::to_string(rank);
    for (std::size_t a = 0; a < extents.size(); a++)
        if (extents[a] <= 0 || extents[a] % 2 == 0)
            return "extent " + std::to_string(extents[a]) + " of axis " + std::to_string(a) +
                   " of the structure is not odd: its centre must be the cell itself";
    return std::string();
}

/// Why a structure of `extents` (sound by structure_shape_problem) and its
/// row-major `entries` cannot weigh arcs: the first entry that is negative,
/// NaN or infinite. Empty when none is.
template <typename T, typename Extent>
std::string structure_entries_problem(const std::vector<Extent>& extents, const T* entries)
{
    std::size_t size = 1;
    for (Extent e : extents) size *= static_cast<std::size_t>(e);
    for (std::size_t k = 0; k < size; k++)
        if (!values::is_capacity(entries[k]))
            return "entry " + std::to_string(k) + " of the structure is negative or not finite (" +
                   std::to_string(entries[k]) + ")";
    return std::string();
}

/// The arc pairs of a structure of `extents` and row-major `entries`: per
/// displacement c after the centre, in row-major order, whose entry or
/// whose opposite's entry is not zero. A structure of nothing but its
/// centre names none.
template <typename T, typename Extent>
std::vector<StructureOffset<T>> structure_offsets(const std::vector<Extent>& extents, const T* entries)
{
    std::size_t size = 1;
    for (Extent e : extents) size *= static_cast<std::size_t>(e);
    std::vector<StructureOffset<T>> pairs;
    // Entry j and entry size - 1 - j lie at opposite displacements.
    for (std::size_t j = size / 2 + 1; j < size; j++) {
        const T a = entries[j], b = entries[size - 1 - j];
        if (a == 0 && b == 0) continue;
        std::vector<int> c(extents.size());
        for (std::size_t axis = extents.size(), rest = j; axis-- > 0; rest /= static_cast<std::size_t>(extents[axis]))
            c[axis] = static_cast<int>(rest % static_cast<std::size_t>(extents[axis])) -
                      static_cast<int>(extents[axis] / 2);
        pairs.push_back({std::move(c), a, b});
    }
    return pairs;
}

}  // namespace maxflow

#endif
