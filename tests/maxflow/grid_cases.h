// Grid descriptions for tests: a table of shapes, neighbourhoods and value
// patterns, drawn at random into arrays, and the network the grid builder's
// loop of calls makes of a description.
#ifndef TESTS_MAXFLOW_GRID_CASES_H
#define TESTS_MAXFLOW_GRID_CASES_H

#include <random>
#include <vector>

#include "maxflow/grid.h"
#include "network_data.h"

enum class Reverse { symmetric, constant, array };
enum class Values {
    random,       // the full test range, zeros and small values common
    zero,         // every capacity and weight 0
    settled,      // the same capacity from the source and to the sink: all flow settled at once
    weak_arcs,    // weights of 0 to 2 under large terminal capacities: the cut saturates most arcs
};

struct GridCase {
    const char* name;
    std::vector<int> shape;
    std::vector<std::vector<int>> offsets;
    bool constant_weights;
    Reverse reverse;
    Values values;
};

inline const std::vector<GridCase>& grid_cases()
{
    static const std::vector<GridCase> cases = {
        {"4-connected", {6, 7}, maxflow::grid_offsets(2, 4), false, Reverse::symmetric, Values::random},
        {"8-connected, asymmetric", {5, 8}, maxflow::grid_offsets(2, 8), false, Reverse::array, Values::random},
        {"6-connected, constant reverse", {3, 4, 5}, maxflow::grid_offsets(3, 6), false, Reverse::constant, Values::random},
        {"18-connected, constant weights", {3, 3, 4}, maxflow::grid_offsets(3, 18), true, Reverse::symmetric, Values::random},
        {"26-connected, asymmetric", {3, 4, 3}, maxflow::grid_offsets(3, 26), false, Reverse::array, Values::random},
        {"one row", {1, 9}, maxflow::grid_offsets(2, 8), false, Reverse::array, Values::random},
        {"one column", {9, 1}, maxflow::grid_offsets(2, 8), false, Reverse::array, Values::random},
        {"one cell", {1, 1}, maxflow::grid_offsets(2, 4), false, Reverse::symmetric, Values::random},
        {"1 x 1 x N", {1, 1, 7}, maxflow::grid_offsets(3, 26), false, Reverse::array, Values::random},
        // Offsets pointing backwards in id order, longer than one step, one
        // that reaches a single row of pairs and one that leaves the grid.
        {"custom offsets", {6, 6}, {{0, 2}, {2, -1}, {-1, 3}, {5, 0}, {0, 6}}, false, Reverse::array, Values::random},
        {"no neighbours", {3, 4}, {}, false, Reverse::symmetric, Values::random},
        {"zero capacities", {5, 5}, maxflow::grid_offsets(2, 8), false, Reverse::array, Values::zero},
        {"settled terminals", {4, 6}, maxflow::grid_offsets(2, 4), false, Reverse::array, Values::settled},
        {"saturated arcs", {6, 6}, maxflow::grid_offsets(2, 4), false, Reverse::array, Values::weak_arcs},
    };
    return cases;
}

// A grid description with its arrays, drawn for one case.
template <class G> struct DrawnGrid {
    typedef typename G::capacity_type captype;
    typedef typename G::terminal_capacity_type tcaptype;

    std::vector<tcaptype> source, sink;
    std::vector<std::vector<captype>> weights, reverse_weights;
    maxflow::GridDescription<captype, tcaptype> grid;

    DrawnGrid(const GridCase& c, std::mt19937& rng)
    {
        grid.shape = c.shape;
        long long cells = 1;
        for (int extent : c.shape) cells *= extent;
        const long long terminal_limit =
            c.values == Values::weak_arcs ? TestCapacities<G>::terminal : TestCapacities<G>::terminal / 10;
        const long long arc_limit = c.values == Values::weak_arcs ? 2 : TestCapacities<G>::arc;
        auto terminal = [&] {
            return c.values == Values::zero ? 0 : static_cast<tcaptype>(random_capacity(rng, terminal_limit));
        };
        auto weight = [&] {
            return c.values == Values::zero ? 0 : static_cast<captype>(random_capacity(rng, arc_limit));
        };
        for (long long p = 0; p < cells; p++) {
            source.push_back(terminal());
            sink.push_back(c.values == Values::settled ? source.back() : terminal());
        }
        grid.source_caps = maxflow::GridField<tcaptype>::array(source);
        grid.sink_caps = maxflow::GridField<tcaptype>::array(sink);

        weights.resize(c.offsets.size());
        reverse_weights.resize(c.offsets.size());
        for (std::size_t k = 0; k < c.offsets.size(); k++) {
            maxflow::GridNeighbour<captype> n;
            n.offset = c.offsets[k];
            for (long long p = 0; p < cells; p++) {
                weights[k].push_back(weight());
                reverse_weights[k].push_back(weight());
            }
            n.weight = c.constant_weights ? maxflow::GridField<captype>::constant(weight()) : maxflow::GridField<captype>::array(weights[k]);
            if (c.reverse == Reverse::constant) n.reverse_weight = maxflow::GridField<captype>::constant(weight());
            if (c.reverse == Reverse::array) n.reverse_weight = maxflow::GridField<captype>::array(reverse_weights[k]);
            grid.neighbours.push_back(n);
        }
    }
};

// The network of the loop of calls that build_grid replaces, as grid.h
// describes it.
template <class Description> NetworkData loop_of_calls(const Description& grid)
{
    auto value = [](const auto& field, long long p) {
        return static_cast<long long>(field.data ? field.data[p] : field.value);
    };
    NetworkData net;
    net.node_count = grid.cell_count();
    const bool flat = grid.shape.size() == 2;
    const int depth = flat ? 1 : grid.shape[0], height = grid.shape[flat ? 0 : 1], width = grid.shape.back();
    for (int p = 0; p < net.node_count; p++)
        net.terminals.push_back({p, value(grid.source_caps, p), value(grid.sink_caps, p)});
    for (int z = 0; z < depth; z++)
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const int p = (z * height + y) * width + x;
                for (const auto& n : grid.neighbours) {
                    const int dz = flat ? 0 : n.offset[0], dy = n.offset[flat ? 0 : 1], dx = n.offset.back();
                    if (z + dz < 0 || z + dz >= depth || y + dy < 0 || y + dy >= height || x + dx < 0 || x + dx >= width)
                        continue;
                    const int q = ((z + dz) * height + y + dy) * width + x + dx;
                    const long long w = value(n.weight, p);
                    net.edges.push_back({p, q, w, n.reverse_weight ? value(*n.reverse_weight, p) : w});
                }
            }
    return net;
}

#endif
