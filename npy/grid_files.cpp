/*
 * Turns the .npy files of a grid network into the solver's description, picks a value type and
 * runs the cut. cut_grid_files opens a GridFileSlab over every layer; its constructor settles the
 * offsets, compares the shapes in the headers and only then reads elements. values() passes over
 * what was read and names a type, which selects the instantiation of cut() that solves. That order
 * matters: the conversions to T check nothing themselves and rely on values() having run. A Fields
 * object owns the converted copies, so it has to outlive the description made with it.
 */
#include "grid_files.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <new>
#include <type_traits>

#include "maxflow/grid_geometry.h"
#include "maxflow/grid_graph.h"
#include "maxflow/grid_structure.h"

namespace {

// Handed to GridGraph as its error callback: throwing here turns the solver's report into the
// std::bad_alloc that cut_grid_files promises. The message is dropped.
[[noreturn]] void out_of_memory(const char*)
{
    throw std::bad_alloc();
}

// The largest magnitude of an integer array's values; throws for a value
// beyond long long, numbered in the file (a slab's run starts within it).
long long largest_magnitude(const NpyArray& a)
{
    long long largest = 0;
    for (std::size_t k = 0; k < a.size(); k++) {
        long long v = 0;
        // On an integer array, integer() fails only for a uint64 element above LLONG_MAX. Adding
        // first() to k numbers it in the whole file: a run that starts at element 270 and fails at
        // k = 5 names element 275.
        if (!a.integer(k, v))
            throw GridFilesError(a.path() + ": element " + std::to_string(a.first() + k) +
                                 " is beyond 64-bit integers");
        // Negating LLONG_MIN would overflow, so it counts as LLONG_MAX; -5 counts as 5. An empty
        // run leaves 0.
        largest = std::max(largest, v < 0 ? (v == LLONG_MIN ? LLONG_MAX : -v) : v);
    }
    return largest;
}

// The offsets a structure file names for a grid of `rank` axes. Its entries
// only choose the pairs (the weight files give the capacities), so they are
// 0 or 1. A pair reaches one layer along the first axis at most: a slab
// holds the weights of the layer before it and no more.
std::vector<std::vector<int>> structure_file_offsets(const std::string& path, std::size_t rank)
{
    const NpyArray structure(path);
    std::string problem = maxflow::structure_shape_problem(structure.shape(), rank);
    // Looked at only when the shape has passed the first check, so the earlier problem is the one
    // reported.
    if (problem.empty() && structure.shape()[0] > 3)
        problem = "extent " + std::to_string(structure.shape()[0]) +
                  " of axis 0 of the structure is more than 3: a pair reaches one layer along the first axis at most";
    if (!problem.empty()) throw GridFilesError(path + ": " + problem);
    std::vector<unsigned char> chosen(structure.size());
    for (std::size_t k = 0; k < structure.size(); k++) {
        const double entry = structure.real(k);
        // A NaN differs from both 0 and 1, so it is refused here too.
        if (entry != 0 && entry != 1)
            throw GridFilesError(path + ": entry " + std::to_string(k) + " of the structure is " +
                                 grid_flow_text(entry) + ": its entries are 0 or 1, the weight files give the capacities");
        chosen[k] = entry == 1;
    }
    std::vector<std::vector<int>> offsets;
    // The values in `chosen` only mark which entries count; of each pair just the offset is kept,
    // and its place in this list is the k by which the weight files are matched.
    for (const maxflow::StructureOffset<unsigned char>& pair : maxflow::structure_offsets(structure.shape(), chosen.data()))
        offsets.push_back(pair.offset);
    if (offsets.empty()) throw GridFilesError(path + ": the structure has no entry but its centre");
    return offsets;
}

// Element k of the held run as a T. The result of integer() is ignored and the cast narrows
// without a check, so T must be the type values() named or a wider one of the same kind.
template <typename T> T value_of(const NpyArray& array, std::size_t k)
{
    if constexpr (std::is_integral_v<T>) {
        long long v = 0;
        array.integer(k, v);
        return static_cast<T>(v);
    } else {
        return static_cast<T>(array.real(k));
    }
}

// Solves the whole grid with capacities in T and the flow summed in F. The segments can be asked
// for only after maxflow() has run, and the thread count is set before it.
template <typename T, typename F> GridCut cut(const GridFiles& files, const GridFileSlab& whole, bool segments,
                                              GridValueType type)
{
    // Declared before the description and the graph, so it is destroyed after both: the arrays
    // converted into it stay alive while they are in use.
    GridFileSlab::Fields<T> fields;
    const maxflow::GridDescription<T, T> grid = whole.description(fields);
    // Validated before the graph is built, so a bad capacity or shape ends in a GridFilesError
    // before the solver's memory is asked for.
    const std::string problem = maxflow::GridGraph<T, T, F>::validate(grid);
    if (!problem.empty()) throw GridFilesError(problem);
    auto graph = std::make_unique<maxflow::GridGraph<T, T, F>>(grid, out_of_memory);
    GridCut result;
    graph->set_threads(files.threads);
    result.flow = grid_flow_text(graph->maxflow());
    result.value_type = grid_value_type_name(type);
    if (segments) {
        const std::size_t cells = static_cast<std::size_t>(graph->cell_count());
        result.sink_side.resize(cells);
        for (std::size_t p = 0; p < cells; p++)
            result.sink_side[p] = graph->what_segment(static_cast<int>(p)) == maxflow::GridGraph<T, T, F>::SINK;
    }
    return result;
}

} // namespace

const char* grid_value_type_name(GridValueType type)
{
    switch (type) {
    case GridValueType::int32:
        return "int";
    case GridValueType::int64:
        return "int64";
    case GridValueType::float32:
        return "float";
    default:
        return "double";
    }
}

// Keeps `files` by reference: the GridFiles must live as long as the slab, because description()
// reads its shape later. All the headers are checked before the first element is read.
GridFileSlab::GridFileSlab(const GridFiles& files, long long first, long long count)
    : files_(files), first_(first), count_(count)
{
    const int rank = static_cast<int>(files.shape.size());
    offsets_ = files.structure.empty() ? maxflow::grid_offsets(rank, files.connectivity)
                                       : structure_file_offsets(files.structure, files.shape.size());
    // Only an unknown connectivity gets here with no offsets; structure_file_offsets throws for an
    // empty list itself.
    if (offsets_.empty())
        throw GridFilesError("a " + std::to_string(rank) + "-D grid has no neighbourhood " +
                             std::to_string(files.connectivity) + " (2-D: 4 or 8; 3-D: 6, 18 or 26)");
    const std::vector<long long> shape(files.shape.begin(), files.shape.end());
    const std::size_t cells = static_cast<std::size_t>(maxflow::grid_cell_count(files.shape));
    // The cells of one step along the first axis: 30 for a grid of shape {4, 5, 6}. Every position
    // in the files below is a multiple of it.
    layer_cells_ = cells / static_cast<std::size_t>(files.shape[0]);
    if (files.weights.size() != 1 && files.weights.size() != offsets_.size())
        throw GridFilesError((files.structure.empty() ? "neighbourhood " + std::to_string(files.connectivity) + " has "
                                                      : "the structure names ") +
                             std::to_string(offsets_.size()) + " offsets: give one weight file per offset, or one for "
                             "all, not " + std::to_string(files.weights.size()));

    // The headers first, so that a file of the wrong shape is named before a
    // part of it is asked for.
    const auto require_shape = [&](const NpyArray& a, const std::vector<long long>& expected, const std::string& also) {
        if (a.shape() != expected)
            throw GridFilesError(a.path() + ": shape " + npy_shape_text(a.shape()) + ", the grid needs " +
                                 npy_shape_text(expected) + also);
    };
    // A count of 0 makes NpyArray check the header and the file's size without reading any
    // element.
    require_shape(NpyArray(files.source, 0, 0), shape, "");
    require_shape(NpyArray(files.sink, 0, 0), shape, "");
    bool stacked = false;
    for (const std::string& path : files.weights) {
        const NpyArray header(path, 0, 0);
        // A single file is taken as shared by all the offsets if it has the grid's shape;
        // otherwise it must have the extra leading axis, one block per offset.
        if (files.weights.size() == 1 && header.shape() != shape) {
            std::vector<long long> layout{static_cast<long long>(offsets_.size())};
            layout.insert(layout.end(), shape.begin(), shape.end());
            require_shape(header, layout, " (or " + npy_shape_text(shape) + ": the same weights for every offset)");
            stacked = true;
        } else {
            require_shape(header, shape, "");
        }
    }

    const std::size_t from = first * layer_cells_, held = count * layer_cells_;
    source_ = std::make_unique<NpyArray>(files.source, from, held);
    sink_ = std::make_unique<NpyArray>(files.sink, from, held);
    // The weights start one layer earlier than the terminals unless the slab starts at 0. With 30
    // cells a layer, first = 2 and count = 1, the terminals are cells 60 to 89, while the weights
    // start at 30 and hold 60 cells.
    const std::size_t weights_first = weights_from() * layer_cells_, weights_held = from + held - weights_first;
    // In a stacked file the block of offset k starts at k * cells: with 120 cells and
    // weights_first = 30, offset 2 is read from element 270.
    if (stacked)
        for (std::size_t k = 0; k < offsets_.size(); k++)
            weights_.emplace_back(files.weights[0], k * cells + weights_first, weights_held);
    else
        for (const std::string& path : files.weights) weights_.emplace_back(path, weights_first, weights_held);
}

std::vector<const NpyArray*> GridFileSlab::arrays() const
{
    std::vector<const NpyArray*> all{source_.get(), sink_.get()};
    for (const NpyArray& w : weights_) all.push_back(&w);
    return all;
}

// Needs two passes over the arrays: whether integers above 2^53 are refused depends on whether a
// floating-point array stands anywhere beside them, so the kinds are settled before any value is
// looked at.
GridFileSlab::Values GridFileSlab::values() const
{
    const std::vector<const NpyArray*> all = arrays();
    bool all_integer = true, all_float32 = true;
    for (const NpyArray* a : all) {
        if (!a->is_integer()) all_integer = false;
        if (a->type() != NpyType::float32) all_float32 = false;
    }
    // int32 is provisional and may still be raised by the magnitudes; the two floating-point
    // choices rest on the element types alone. Integers beside float32 arrays give float64.
    Values found{all_integer ? GridValueType::int32 : all_float32 ? GridValueType::float32 : GridValueType::float64, 0};
    for (const NpyArray* a : all) {
        if (!a->is_integer()) continue;
        const long long largest = largest_magnitude(*a);
        if (!all_integer && largest > (1LL << 53))
            throw GridFilesError(a->path() + ": integers beyond 2^53 cannot be cut exactly with "
                                             "the floating-point arrays beside them");
        found.largest = std::max(found.largest, largest);
    }
    if (all_integer && found.largest > (1LL << 30)) found.type = GridValueType::int64;
    return found;
}

// Growing `copies` moves the inner vectors but leaves their element buffers in place, so elements
// converted for earlier fields keep their addresses.
template <typename T>
maxflow::GridField<T> GridFileSlab::Fields<T>::field(const NpyArray& array, std::size_t first, std::size_t count)
{
    if (const T* in_place = array.template as<T>()) return maxflow::GridField<T>::array(in_place + first, count);
    copies.emplace_back(count);
    std::vector<T>& values = copies.back();
    for (std::size_t k = 0; k < count; k++) values[k] = value_of<T>(array, first + k);
    return maxflow::GridField<T>::array(values);
}

template <typename T> maxflow::GridDescription<T, T> GridFileSlab::description(Fields<T>& fields) const
{
    const std::size_t cells = static_cast<std::size_t>(count_) * layer_cells_;
    // Skips the layer before the slab, if held: one layer for first_ > 0, else 0. Weights of that
    // layer are not part of the description; layer_weights() hands them out.
    const std::size_t own = static_cast<std::size_t>(first_ - weights_from()) * layer_cells_;
    maxflow::GridDescription<T, T> grid;
    grid.shape = files_.shape;
    grid.shape[0] = static_cast<int>(count_);
    grid.source_caps = fields.field(*source_, 0, cells);
    grid.sink_caps = fields.field(*sink_, 0, cells);
    // One file of the grid's shape serves every offset, read (and converted) once.
    const maxflow::GridField<T> shared =
        weights_.size() == 1 ? fields.field(weights_[0], own, cells) : maxflow::GridField<T>();
    for (std::size_t k = 0; k < offsets_.size(); k++)
        grid.neighbours.push_back(
            {offsets_[k], weights_.size() == 1 ? shared : fields.field(weights_[k], own, cells), std::nullopt});
    return grid;
}

template <typename T> std::vector<T> GridFileSlab::layer_weights(std::size_t k, long long layer) const
{
    // Counted from the first held weight layer: in a slab with first_ = 2, layer 1 starts at 0 and
    // layer 2 at layer_cells_. A layer outside the held range must not be asked for.
    const std::size_t at = static_cast<std::size_t>(layer - weights_from()) * layer_cells_;
    std::vector<T> values(layer_cells_);
    for (std::size_t p = 0; p < layer_cells_; p++) values[p] = value_of<T>(weight(k), at + p);
    return values;
}

// The flow type is wider than the capacities for int and float, since a flow adds up many of them.
// values() runs before any cut, so its refusals come before the solver's work.
GridCut cut_grid_files(const GridFiles& files, bool segments)
{
    const GridFileSlab whole(files, 0, files.shape[0]);
    const GridValueType type = whole.values().type;
    switch (type) {
    case GridValueType::int32:
        return cut<int, long long>(files, whole, segments, type);
    case GridValueType::int64:
        return cut<long long, long long>(files, whole, segments, type);
    case GridValueType::float32:
        return cut<float, double>(files, whole, segments, type);
    default:
        return cut<double, double>(files, whole, segments, type);
    }
}

template <typename T> std::string grid_flow_text(T flow)
{
    if constexpr (std::is_integral_v<T>) {
        return std::to_string(flow);
    } else {
        char text[64];
        // Without a precision, to_chars writes the shortest text that reads back the same, such as
        // 0.1. It adds no terminating zero, hence the string from `text` to `end`.
        const auto end = std::to_chars(text, text + sizeof text, flow).ptr;
        return std::string(text, end);
    }
}

// These templates are defined in this file, so other sources can link only the types listed here.
// A new value type needs a line here as well as a case in cut_grid_files.
#define GRID_FILE_VALUE(T)                                                               \
    template class GridFileSlab::Fields<T>;                                              \
    template maxflow::GridDescription<T, T> GridFileSlab::description(Fields<T>&) const; \
    template std::vector<T> GridFileSlab::layer_weights(std::size_t, long long) const;
GRID_FILE_VALUE(int)
GRID_FILE_VALUE(long long)
GRID_FILE_VALUE(float)
GRID_FILE_VALUE(double)
#undef GRID_FILE_VALUE
template std::string grid_flow_text(long long);
template std::string grid_flow_text(double);
