// A grid of arrays as an explicit network for the reference oracle: its
// maximum flow, and the capacity of a cut of it, for the tests of the grid
// programs. A weight of the pair (p, p + offset) is stored at p and holds in
// both directions.
#ifndef TESTS_NPY_GRID_ORACLE_H
#define TESTS_NPY_GRID_ORACLE_H

#include <cstddef>
#include <vector>

#include "reference_maxflow.h"

class GridOracle {
public:
    GridOracle(const std::vector<long long>& shape, const std::vector<std::vector<int>>& offsets,
               const std::vector<double>& source, const std::vector<double>& sink,
               const std::vector<std::vector<double>>& weights)
        : source_(source), sink_(sink)
    {
        const std::size_t cells = source.size();
        ReferenceMaxflow<double> oracle(static_cast<int>(cells));
        for (std::size_t p = 0; p < cells; p++) oracle.add_tweights(static_cast<int>(p), source[p], sink[p]);
        std::vector<long long> extent(shape.begin(), shape.end());
        if (shape.size() == 2) extent.insert(extent.begin(), 1);
        for (std::size_t k = 0; k < offsets.size(); k++) {
            std::vector<int> o = offsets[k];
            if (shape.size() == 2) o.insert(o.begin(), 0);
            for (long long z = 0; z < extent[0]; z++)
                for (long long y = 0; y < extent[1]; y++)
                    for (long long x = 0; x < extent[2]; x++) {
                        const long long z2 = z + o[0], y2 = y + o[1], x2 = x + o[2];
                        if (z2 < 0 || z2 >= extent[0] || y2 < 0 || y2 >= extent[1] || x2 < 0 || x2 >= extent[2])
                            continue;
                        const std::size_t p = static_cast<std::size_t>((z * extent[1] + y) * extent[2] + x);
                        const std::size_t q = static_cast<std::size_t>((z2 * extent[1] + y2) * extent[2] + x2);
                        oracle.add_edge(static_cast<int>(p), static_cast<int>(q), weights[k][p], weights[k][p]);
                        pairs_.push_back({p, q, weights[k][p]});
                    }
        }
        flow_ = oracle.solve();
    }

    /// The maximum flow.
    double flow() const { return flow_; }
    /// The capacity of the cut whose sink side holds the cells where
    /// `sink_side(p)` is true.
    template <typename SinkSide> double cut_capacity(SinkSide sink_side) const
    {
        double capacity = 0;
        for (std::size_t p = 0; p < source_.size(); p++) capacity += sink_side(p) ? source_[p] : sink_[p];
        for (const Pair& pair : pairs_)
            if (sink_side(pair.p) != sink_side(pair.q)) capacity += pair.weight;
        return capacity;
    }

private:
    struct Pair {
        std::size_t p, q;
        double weight;
    };
    std::vector<double> source_, sink_;
    std::vector<Pair> pairs_;
    double flow_ = 0;
};

#endif
