// flowcut.GridGraph: the grid solver for Python.
#ifndef PYTHON_GRID_GRAPH_BINDING_H
#define PYTHON_GRID_GRAPH_BINDING_H

#include <pybind11/pybind11.h>

/// Adds the class GridGraph to the module `m`.
void bind_grid_graph(pybind11::module_& m);

#endif
