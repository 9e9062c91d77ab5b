// The labelling engine's view of a validated Problem: the cells, their data
// costs, V, and every cell's neighbours with the pair weights, so that the
// moves and the energy read one structure whether the problem came as a
// grid or as an edge list.
#ifndef MAXFLOW_SRC_LABELLING_MODEL_H
#define MAXFLOW_SRC_LABELLING_MODEL_H

#include <algorithm>
#include <cstddef>
#include <vector>

#include "grid_geometry.h"
#include "labelling.h"

namespace maxflow::labelling::detail {

/// The weight of cell p's entry of a field: its own value, or the constant.
template <typename T> T field_at(const GridField<T>& field, std::size_t p)
{
    return field.data ? field.data[p] : field.value;
}

/// D_p(l) of a problem whose data costs are listed per cell or come from its callback.
template <typename value> value listed_or_called_cost(const Problem<value>& problem, int p, int l)
{
    if (problem.data.listed_labels) {
        const DataCosts<value>& d = problem.data;
        for (std::size_t k = d.listed_start[p], end = d.listed_start[p + 1]; k < end && d.listed_labels[k] <= l; k++)
            if (d.listed_labels[k] == l) return static_cast<value>(d.listed_costs[k]);
        return static_cast<value>(d.otherwise);
    }
    return problem.data.callback(p, l);
}

/// D_p(l) of a problem whose data costs are valid. Small enough to inline:
/// the moves read two costs per cell of every network, and dense costs then
/// take no call.
template <typename value> inline value data_cost(const Problem<value>& problem, int p, int l)
{
    const std::size_t at =
        static_cast<std::size_t>(p) * static_cast<std::size_t>(problem.labels) + static_cast<std::size_t>(l);
    if (problem.data.dense) return problem.data.dense[at];
    if (problem.data.dense16) return static_cast<value>(problem.data.dense16[at]);
    return listed_or_called_cost(problem, p, l);
}

/// The largest V over all label pairs: what a pair can cost per unit weight.
template <typename value> value largest_V(const Problem<value>& p)
{
    const Pairwise<value>& V = p.pairwise;
    switch (V.kind) {
    case PairwiseKind::potts: return p.labels > 1 ? 1 : 0;
    case PairwiseKind::linear:
    case PairwiseKind::quadratic: return p.labels > 1 ? V(0, p.labels - 1, p.labels) : 0;
    case PairwiseKind::table: break;
    }
    return *std::max_element(V.table, V.table + V.table_size);
}

/// Calls pair(k, p, q) for every neighbour pair (p, p + offset k) of a grid
/// of `shape` (2 or 3 valid extents) whose both cells lie inside, cells
/// numbered row-major.
template <typename value, typename Pair>
void for_each_grid_pair(const std::vector<int>& shape, const std::vector<Neighbour<value>>& neighbours, Pair pair)
{
    const GridFrame f = grid_frame(shape);
    const long long depth = f.depth, height = f.height, width = f.width;
    for (std::size_t k = 0; k < neighbours.size(); k++) {
        const GridStep o = grid_step(neighbours[k].offset);
        const long long oz = o.dz, oy = o.dy, ox = o.dx;
        const long long step = linear_step(f, o);
        for (long long z = std::max(0LL, -oz); z < std::min(depth, depth - oz); z++)
            for (long long y = std::max(0LL, -oy); y < std::min(height, height - oy); y++)
                for (long long x = std::max(0LL, -ox); x < std::min(width, width - ox); x++) {
                    const long long p = (z * height + y) * width + x;
                    pair(k, static_cast<int>(p), static_cast<int>(p + step));
                }
    }
}

/// Calls pair(p, q, w, k) for every neighbour pair of a valid problem, k
/// the offset of a grid's pair (q = p + offset k), -1 for an edge list's.
template <typename value, typename Pair> void for_each_pair(const Problem<value>& problem, Pair pair)
{
    if (!problem.shape.empty()) {
        for_each_grid_pair(problem.shape, problem.neighbours, [&](std::size_t k, int p, int q) {
            pair(p, q, field_at(problem.neighbours[k].weight, static_cast<std::size_t>(p)), static_cast<int>(k));
        });
        return;
    }
    for (std::size_t k = 0; k < problem.edge_count; k++)
        pair(problem.edges[2 * k], problem.edges[2 * k + 1], field_at(problem.edge_weights, k), -1);
}

template <typename value> class Model {
public:
    // Up to this many labels V is read from a table, which the moves, reading
    // V three times per pair, found faster than its formula.
    static const int max_table_labels = 1024;

    /// A neighbour of a cell and the weight of their pair. On a grid, the
    /// direction of the arc from the cell to the neighbour as the grid
    /// solver numbers them: 2k for the neighbour at + offset k, 2k + 1 for
    /// the one at - offset k; -1 for an edge list.
    struct Link {
        int cell;
        int direction;
        value weight;
    };

    /// The model of `problem`, whose validate() must be empty; reads its arrays in place.
    explicit Model(const Problem<value>& problem);

    const Problem<value>& described() const { return problem; }
    int cells() const { return cell_total; }
    int labels() const { return problem.labels; }
    value data(int p, int l) const { return data_cost(problem, p, l); }
    /// use(V), V(a, b) a function object of V that the moves' loops inline:
    /// a read of the table when there is one, else the formula.
    template <typename Use> decltype(auto) with_V(Use use) const
    {
        if (V_table.empty())
            return use([this](int a, int b) { return problem.pairwise(a, b, problem.labels); });
        const value* const table = V_table.data();
        const std::size_t stride = static_cast<std::size_t>(problem.labels);
        return use([table, stride](int a, int b) {
            return table[static_cast<std::size_t>(a) * stride + static_cast<std::size_t>(b)];
        });
    }
    /// The neighbours of cell p, each pair of positive weight listed at both its cells.
    const Link* links_begin(int p) const { return links.data() + link_start[static_cast<std::size_t>(p)]; }
    const Link* links_end(int p) const { return links.data() + link_start[static_cast<std::size_t>(p) + 1]; }

    /// Asks the processor for cell p's links ahead of their use: a move's
    /// cells lie scattered over the grid, the links of each on a cache line
    /// of their own, and waiting for each in turn costs more than the work
    /// on them.
    void prefetch_links(int p) const
    {
#if defined(__GNUC__)
        __builtin_prefetch(links_begin(p));
#else
        static_cast<void>(p);
#endif
    }

    bool has_label_costs() const { return !problem.label_costs.empty(); }
    value label_cost(int l) const { return has_label_costs() ? problem.label_costs[static_cast<std::size_t>(l)] : 0; }

    bool has_candidates() const { return problem.candidates.has_value(); }
    /// Label l's candidates in increasing order (has_candidates() only).
    const int* candidates_begin(int l) const { return problem.candidates->cells + problem.candidates->begin[l]; }
    const int* candidates_end(int l) const { return problem.candidates->cells + problem.candidates->begin[l + 1]; }
    /// Whether a move may offer label l to cell p, which is not at l.
    bool offers(int l, int p) const;

    /// Each cell's cheapest label, the first on ties.
    std::vector<int> cheapest_labels() const;
    /// The energy of a labelling of every cell.
    Energy<value> energy(const int* labelling) const;

    /// The grid's extent along its first axis and the cells of one slab
    /// across it; 0 and 0 for an edge list.
    int slab_count() const { return slabs; }
    int slab_cells() const { return cells_per_slab; }
    /// The largest displacement along the first axis of a neighbour pair.
    int reach() const { return first_axis_reach; }

private:
    const Problem<value>& problem;
    int cell_total;
    std::vector<std::size_t> link_start;  // cells + 1 entries: cell p's links are links[link_start[p]...]
    std::vector<Link> links;
    std::vector<value> V_table;  // V of every label pair, for up to max_table_labels labels; else empty
    int slabs = 0, cells_per_slab = 0, first_axis_reach = 0;
};

}  // namespace maxflow::labelling::detail

#endif
