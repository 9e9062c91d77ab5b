// The white-box tests' name for the library's one way into a network
// (graph_access.h in the library's own folder).
#ifndef TESTS_MAXFLOW_GRAPH_TEST_ACCESS_H
#define TESTS_MAXFLOW_GRAPH_TEST_ACCESS_H

#include "graph_access.h"

typedef maxflow::detail::GraphAccess GraphTestAccess;

#endif
