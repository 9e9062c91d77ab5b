// Solving a DIMACS max-flow problem with the library: the network is built
// through Graph's public interface and solved once.
//
// The node ids that arcs use map to graph nodes in ascending order (the
// nodes of the source and the sink stay isolated); a declared node that no
// arc touches is isolated anyway and gets no graph node. Arcs out of the source and
// into the sink become terminal capacities, an arc from the source straight
// to the sink adds a constant to the flow, and arcs into the source or out
// of the sink are dropped, as no flow can use them. An arc and a reverse arc
// share one add_edge when the value type can hold their sum, which any
// residual capacity of the pair may reach.
#ifndef DIMACS_DIMACS_SOLVER_H
#define DIMACS_DIMACS_SOLVER_H

#include <vector>

#include "dimacs_reader.h"

struct DimacsSolution {
    double flow = 0;              // the maximum flow value, rounded to double beyond 2^53
    long long whole_flow = 0;     // the exact maximum flow for the integer types; 0 for the floating ones
    bool finite = true;           // false when a floating sum rounded to infinity: the network has
                                  // no meaningful flow in the type, and the rest is unset
    double build_seconds = 0;     // from the parsed problem to a network ready to solve
    double solve_seconds = 0;     // the maxflow call
    std::vector<int> source_side; // with want_source_side: the DIMACS ids the source still
                                  // reaches in the residual network, ascending, the source included
};

/// Builds `network` in the Graph instantiation of `type`, solves it and
/// times both. A floating network is not solved when a sum of its terminal
/// capacities rounds to infinity, or when its flow (at most the smaller of
/// the sums out of the source and into the sink) could pass half the type's
/// largest value, where rounding might carry the flow to infinity. `error_handler` hears the library's fatal errors.
DimacsSolution solve_dimacs(const DimacsNetwork& network, CapacityType type, bool want_source_side,
                            void (*error_handler)(const char*));

#endif
