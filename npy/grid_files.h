// A grid network from .npy files, solved with the grid solver: the arrays'
// shapes checked against the grid's, their element types choosing the
// solver's value types, and arrays already in that type used in place. The
// files can also be read a slab of layers at a time, for a process that
// cuts one slab of a grid too large for one memory.
#ifndef NPY_GRID_FILES_H
#define NPY_GRID_FILES_H

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "maxflow/grid.h"
#include "npy_array.h"

/// What maxflow_grid was asked to cut.
struct GridFiles {
    std::vector<int> shape; // {height, width} or {depth, height, width}
    int connectivity = 0;   // 4 or 8 in 2-D, 6, 18 or 26 in 3-D; unused with a structure
    std::string structure;  // a structure array naming the offsets instead, or empty
    std::string source,
        sink;                         // per cell, the capacity from the source and to the sink
    std::vector<std::string> weights; // one file per offset of the neighbourhood in the grid
                                      // builder's order (a structure's in row-major order),
                                      // or one file: the grid's shape (the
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

/// The solver's value type, narrowest first: integers cut in int when every
/// value is at most 2^30 (so that an arc pair's two residuals sum within
/// int), else in 64-bit integers; float32 arrays alone in float, any other
/// mixture with floats in double. The flow is summed in 64 bits (double for
/// floats). Slabs of one grid may need different integer types; the grid
/// takes the widest.
enum class GridValueType { int32, int64, float32, float64 };

/// The name of the type as maxflow_grid reports it: int, int64, float or double.
const char* grid_value_type_name(GridValueType type);

/// The layers [first, first + count) of a grid's first axis (a 2-D grid's
/// rows) as the parts of its files they need, read into memory: the
/// terminal capacities of their cells, and the weights stored at their cells
/// and, when first > 0, at the layer before, whose pairs reach into the slab. A weight of the pair
/// (p, p + offset) is stored at p and holds in both directions.
class GridFileSlab {
public:
    /// Opens the files and checks them against the grid. Throws
    /// GridFilesError (or NpyError for a file that is no array) naming the
    /// file and the reason.
    GridFileSlab(const GridFiles& files, long long first, long long count);

    const std::vector<std::vector<int>>& offsets() const { return offsets_; }
    long long first_layer() const { return first_; }
    long long layers() const { return count_; }
    /// The cells of one layer.
    std::size_t layer_cells() const { return layer_cells_; }
    /// The first layer whose weights are held: first_layer() - 1, or 0.
    long long weights_from() const { return first_ > 0 ? first_ - 1 : 0; }
    /// What one pass over the slab's values finds.
    struct Values {
        GridValueType type;    // the type the slab's own values need
        long long largest;     // the largest magnitude of its integer values (0 for none)
    };
    /// The slab's values read once; throws GridFilesError for a value beyond
    /// 64-bit integers, and for integers beyond 2^53 beside floating-point
    /// arrays, which no type cuts exactly.
    Values values() const;

    /// The slab as a grid of its own (its layers along the first axis), its
    /// values in T, kept by `fields`: in place where a file holds T, else converted.
    template <typename T> class Fields;
    template <typename T> maxflow::GridDescription<T, T> description(Fields<T>& fields) const;
    /// The weights of offset k at the cells of layer `layer` (held: from
    /// weights_from() to the slab's end), converted into T.
    template <typename T> std::vector<T> layer_weights(std::size_t k, long long layer) const;

private:
    const GridFiles& files_;
    std::vector<std::vector<int>> offsets_;
    long long first_, count_;
    std::size_t layer_cells_;
    std::unique_ptr<NpyArray> source_, sink_;
    std::vector<NpyArray> weights_;  // one per offset, or one for every offset
    const NpyArray& weight(std::size_t k) const { return weights_.size() == 1 ? weights_[0] : weights_[k]; }
    std::vector<const NpyArray*> arrays() const;
};

/// The values of the arrays in the solver's type T: in place where a file
/// holds T already, else converted into storage kept here.
template <typename T> class GridFileSlab::Fields {
public:
    /// Elements [first, first + count) of `array` as a field.
    maxflow::GridField<T> field(const NpyArray& array, std::size_t first, std::size_t count);

private:
    std::vector<std::vector<T>> copies;
};

/// Reads, checks and cuts the grid whole. Throws GridFilesError (or NpyError
/// for a file that is no array) before any work on the cut, std::bad_alloc
/// when the grid does not fit in memory. `segments`: also fill sink_side.
GridCut cut_grid_files(const GridFiles& files, bool segments);

/// A flow as maxflow_grid prints it: exact for integers, the shortest text
/// that reads back as the same value for floats.
template <typename T> std::string grid_flow_text(T flow);

#endif
