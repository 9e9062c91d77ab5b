// The instantiations the library is built for, as GoogleTest type lists, so
// that every typed suite covers each of them.
#ifndef TESTS_MAXFLOW_GRAPH_TYPES_H
#define TESTS_MAXFLOW_GRAPH_TYPES_H

#include <gtest/gtest.h>

#include "maxflow/graph.h"

typedef testing::Types<Graph<int, int, int>, Graph<short, int, int>, Graph<float, float, float>,
                       Graph<double, double, double>>
    AllGraphs;
typedef testing::Types<Graph<float, float, float>, Graph<double, double, double>> FloatingGraphs;

#endif
