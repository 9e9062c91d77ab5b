#include "grid_files.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <memory>
#include <new>
#include <type_traits>

#include "maxflow/grid_graph.h"
#include "npy_array.h"

namespace {

[[noreturn]] void out_of_memory(const char*)
{
    throw std::bad_alloc();
}

// The arrays of one run and their values in the solver's type T: in place
// where a file holds T already, else converted into storage kept here.
template <typename T> class Fields {
public:
    GridField<T> field(const NpyArray& array, std::size_t first, std::size_t count)
    {
        if (const T* in_place = array.template as<T>()) return GridField<T>::array(in_place + first, count);
        copies.emplace_back(count);
        std::vector<T>& values = copies.back();
        for (std::size_t k = 0; k < count; k++) {
            if constexpr (std::is_integral_v<T>) {
                long long v = 0;
                array.integer(first + k, v);
                values[k] = static_cast<T>(v);
            } else {
                values[k] = static_cast<T>(array.real(first + k));
            }
        }
        return GridField<T>::array(values);
    }

private:
    std::vector<std::vector<T>> copies;
};

template <typename T> std::string flow_text(T flow)
{
    if constexpr (std::is_integral_v<T>) {
        return std::to_string(flow);
    } else {
        char text[64];
        const auto end = std::to_chars(text, text + sizeof text, flow).ptr;
        return std::string(text, end);
    }
}

template <typename T, typename F>
GridCut cut(const GridFiles& files, const NpyArray& source, const NpyArray& sink, const std::vector<NpyArray>& weights,
            const std::vector<std::vector<int>>& offsets, std::size_t cells, bool segments, const char* type_name)
{
    Fields<T> fields;
    GridDescription<T, T> grid;
    grid.shape = files.shape;
    grid.source_caps = fields.field(source, 0, cells);
    grid.sink_caps = fields.field(sink, 0, cells);
    // One file of the grid's shape serves every offset, read (and converted) once.
    const bool one_for_all = weights.size() == 1 && weights[0].size() == cells;
    const GridField<T> shared = one_for_all ? fields.field(weights[0], 0, cells) : GridField<T>();
    for (std::size_t k = 0; k < offsets.size(); k++) {
        const GridField<T> w = one_for_all           ? shared
                               : weights.size() == 1 ? fields.field(weights[0], k * cells, cells)
                                                     : fields.field(weights[k], 0, cells);
        grid.neighbours.push_back({offsets[k], w, std::nullopt});
    }
    const std::string problem = GridGraph<T, T, F>::problem(grid);
    if (!problem.empty()) throw GridFilesError(problem);
    auto graph = std::make_unique<GridGraph<T, T, F>>(grid, out_of_memory);
    GridCut result;
    graph->set_threads(files.threads);
    result.flow = flow_text(graph->maxflow());
    result.value_type = type_name;
    if (segments) {
        result.sink_side.resize(cells);
        for (std::size_t p = 0; p < cells; p++)
            result.sink_side[p] = graph->what_segment(static_cast<int>(p)) == GridGraph<T, T, F>::SINK;
    }
    return result;
}

// Whether every value of the integer arrays is at most `limit` in magnitude;
// throws for a value beyond long long.
bool integers_within(const std::vector<const NpyArray*>& arrays, long long limit)
{
    bool within = true;
    for (const NpyArray* a : arrays)
        for (std::size_t k = 0; k < a->size(); k++) {
            long long v = 0;
            if (!a->integer(k, v))
                throw GridFilesError(a->path() + ": element " + std::to_string(k) + " is beyond 64-bit integers");
            if (v > limit || v < -limit) within = false;
        }
    return within;
}

} // namespace

GridCut cut_grid_files(const GridFiles& files, bool segments)
{
    const int rank = static_cast<int>(files.shape.size());
    const std::vector<std::vector<int>> offsets = grid_offsets(rank, files.connectivity);
    if (offsets.empty())
        throw GridFilesError("a " + std::to_string(rank) + "-D grid has no neighbourhood " +
                             std::to_string(files.connectivity) + " (2-D: 4 or 8; 3-D: 6, 18 or 26)");
    std::vector<long long> shape(files.shape.begin(), files.shape.end());
    std::size_t cells = 1;
    for (int extent : files.shape) cells *= static_cast<std::size_t>(extent);
    if (files.weights.size() != 1 && files.weights.size() != offsets.size())
        throw GridFilesError(
            "neighbourhood " + std::to_string(files.connectivity) + " has " + std::to_string(offsets.size()) +
            " offsets: give one weight file per offset, or one for all, not " + std::to_string(files.weights.size()));

    const NpyArray source(files.source), sink(files.sink);
    std::vector<NpyArray> weights;
    for (const std::string& path : files.weights) weights.emplace_back(path);
    const auto require_shape = [&](const NpyArray& a, const std::vector<long long>& expected, const std::string& also) {
        if (a.shape() != expected)
            throw GridFilesError(a.path() + ": shape " + npy_shape_text(a.shape()) + ", the grid needs " +
                                 npy_shape_text(expected) + also);
    };
    require_shape(source, shape, "");
    require_shape(sink, shape, "");
    if (weights.size() == 1 && weights[0].shape() != shape) {
        std::vector<long long> stacked{static_cast<long long>(offsets.size())};
        stacked.insert(stacked.end(), shape.begin(), shape.end());
        require_shape(weights[0], stacked, " (or " + npy_shape_text(shape) + ": the same weights for every offset)");
    } else {
        for (const NpyArray& w : weights) require_shape(w, shape, "");
    }

    std::vector<const NpyArray*> arrays{&source, &sink};
    for (const NpyArray& w : weights) arrays.push_back(&w);
    bool all_integer = true, all_float32 = true;
    for (const NpyArray* a : arrays) {
        if (!a->is_integer()) all_integer = false;
        if (a->type() != NpyType::float32) all_float32 = false;
    }
    if (all_integer) {
        if (integers_within(arrays, 1LL << 30))
            return cut<int, long long>(files, source, sink, weights, offsets, cells, segments, "int");
        return cut<long long, long long>(files, source, sink, weights, offsets, cells, segments, "int64");
    }
    if (all_float32) return cut<float, double>(files, source, sink, weights, offsets, cells, segments, "float");
    for (const NpyArray* a : arrays)
        if (a->is_integer() && !integers_within({a}, 1LL << 53))
            throw GridFilesError(a->path() + ": integers beyond 2^53 cannot be cut exactly with "
                                             "the floating-point arrays beside them");
    return cut<double, double>(files, source, sink, weights, offsets, cells, segments, "double");
}
