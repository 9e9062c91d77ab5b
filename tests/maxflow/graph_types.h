// The instantiations the library is built for, as GoogleTest type lists, so
// that every typed suite covers each of them.
#ifndef TESTS_MAXFLOW_GRAPH_TYPES_H
#define TESTS_MAXFLOW_GRAPH_TYPES_H

#include <gtest/gtest.h>

#include "maxflow/graph.h"

typedef testing::Types<Graph<int, int, int>, Graph<short, int, int>, Graph<float, float, float>,
                       Graph<double, double, double>, Graph<int, int, long long>,
                       Graph<long long, long long, long long>, Graph<float, float, double>>
    AllGraphs;
typedef testing::Types<Graph<float, float, float>, Graph<double, double, double>, Graph<float, float, double>>
    FloatingGraphs;
// The integer instantiations whose flow is summed in 64 bits.
typedef testing::Types<Graph<int, int, long long>, Graph<long long, long long, long long>> WideFlowGraphs;

#endif
