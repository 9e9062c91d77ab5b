// The types the library is built for, one list per family. A unit that
// defines templates of a family expands its list at the unit's end with a
// macro X that instantiates them for one entry, so that every template of
// the family exists for the same types. The lists expand in the unit itself,
// not in an included file, so that instantiations over the unit's own
// internal types stay legal.
#ifndef MAXFLOW_SRC_INSTANCES_H
#define MAXFLOW_SRC_INSTANCES_H

// Graph: X(captype, tcaptype, flowtype).
#define MAXFLOW_FOR_EACH_GRAPH_TRIPLE(X)                                                             \
    X(int, int, int)                                                                                 \
    X(short, int, int)                                                                               \
    X(short, int, long long)                                                                         \
    X(float, float, float)                                                                           \
    X(double, double, double)                                                                        \
    X(int, int, long long)                                                                           \
    X(long long, long long, long long)                                                               \
    X(float, float, double)

// GridGraph and GridRegion, so that a region can solve a slab of every
// grid: X(captype, tcaptype, flowtype).
#define MAXFLOW_FOR_EACH_GRID_TRIPLE(X)                                                              \
    X(short, int, long long)                                                                         \
    X(int, int, long long)                                                                           \
    X(long long, long long, long long)                                                               \
    X(float, float, double)                                                                          \
    X(double, double, double)

// The labelling engine: X(value).
#define MAXFLOW_FOR_EACH_LABELLING_VALUE(X)                                                          \
    X(long long)                                                                                     \
    X(double)

#endif
