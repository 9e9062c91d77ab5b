// flowcut.expansion, flowcut.swap and flowcut.energy: the library's
// labelling engine for Python.
#ifndef PYTHON_LABELLING_BINDING_H
#define PYTHON_LABELLING_BINDING_H

#include <pybind11/pybind11.h>

/// Adds the functions expansion, swap and energy to the module `m`.
void bind_labelling(pybind11::module_& m);

#endif
