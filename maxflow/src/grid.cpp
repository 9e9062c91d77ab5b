// The grid builder: writes a grid network straight into a Graph's arrays.
//
// Through add_edge a grid costs a range check, a growth test and a scattered
// update per arc. Here the sizes are known in advance, so the arrays are
// allocated once, the node records are written in one sequential pass and
// the arcs in another, and range checks happen once per row instead of once
// per arc. The records come out exactly as the loop of calls in grid.h
// would leave them: arcs 2k and 2k+1 are sisters, forward arc first, and
// each out-list runs newest arc first.
#include "maxflow/grid.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "grid_support.h"
#include "instances.h"
#include "maxflow/grid_geometry.h"
#include "maxflow/grid_walk.h"
#include "refusal.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace maxflow {

namespace detail {

namespace {
const std::size_t huge_page = std::size_t(1) << 21;
}  // namespace

void* fresh_array(std::size_t bytes)
{
    if (bytes < huge_page) return std::malloc(bytes);
    return std::aligned_alloc(huge_page, (bytes + huge_page - 1) / huge_page * huge_page);
}

void advise_huge_pages(void* p, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(p) + huge_page - 1) / huge_page * huge_page;
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) / huge_page * huge_page;
    if (start < end) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
    static_cast<void>(p);
    static_cast<void>(bytes);
#endif
}

std::string offset_text(const std::vector<int>& offset)
{
    std::string text = "{";
    for (std::size_t a = 0; a < offset.size(); a++) text += (a ? ", " : "") + std::to_string(offset[a]);
    return text + "}";
}

}  // namespace detail

std::vector<std::vector<int>> grid_offsets(int rank, int connectivity)
{
    if (rank == 2 && connectivity == 4) return {{0, 1}, {1, 0}};
    if (rank == 2 && connectivity == 8) return {{0, 1}, {1, 0}, {1, 1}, {1, -1}};
    const std::vector<std::vector<int>> axes = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    const std::vector<std::vector<int>> faces = {{0, 1, 1}, {0, 1, -1}, {1, 0, 1}, {1, 0, -1}, {1, 1, 0}, {1, -1, 0}};
    const std::vector<std::vector<int>> corners = {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}};
    std::vector<std::vector<int>> offsets;
    if (rank == 3 && (connectivity == 6 || connectivity == 18 || connectivity == 26))
        offsets.insert(offsets.end(), axes.begin(), axes.end());
    if (rank == 3 && (connectivity == 18 || connectivity == 26))
        offsets.insert(offsets.end(), faces.begin(), faces.end());
    if (rank == 3 && connectivity == 26) offsets.insert(offsets.end(), corners.begin(), corners.end());
    return offsets;
}

namespace detail {

template <typename captype, typename tcaptype, typename flowtype> class GridBuilder {
    typedef Graph<captype, tcaptype, flowtype> GraphType;
    typedef typename GraphType::node node;
    typedef typename GraphType::arc arc;
    typedef GridDescription<captype, tcaptype> Description;

public:
    static void build(GraphType& g, const Description& grid)
    {
        MAXFLOW_CHECK(g.node_num == 0 && g.arc_last == g.arcs);
        const std::string problem = grid.validate();
        if (!problem.empty()) detail::refuse("grid", problem, __FILE__, __LINE__, __PRETTY_FUNCTION__);

        const int cells = grid.cell_count();
        const long long arcs = 2 * grid.edge_count();
        make_room(g, cells, arcs);
        NodeWriter node_writer(g, grid);
        add_pairs(g, grid, node_writer);
        node_writer.write_until(cells);
        if (!node_writer.settled_flow(g.total_flow))
            detail::refuse("grid", "the flow the terminal capacities settle exceeds the flow type", __FILE__, __LINE__,
                   __PRETTY_FUNCTION__);
        g.node_num = cells;
        g.node_last = g.nodes + cells;
        g.arc_last = g.arcs + arcs;
    }

private:
    template <typename T> using FieldReader = detail::FieldReader<T>;

    // One neighbour offset as the arc loop reads it.
    struct Pairs {
        long long linear;
        long long dz, dy, dx;
        FieldReader<captype> weight, reverse_weight;
    };
    // An offset whose neighbour row lies inside the grid, with the columns
    // [lo, hi) whose neighbours do.
    struct RowPairs {
        const Pairs* pairs;
        long long lo, hi;
    };

    // Replaces an array that is too small by one of the exact size; the
    // Graph's minimum room (16 nodes, 32 arcs) still holds.
    static void make_room(GraphType& g, int cells, long long arcs)
    {
        const long long node_room = std::max<long long>(cells, 16);
        const long long arc_room = std::max<long long>(arcs, 32);
        if (static_cast<unsigned long long>(node_room) > SIZE_MAX / sizeof(node) ||
            static_cast<unsigned long long>(arc_room) > SIZE_MAX / sizeof(arc))
            g.out_of_memory();
        // The old array is freed only once the new one exists: the error
        // handler may throw and leave the graph to be destroyed.
        if (g.node_limit - g.nodes < node_room) {
            node* fresh = static_cast<node*>(detail::fresh_array(node_room * sizeof(node)));
            if (!fresh) g.out_of_memory();
            std::free(g.nodes);
            g.nodes = fresh;
            g.node_limit = g.nodes + node_room;
        }
        if (g.arc_limit - g.arcs < arc_room) {
            arc* fresh = static_cast<arc*>(detail::fresh_array(arc_room * sizeof(arc)));
            if (!fresh) g.out_of_memory();
            std::free(g.arcs);
            g.arcs = fresh;
            g.arc_limit = g.arcs + arc_room;
        }
        // A marked chain left from before a reset points at nodes that are
        // gone; the grid starts with none.
        g.queue_first[1] = g.queue_last[1] = nullptr;
        // Arrays that had room may be as fresh (a graph constructed with the
        // grid's counts): they get the same advice.
        detail::advise_huge_pages(g.nodes, static_cast<std::size_t>(cells) * sizeof(node));
        detail::advise_huge_pages(g.arcs, static_cast<std::size_t>(arcs) * sizeof(arc));
        g.node_last = g.nodes;
        g.arc_last = g.arcs;
    }

    // Writes the node records in id order, each whole, as add_node then
    // add_tweights leave a new node: free, unmarked, no arcs, the netted
    // terminal capacity. The arc loop keeps it just ahead of the nodes its
    // arcs enter, so that each record is still in the cache when its
    // out-list is linked.
    class NodeWriter {
    public:
        NodeWriter(GraphType& g, const Description& grid)
            : nodes_(g.nodes), source_(grid.source_caps), sink_(grid.sink_caps), flow_(g.total_flow)
        {
        }
        /// Writes the records of the cells before `end` not written yet.
        void write_until(long long end)
        {
            node blank{};
            for (; next_ < end; next_++) {
                const std::size_t p = static_cast<std::size_t>(next_);
                const tcaptype s = source_.at(p), t = sink_.at(p);
                const flowtype settled = s < t ? s : t;
                // add_tweights' own rule: no wrap, no rounding to infinity.
                overflow_ = overflow_ || !values::add_within(flow_, settled);
                blank.tr_cap = s - t;
                nodes_[p] = blank;
            }
        }
        /// The flow the terminal capacities settle, with the graph's; false
        /// when it leaves the range of flowtype (or rounds to infinity).
        bool settled_flow(flowtype& flow) const
        {
            flow = flow_;
            return !overflow_;
        }

    private:
        node* nodes_;
        FieldReader<tcaptype> source_, sink_;
        flowtype flow_;
        bool overflow_ = false;
        long long next_ = 0;
    };

    static void add_pairs(GraphType& g, const Description& grid, NodeWriter& node_writer)
    {
        const GridFrame f = grid_frame(grid.shape);
        std::vector<Pairs> all;
        long long reach = 0;  // the largest id difference from a cell to a neighbour
        for (const GridNeighbour<captype>& n : grid.neighbours) {
            if (grid_pair_count(grid.shape, n.offset) == 0) continue;
            const GridStep s = grid_step(n.offset);
            const long long linear = linear_step(f, s);
            reach = std::max(reach, linear);
            const FieldReader<captype> w(n.weight);
            all.push_back({linear, s.dz, s.dy, s.dx, w, n.reverse_weight ? FieldReader<captype>(*n.reverse_weight) : w});
        }

        std::vector<RowPairs> row(all.size());
        node* const nodes = g.nodes;
        arc* a = g.arcs;
        for (long long z = 0; z < f.depth; z++)
            for (long long y = 0; y < f.height; y++) {
                std::size_t m = 0;
                long long interior_lo = 0, interior_hi = f.width;
                for (const Pairs& n : all)
                    if (inside(z + n.dz, f.depth) && inside(y + n.dy, f.height)) {
                        const long long lo = std::max(0LL, -n.dx);
                        const long long hi = std::min(f.width, f.width - n.dx);
                        row[m++] = {&n, lo, hi};
                        interior_lo = std::max(interior_lo, lo);
                        interior_hi = std::min(interior_hi, hi);
                    }
                const long long p0 = (z * f.height + y) * f.width;
                node_writer.write_until(std::min(p0 + f.width + reach, f.depth * f.height * f.width));
                // Columns where some neighbour may lie outside, then those where
                // all lie inside, then the rest: the same order as cell by cell.
                long long x = 0;
                for (; x < std::min(interior_lo, f.width); x++) a = add_cell_pairs<true>(nodes, a, row.data(), m, p0, x);
                for (; x < interior_hi; x++) a = add_cell_pairs<false>(nodes, a, row.data(), m, p0, x);
                for (; x < f.width; x++) a = add_cell_pairs<true>(nodes, a, row.data(), m, p0, x);
            }
    }

    // The arc pairs of cell p0 + x, in the order of the offsets; returns the
    // next free arc.
    template <bool check_columns>
    static arc* add_cell_pairs(node* nodes, arc* a, const RowPairs* row, std::size_t m, long long p0, long long x)
    {
        const std::size_t p = static_cast<std::size_t>(p0 + x);
        node* const i = nodes + p;
        arc* out = i->first_out;
        for (std::size_t k = 0; k < m; k++) {
            if (check_columns && (x < row[k].lo || x >= row[k].hi)) continue;
            const Pairs& n = *row[k].pairs;
            node* const j = i + n.linear;
            a[0].head = j;
            a[0].next_out = out;
            a[0].sister = a + 1;
            a[0].r_cap = n.weight.at(p);
            a[1].head = i;
            a[1].next_out = j->first_out;
            a[1].sister = a;
            a[1].r_cap = n.reverse_weight.at(p);
            out = a;
            j->first_out = a + 1;
            a += 2;
        }
        i->first_out = out;
        return a;
    }
};

}  // namespace detail

template <typename captype, typename tcaptype, typename flowtype>
void build_grid(Graph<captype, tcaptype, flowtype>& graph, const GridDescription<captype, tcaptype>& grid)
{
    detail::GridBuilder<captype, tcaptype, flowtype>::build(graph, grid);
}

#define MAXFLOW_TYPE_TRIPLE(captype, tcaptype, flowtype)                                                \
    template void build_grid<captype, tcaptype, flowtype>(Graph<captype, tcaptype, flowtype>&,          \
                                                          const GridDescription<captype, tcaptype>&);
MAXFLOW_FOR_EACH_GRAPH_TRIPLE(MAXFLOW_TYPE_TRIPLE)
#undef MAXFLOW_TYPE_TRIPLE

}  // namespace maxflow
