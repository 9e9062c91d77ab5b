// The named benchmark instances: family, size, generator and how many timed
// runs each solver gets on it.
#ifndef BENCH_INSTANCES_H
#define BENCH_INSTANCES_H

#include <string>
#include <vector>

#include "network.h"

struct Instance {
    std::string name;  // family and size, e.g. "grid2d_4conn_1024x1024"
    Network (*make)();
    int node_count;
    int iterations;    // timed runs per solver, fewer where a solver allows fewer
    bool is_grid = false;  // a grid family: the network carries its grid arrays
};

/// Every instance, in the order of the results table.
const std::vector<Instance>& all_instances();

/// The instance called `name`, or null.
const Instance* find_instance(const std::string& name);

#endif
