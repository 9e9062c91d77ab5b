// A grid network from .npy files, solved with the grid solver: the arrays'
// shapes checked against the grid's, their element types choosing the
// solver's value types, and arrays already in that type used in place.
#ifndef NPY_GRID_FILES_H
#define NPY_GRID_FILES_H

#include <stdexcept>
#include <string>
#include <vector>

/// What maxflow_grid was asked to cut.
struct GridFiles {
    std::vector<int> shape; // {height, width} or {depth, height, width}
    int connectivity = 0;   // 4 or 8 in 2-D, 6, 18 or 26 in 3-D
    std::string source,
        sink;                         // per cell, the capacity from the source and to the sink
    std::vector<std::string> weights; // one file per offset of the neighbourhood in the grid
                                      // builder's order, or one file: the grid's shape (the
                                      // same weights for every offset) or (offsets,) + the
                                      // grid's shape (offset by offset)
    int threads = 1;                  // the grid solver's threads
};

/// A reason the files cannot be cut, as one sentence.
class GridFilesError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct GridCut {
    std::string flow;                     // the maximum flow, exact for integer arrays
    std::string value_type;               // the solver's capacity type: int, int64, float or double
    std::vector<unsigned char> sink_side; // per cell, 1 on the sink side of a minimum cut
};

/// Reads, checks and cuts the grid. A weight of the pair (p, p + offset) is
/// stored at p and holds in both directions. Integer arrays are cut in int
/// when every value is at most 2^30 (so that an arc pair's two residuals
/// sum within int), else in 64-bit integers; float32 arrays alone in float,
/// any other mixture with floats in double. The flow is summed in 64 bits
/// (double for floats). Throws GridFilesError (or NpyError for a file that
/// is no array) before any work on the cut, std::bad_alloc when the grid
/// does not fit in memory. `segments`: also fill sink_side.
GridCut cut_grid_files(const GridFiles& files, bool segments);

#endif
