// The argument handling of the flowcut module: conversion of NumPy arrays
// and Python numbers by NumPy's same_kind rule, the value checks the library would otherwise
// stop the process on, and the shared rules of grid arguments (shapes,
// offsets, fields and weights), so that every class of the module refuses
// the same arguments with the same words.
#ifndef PYTHON_ARGUMENTS_H
#define PYTHON_ARGUMENTS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "maxflow/grid.h"
#include "maxflow/grid_geometry.h"
#include "maxflow/grid_structure.h"
#include "maxflow/grid_walk.h"
#include "maxflow/value_rules.h"

#if defined(__linux__)
#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#endif

namespace flowcut {

namespace py = pybind11;
using maxflow::for_each_grid_pair;

// ---- Argument types -----------------------------------------------------------

// An argument taken as given, converted later by the rules below, whose
// type reads in help() and in the stub as what the call accepts (Tag::name)
// rather than as pybind11's "handle". Returned, it is the object itself.
template <class Tag> struct Given {
    py::object object;
    operator py::handle() const { return object; }
    bool is_none() const { return object.is_none(); }
};

#define FLOWCUT_TYPE_NAME(Tag, text)                                    \
    struct Tag {                                                       \
        static constexpr auto name = py::detail::const_name(text);     \
    }
FLOWCUT_TYPE_NAME(ArrayTag, "numpy.typing.ArrayLike");
FLOWCUT_TYPE_NAME(OptionalArrayTag, "numpy.typing.ArrayLike | None");
FLOWCUT_TYPE_NAME(DTypeTag, "numpy.typing.DTypeLike");
FLOWCUT_TYPE_NAME(ShapeTag, "int | tuple[int, ...]");
FLOWCUT_TYPE_NAME(OffsetsTag, "int | Sequence[Sequence[int]] | numpy.ndarray | None");
FLOWCUT_TYPE_NAME(IntTag, "int");
FLOWCUT_TYPE_NAME(RealTag, "float");
FLOWCUT_TYPE_NAME(FlowTag, "int | float");
#undef FLOWCUT_TYPE_NAME

typedef Given<ArrayTag> ArrayLike;                  // a number or an array of numbers
typedef Given<OptionalArrayTag> OptionalArrayLike;  // the same, or None
typedef Given<DTypeTag> DTypeLike;
typedef Given<ShapeTag> ShapeLike;
typedef Given<OffsetsTag> OffsetsLike;              // a number of neighbours, offsets, a structure, None
typedef Given<IntTag> Integer;
typedef Given<RealTag> Real;
typedef Given<FlowTag> Flow;                        // a flow: int for integer dtypes, else float

}  // namespace flowcut

namespace pybind11::detail {
template <class Tag> struct type_caster<flowcut::Given<Tag>> {
    PYBIND11_TYPE_CASTER(flowcut::Given<Tag>, Tag::name);
    bool load(handle src, bool)
    {
        value.object = reinterpret_borrow<object>(src);
        return true;
    }
    static handle cast(const flowcut::Given<Tag>& given, return_value_policy, handle)
    {
        return given.object.inc_ref();
    }
};
}  // namespace pybind11::detail

namespace flowcut {


// ---- Errors -----------------------------------------------------------------

// A fatal error of the library other than running out of memory.
struct LibraryError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The graphs' error handler: the library then unwinds instead of exiting.
inline void throw_library_error(const char* message)
{
    if (std::strcmp(message, "Not enough memory!") == 0) throw std::bad_alloc();
    throw LibraryError(message);
}

inline std::string dtype_text(const py::dtype& dtype)
{
    return dtype.attr("name").cast<std::string>();
}

template <class T> std::string dtype_name()
{
    return dtype_text(py::dtype::of<T>());
}

template <class T> std::string text(T value)
{
    if constexpr (std::is_floating_point_v<T>) return py::repr(py::float_(static_cast<double>(value)));
    else if constexpr (std::is_same_v<T, bool>) return value ? "True" : "False";
    else return std::to_string(value);
}

inline std::string at_index(std::size_t k, std::size_t n)
{
    return n == 1 ? std::string() : " at index " + std::to_string(k);
}

// ---- Memory -------------------------------------------------------------------

// The bytes this process may still obtain, at most: the machine's memory and
// swap, and what an address-space limit leaves of the space in use.
inline long double obtainable_bytes()
{
    long double room = std::numeric_limits<long double>::infinity();
#if defined(__linux__)
    struct sysinfo machine;
    if (sysinfo(&machine) == 0)
        room = (static_cast<long double>(machine.totalram) + machine.totalswap) * machine.mem_unit;
    rlimit limit;
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        unsigned long pages = 0;  // the address space in use
        if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
            if (std::fscanf(statm, "%lu", &pages) != 1) pages = 0;
            std::fclose(statm);
        }
        room = std::min(room, static_cast<long double>(limit.rlim_cur) -
                                  static_cast<long double>(pages) * static_cast<long double>(sysconf(_SC_PAGESIZE)));
    }
#endif
    return room;
}

// MemoryError, before anything changes, for a call whose new records alone
// need more than the process can obtain: it would otherwise grow until an
// allocation failed midway, or until the kernel ended the interpreter.
inline void check_memory(long double bytes, const std::string& what)
{
    if (bytes <= obtainable_bytes()) return;
    const std::string message = what + " would take " + std::to_string(static_cast<unsigned long long>(bytes)) +
                                " bytes, more than this process can obtain";
    PyErr_SetString(PyExc_MemoryError, message.c_str());
    throw py::error_already_set();
}

// ---- Exact conversion of numbers -----------------------------------------------

// Whether integer s lies in the range of integer type T.
template <class T, class S> bool in_range(S s)
{
    if constexpr (std::is_signed_v<S>) {
        if (s < 0)
            return std::is_signed_v<T> &&
                   static_cast<long long>(s) >= static_cast<long long>(std::numeric_limits<T>::min());
    }
    return static_cast<unsigned long long>(s) <= static_cast<unsigned long long>(std::numeric_limits<T>::max());
}

// Converts s to T by NumPy's same_kind rule: into a floating type any real
// value rounds to the nearest one (NaN and infinities pass, and the value
// checks refuse them by name); into an integer type only integers pass.
// Either way a finite value beyond T's range is refused, where NumPy would
// wrap it or make it infinite.
enum class Cast { done, beyond_range, not_integral };

template <class T, class S> Cast cast_same_kind(S s, T& out)
{
    if constexpr (std::is_floating_point_v<T>) {
        const T t = static_cast<T>(s);
        if constexpr (std::is_floating_point_v<S>) {
            if (maxflow::values::is_finite(s) && !maxflow::values::is_finite(t)) return Cast::beyond_range;
        }
        out = t;
        return Cast::done;
    } else if constexpr (std::is_integral_v<S>) {
        if (!in_range<T>(s)) return Cast::beyond_range;
        out = static_cast<T>(s);
        return Cast::done;
    } else {
        if (!maxflow::values::is_finite(s) || s != std::trunc(s)) return Cast::not_integral;
        const long double v = s;
        if (v < static_cast<long double>(std::numeric_limits<T>::min()) ||
            v > static_cast<long double>(std::numeric_limits<T>::max()))
            return Cast::beyond_range;
        out = static_cast<T>(s);
        return Cast::done;
    }
}

// Calls f with a typed null pointer for the element type of a NumPy array
// of real numbers; TypeError for any other dtype.
template <bool integers_only, class F> void visit_real_dtype(const py::dtype& dtype, const std::string& name, F&& f)
{
    const char kind = dtype.kind();
    const auto size = dtype.itemsize();
    if (kind == 'i' || kind == 'u') {
        const bool s = kind == 'i';
        if (size == 1) return s ? f(static_cast<std::int8_t*>(nullptr)) : f(static_cast<std::uint8_t*>(nullptr));
        if (size == 2) return s ? f(static_cast<std::int16_t*>(nullptr)) : f(static_cast<std::uint16_t*>(nullptr));
        if (size == 4) return s ? f(static_cast<std::int32_t*>(nullptr)) : f(static_cast<std::uint32_t*>(nullptr));
        if (size == 8) return s ? f(static_cast<std::int64_t*>(nullptr)) : f(static_cast<std::uint64_t*>(nullptr));
    }
    if constexpr (!integers_only) {
        if (kind == 'b') return f(static_cast<bool*>(nullptr));
        if (kind == 'f' && size == 4) return f(static_cast<float*>(nullptr));
        if (kind == 'f' && size == 8) return f(static_cast<double*>(nullptr));
    }
    throw py::type_error(name + " must hold " + (integers_only ? "integers" : "real numbers") + ", not " +
                         dtype_text(dtype));
}

inline const int contiguous_aligned = py::array::c_style | py::detail::npy_api::NPY_ARRAY_ALIGNED_;

// `obj` as a NumPy array with `flags` (a copy when it lacks them). What
// NumPy cannot read as an array is TypeError; a copy it cannot allocate
// stays MemoryError.
inline py::array numpy_array(py::handle obj, const std::string& name, int flags = 0)
{
    PyObject* a = py::detail::npy_api::get().PyArray_FromAny_(
        obj.ptr(), nullptr, 0, 0, py::detail::npy_api::NPY_ARRAY_ENSUREARRAY_ | flags, nullptr);
    if (a) return py::reinterpret_steal<py::array>(a);
    if (PyErr_ExceptionMatches(PyExc_MemoryError)) throw py::error_already_set();
    PyErr_Clear();
    throw py::type_error(name + " must be a number or an array of numbers");
}

// `obj` as a C-contiguous, aligned NumPy array in native byte order; the
// object itself when it already is one. Half floats become float32, which
// holds each of them exactly.
inline py::array as_numpy(py::handle obj, const std::string& name)
{
    py::array a = numpy_array(obj, name, contiguous_aligned);
    if (!a.dtype().attr("isnative").cast<bool>()) a = a.attr("astype")(a.dtype().attr("newbyteorder")("="));
    if (a.dtype().kind() == 'f' && a.dtype().itemsize() == 2) a = a.attr("astype")(py::dtype::of<float>());
    return a;
}

// An array of T cast from `obj` by NumPy's same_kind rule (cast_same_kind):
// `obj` itself when its dtype and layout fit, else a converted copy.
// ValueError names the first value that is refused.
template <class T> py::array_t<T> cast_array(py::handle obj, const std::string& name)
{
    if (py::array_t<T, py::array::c_style>::check_(obj) &&
        (py::reinterpret_borrow<py::array>(obj).flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_))
        return py::reinterpret_borrow<py::array_t<T>>(obj);
    const py::array a = as_numpy(obj, name);
    std::vector<py::ssize_t> shape(a.shape(), a.shape() + a.ndim());
    py::array_t<T> out(shape);
    T* dst = out.mutable_data();
    const std::size_t n = static_cast<std::size_t>(a.size());
    visit_real_dtype<false>(a.dtype(), name, [&](auto* tag) {
        using S = std::remove_pointer_t<decltype(tag)>;
        const S* src = static_cast<const S*>(a.data());
        for (std::size_t k = 0; k < n; k++)
            if (const Cast cast = cast_same_kind(src[k], dst[k]); cast != Cast::done)
                throw py::value_error(name + at_index(k, n) + " (" + text(src[k]) + ") " +
                                      (cast == Cast::beyond_range
                                           ? "lies beyond the range of " + dtype_name<T>()
                                           : "is not an integer, which " + dtype_name<T>() +
                                                 " needs; round the values or cast them to an integer dtype first"));
    });
    return out;
}

// One value per item, or one value for every item: the arguments of the
// array operations, where scalars broadcast.
template <class T> struct Column {
    py::array_t<T> array;      // keeps the values alive; 0-d for a scalar
    const T* data = nullptr;
    std::size_t step = 0;      // 0 for a scalar

    T at(std::size_t k) const { return data[k * step]; }
    bool scalar() const { return step == 0; }
    std::vector<py::ssize_t> shape() const { return {array.shape(), array.shape() + array.ndim()}; }
};

template <class T> Column<T> column(py::handle obj, const std::string& name)
{
    Column<T> c;
    c.array = cast_array<T>(obj, name);
    c.data = c.array.data();
    c.step = c.array.ndim() == 0 ? 0 : 1;
    if (c.array.size() == 0 && c.array.ndim() > 0) c.data = nullptr;
    return c;
}

// Node ids or arc indices, any integer dtype, each in [0, count); IndexError
// names the first that is not.
struct Ids {
    py::array_t<int> array;
    const int* data = nullptr;
    std::size_t step = 0;

    int at(std::size_t k) const { return data[k * step]; }
    std::vector<py::ssize_t> shape() const { return {array.shape(), array.shape() + array.ndim()}; }
    std::size_t size() const { return static_cast<std::size_t>(array.size()); }
};

inline Ids indices(py::handle obj, long long count, const std::string& name, const std::string& what)
{
    Ids ids;
    const py::array a = py::array_t<int, py::array::c_style>::check_(obj) ? py::reinterpret_borrow<py::array>(obj)
                                                                          : as_numpy(obj, name);
    if (a.dtype().kind() == 'b') throw py::type_error(name + " must hold integers, not bool");
    const std::size_t n = static_cast<std::size_t>(a.size());
    // NumPy gives an empty list float64; with nothing in it there is nothing to refuse.
    if (n == 0) {
        visit_real_dtype<false>(a.dtype(), name, [](auto*) {});
        ids.array = py::array_t<int>(std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim()));
        ids.step = ids.array.ndim() == 0 ? 0 : 1;
        return ids;
    }
    visit_real_dtype<true>(a.dtype(), name, [&](auto* tag) {
        using S = std::remove_pointer_t<decltype(tag)>;
        const S* src = static_cast<const S*>(a.data());
        // Negative values convert to unsigned values beyond any count.
        const unsigned long long limit = static_cast<unsigned long long>(count);
        bool all_in_range = true;
        for (std::size_t k = 0; k < n; k++) all_in_range &= static_cast<unsigned long long>(src[k]) < limit;
        if (all_in_range) return;
        for (std::size_t k = 0; k < n; k++)
            if (static_cast<unsigned long long>(src[k]) >= limit)
                throw py::index_error(name + at_index(k, n) + " (" + text(src[k]) + ") is not " + what +
                                      " in [0, " + std::to_string(count) + ")");
    });
    ids.array = cast_array<int>(a, name);
    ids.data = ids.array.data();
    ids.step = ids.array.ndim() == 0 ? 0 : 1;
    return ids;
}

inline Ids node_ids(py::handle obj, long long node_count, const std::string& name)
{
    return indices(obj, node_count, name, "a node id");
}

// The number of items of an array operation: the common size of its
// non-scalar arguments, which must have one shape; 1 when all are scalars.
inline std::size_t common_size(const std::vector<std::pair<std::vector<py::ssize_t>, std::string>>& arguments)
{
    const std::pair<std::vector<py::ssize_t>, std::string>* first = nullptr;
    for (const auto& argument : arguments) {
        if (argument.first.empty()) continue;
        if (!first) first = &argument;
        else if (argument.first != first->first)
            throw py::value_error(argument.second + " and " + first->second + " differ in shape");
    }
    if (!first) return 1;
    std::size_t n = 1;
    for (py::ssize_t extent : first->first) n *= static_cast<std::size_t>(extent);
    return n;
}

// Value checks of the capacities the library refuses.
// Whether every value of a column is a capacity the library takes (finite,
// >= 0) and, with `doubled`, one whose double fits T too: a symmetric pair.
// One pass without branches, so that large arrays cost little; the
// per-item checks below then find and name the first bad value.
template <class T> bool all_capacities(const T* data, std::size_t n, bool doubled)
{
    const T limit = doubled ? std::numeric_limits<T>::max() / 2 : std::numeric_limits<T>::max();
    bool usable = true;
    for (std::size_t k = 0; k < n; k++) usable &= (data[k] >= 0) & (data[k] <= limit);  // false for NaN
    return usable;
}

// (Messages are composed only on failure: the checks run once per item.)
template <class T> void check_capacity(T value, const char* name, std::size_t k, std::size_t n)
{
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(value)) throw py::value_error(name + at_index(k, n) + " is not a number");
        if (std::isinf(value)) throw py::value_error(name + at_index(k, n) + " is infinite");
    }
    if (value < 0) throw py::value_error(name + at_index(k, n) + " is negative (" + text(value) + ")");
}

template <class T> void check_finite(T value, const char* name, std::size_t k, std::size_t n)
{
    if (!maxflow::values::is_finite(value)) throw py::value_error(name + at_index(k, n) + " is not finite");
}

// A Python integer (or anything with __index__) as a long long; values
// beyond its range come back clamped, which every caller refuses as too large.
inline long long python_integer(py::handle obj, const std::string& name)
{
    if (py::isinstance<py::bool_>(obj)) throw py::type_error(name + " must be an integer, not bool");
    PyObject* index = PyNumber_Index(obj.ptr());
    if (!index) {
        PyErr_Clear();
        throw py::type_error(name + " must be an integer");
    }
    int overflow = 0;
    long long value = PyLong_AsLongLongAndOverflow(index, &overflow);
    Py_DECREF(index);
    if (overflow) value = overflow > 0 ? LLONG_MAX : LLONG_MIN;
    return value;
}

// A grid's shape from a sequence of positive extents, of any number of axes.
inline std::vector<int> grid_shape(py::handle obj)
{
    std::vector<long long> extents;
    const py::object items = py::isinstance<py::sequence>(obj) ? py::reinterpret_borrow<py::object>(obj)
                                                                : py::make_tuple(obj);
    for (py::handle e : items) {
        extents.push_back(python_integer(e, "a grid's extent"));
        const std::string problem = maxflow::grid_extents_problem(extents);
        if (!problem.empty()) throw py::value_error(problem);
    }
    if (extents.empty()) throw py::value_error("a grid has at least one axis");
    return std::vector<int>(extents.begin(), extents.end());
}


inline void require_scalars(std::initializer_list<std::vector<py::ssize_t>> shapes, const char* function,
                     const char* array_function)
{
    for (const auto& shape : shapes)
        if (!shape.empty())
            throw py::type_error(std::string(function) + " takes single values; " + array_function + " takes arrays");
}

inline void check_default_segment(int segment)
{
    if (segment != 0 && segment != 1) throw py::value_error("default must be flowcut.SOURCE or flowcut.SINK");
}

inline py::array_t<int> id_range(const std::vector<py::ssize_t>& shape, int first)
{
    py::array_t<int> ids(shape);
    int* out = ids.mutable_data();
    for (py::ssize_t k = 0; k < ids.size(); k++) out[k] = first + static_cast<int>(k);
    return ids;
}

// The offsets of a standard neighbourhood given by its number of
// neighbours (the library's grid_offsets): 4 or 8 in 2-D, 6, 18 or 26 in 3-D.
inline std::vector<std::vector<int>> connectivity_offsets(long long connectivity, std::size_t rank,
                                                          const std::string& name)
{
    const int r = static_cast<int>(rank);
    const std::vector<std::vector<int>> offsets =
        connectivity > 0 && connectivity <= 26 ? maxflow::grid_offsets(r, static_cast<int>(connectivity))
                                               : std::vector<std::vector<int>>();
    if (offsets.empty())
        throw py::value_error(name + " must be " +
                              (rank == 2 ? "4 or 8" : rank == 3 ? "6, 18 or 26" : "a list of offsets") +
                              " for a grid of " + std::to_string(rank) + " axes, not " + std::to_string(connectivity));
    return offsets;
}

// The offsets of neighbour pairs an argument `name` gives: None for the 4-
// or 6-neighbourhood, a number of neighbours (connectivity_offsets), or a
// sequence of offsets of `rank` integers each, checked by the grid
// builder's rules (none zero, none repeating or negating an earlier one)
// and not empty: weights, structures and the grid solver's directions are
// all counted per offset.
// `arcs_back` says how the caller gives the other direction of a pair, for
// the message on an offset that negates an earlier one; empty where a pair
// has no direction.
inline std::vector<std::vector<int>> offset_list(py::handle obj, std::size_t rank, const std::string& name,
                                                 const std::string& arcs_back = std::string())
{
    if (obj.is_none()) {
        if (rank != 2 && rank != 3)
            throw py::value_error("a grid of " + std::to_string(rank) + " axes has no default neighbourhood; give " +
                                  name);
        return maxflow::grid_offsets(static_cast<int>(rank), maxflow::axis_connectivity(rank));
    }
    if (py::isinstance<py::str>(obj) || py::isinstance<py::bytes>(obj))
        throw py::type_error(name + " must be a number of neighbours or a sequence of offsets, not a string");
    if (!py::isinstance<py::sequence>(obj) && !py::isinstance<py::array>(obj))
        return connectivity_offsets(python_integer(obj, name), rank, name);
    std::vector<std::vector<int>> offsets;
    for (py::handle item : obj) {
        if (!py::isinstance<py::sequence>(item) && !py::isinstance<py::array>(item))
            throw py::type_error(name + " must be a number of neighbours or a sequence of offsets, each a sequence "
                                        "of integers");
        std::vector<int> offset;
        for (py::handle d : item) {
            const long long v = python_integer(d, "an offset's entry");
            if (v < -INT_MAX || v > INT_MAX) throw py::value_error("an offset's entry does not fit an int");
            offset.push_back(static_cast<int>(v));
        }
        offsets.push_back(std::move(offset));
        std::string problem = maxflow::grid_offset_problem(
            offsets.size() - 1, rank, [&offsets](std::size_t j) -> const std::vector<int>& { return offsets[j]; });
        // The builder's advice names its own field for the arcs back.
        const std::size_t advice = problem.find(": give each pair once");
        if (advice != std::string::npos)
            problem = problem.substr(0, advice) + ": give each pair once" + (arcs_back.empty() ? "" : ", " + arcs_back);
        if (!problem.empty()) throw py::value_error(problem);
    }
    if (offsets.empty()) throw py::value_error(name + " is an empty list; give at least one offset");
    return offsets;
}

// Whether an offsets argument is a structure array: a NumPy array of the
// grid's rank with odd extents, its centre the cell itself. (A list of
// offsets as an array has two axes, the last of the grid's rank, so a 2-D
// grid's is never all odd.)
inline bool is_structure(py::handle obj, std::size_t rank)
{
    if (!py::isinstance<py::array>(obj)) return false;
    const py::array a = py::reinterpret_borrow<py::array>(obj);
    return maxflow::structure_shape_problem(std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim()), rank).empty();
}

inline std::string shape_text(const std::vector<py::ssize_t>& shape)
{
    std::string t = "(";
    for (std::size_t a = 0; a < shape.size(); a++) t += (a ? ", " : "") + std::to_string(shape[a]);
    return t + (shape.size() == 1 ? ",)" : ")");
}

// `obj` broadcast against a grid's shape by NumPy's rules: a scalar, or an
// array of one value, stays a single value; any other array becomes one of
// the grid's shape (a view; Column copies it into place).
inline py::object broadcast_to_grid(py::handle obj, const std::string& name, const std::vector<py::ssize_t>& shape)
{
    py::array a = numpy_array(obj, name);
    if (a.ndim() == 0) return std::move(a);
    if (a.size() == 1) return a.attr("reshape")(py::tuple());
    const std::vector<py::ssize_t> given(a.shape(), a.shape() + a.ndim());
    if (given == shape) return std::move(a);
    try {
        py::tuple extents(shape.size());
        for (std::size_t axis = 0; axis < shape.size(); axis++) extents[axis] = shape[axis];
        return py::module_::import("numpy").attr("broadcast_to")(a, extents);
    } catch (const py::error_already_set&) {
        throw py::value_error(name + " has shape " + shape_text(given) + ", which does not broadcast to the grid's " +
                              shape_text(shape));
    }
}

// A field of a grid: a scalar, or an array that broadcasts to the grid's shape.
template <class T> Column<T> grid_field(py::handle obj, const std::string& name, const std::vector<py::ssize_t>& shape)
{
    return column<T>(broadcast_to_grid(obj, name, shape), name);
}

// Weights of a grid's `count` offsets: one field for all of them (a scalar
// or an array that broadcasts to the grid), or one per offset: a list or
// tuple of fields, a 1-D array of one value per offset (for a grid of two or
// more axes), or an array whose first axis runs over the offsets.
template <class captype>
std::vector<Column<captype>> grid_weights(py::handle obj, const std::vector<py::ssize_t>& shape, std::size_t count,
                                          const std::string& name = "weights")
{
    std::vector<Column<captype>> weights;
    auto per_offset = [&](const py::sequence& items) {
        if (static_cast<std::size_t>(py::len(items)) != count)
            throw py::value_error(name + " has " + std::to_string(py::len(items)) + " entries for " +
                                  std::to_string(count) + " offsets");
        for (std::size_t k = 0; k < count; k++)
            weights.push_back(grid_field<captype>(items[k], name + "[" + std::to_string(k) + "]", shape));
        return weights;
    };
    if (py::isinstance<py::list>(obj) || py::isinstance<py::tuple>(obj))
        return per_offset(py::reinterpret_borrow<py::sequence>(obj));
    const py::array a = numpy_array(obj, name);
    std::vector<py::ssize_t> stacked = shape;
    stacked.insert(stacked.begin(), static_cast<py::ssize_t>(count));
    const std::vector<py::ssize_t> given(a.shape(), a.shape() + a.ndim());
    if (given == stacked) {
        // One array for all the offsets' slices, read in place when it fits.
        const Column<captype> all = column<captype>(a, name);
        const std::size_t cells = static_cast<std::size_t>(all.array.size()) / count;
        for (std::size_t k = 0; k < count; k++) {
            Column<captype> slice = all;
            slice.data = all.data + k * cells;
            weights.push_back(slice);
        }
        return weights;
    }
    const bool one_per_offset = (a.ndim() == 1 && shape.size() > 1 && given[0] == static_cast<py::ssize_t>(count)) ||
                                static_cast<std::size_t>(a.ndim()) == shape.size() + 1;
    if (one_per_offset) return per_offset(py::list(a));
    return std::vector<Column<captype>>(count, grid_field<captype>(a, name, shape));
}

// ValueError unless every value of a capacity column (n values, or one for a
// scalar) is finite and >= 0.
template <class T> void check_capacities(const Column<T>& values, std::size_t n, const std::string& name)
{
    if (values.scalar()) n = 1;
    else if (all_capacities(values.data, n, false)) return;
    for (std::size_t k = 0; k < n; k++) check_capacity(values.at(k), name.c_str(), k, n);
}

// ValueError unless the terminal capacities of a call can be added: before
// the first solve capacities (check_capacities); after it edits of either
// sign, only finite, since add_tweights nets them against the residuals (a
// negative one lowers a link, or moves it to the other terminal).
template <class T>
void check_terminal_additions(const Column<T>& source, const Column<T>& sink, std::size_t n, bool solved,
                              const std::string& source_name, const std::string& sink_name)
{
    if (!solved) {
        check_capacities(source, n, source_name);
        check_capacities(sink, n, sink_name);
        return;
    }
    for (std::size_t k = 0; k < n; k++) {
        check_finite(source.at(k), source_name.c_str(), k, n);
        check_finite(sink.at(k), sink_name.c_str(), k, n);
    }
}

// The terminal capacities of one call, netted item by item as the
// library's add_tweights nets them (> 0 from the source, < 0 to the sink)
// from the flow so far. Both classes check every item this way before the
// first library call.
template <class tcaptype, class flowtype> class TerminalEdits {
public:
    explicit TerminalEdits(flowtype flow) : total(flow) { add_magnitude(flow); }

    /// Nets `source` and `sink` into `residual`. Why that cannot be done
    /// without leaving the types; empty when it can, and then `residual` is
    /// what the call leaves.
    std::string add(tcaptype& residual, tcaptype source, tcaptype sink)
    {
        add_magnitude(residual);
        add_magnitude(source);
        add_magnitude(sink);
        items++;
        switch (maxflow::values::net_terminal_capacities(residual, source, sink, total)) {
        case maxflow::values::Netting::fits: return std::string();
        case maxflow::values::Netting::residual_overflow:
            return "overflow " + dtype_name<tcaptype>() + " with the residual";
        case maxflow::values::Netting::settled_overflow: return "settle a flow beyond " + dtype_name<flowtype>();
        case maxflow::values::Netting::net_overflow:
        case maxflow::values::Netting::net_unnegatable: break;
        }
        return "leave a residual beyond " + dtype_name<tcaptype>();
    }

    /// ValueError when the call leaves the flow below 0: it lowered links by
    /// more than they were given, and a node would pay a negative capacity.
    /// Floating values allow what rounding can take, once per netting in
    /// tcaptype and once per item summed in flowtype: a link lowered to
    /// nothing leaves 0 give or take that (SolveSession::settle_edited_flow).
    void check() const
    {
        if (total >= 0) return;
        if constexpr (std::is_floating_point_v<flowtype>) {
            const long double slack =
                (std::numeric_limits<tcaptype>::epsilon() +
                 static_cast<long double>(items + 1) * std::numeric_limits<flowtype>::epsilon()) * magnitudes;
            if (-total <= slack) return;
        }
        throw py::value_error("the terminal capacities would lower the flow so far below 0 (to " + text(total) +
                              "): they take more capacity from the links than was given to them");
    }

private:
    template <class T> void add_magnitude(T value)
    {
        if constexpr (std::is_floating_point_v<flowtype>) magnitudes += std::fabs(static_cast<long double>(value));
    }

    flowtype total;
    long double magnitudes = 0;  // of the flow and the values netted, which rounding is relative to
    std::size_t items = 0;
};

// ValueError unless every value can replace a residual terminal capacity:
// finite, and negatable (the solver negates a residual to the sink).
template <class T> void check_residual_values(const Column<T>& values, std::size_t n)
{
    for (std::size_t k = 0; k < n; k++) {
        check_finite(values.at(k), "values", k, n);
        if (!maxflow::values::can_negate(values.at(k)))
            throw py::value_error("values" + at_index(k, n) + " (" + text(values.at(k)) + ") has no negation in " +
                                  dtype_name<T>());
    }
}

// The arc pairs of a grid call at one offset: from every cell p to
// p + offset, of capacity forward at p, and back, of capacity reverse at p
// (the grid builder's weight and reverse weight).
template <class captype> struct GridPairs {
    std::vector<int> offset;
    Column<captype> forward, reverse;
    std::string name;  // for messages: what gave the capacities
};

// A column as the grid builder's field: its one value, or its array of `cells`.
template <class T> maxflow::GridField<T> grid_field_of(const Column<T>& values, std::size_t cells)
{
    return values.scalar() ? maxflow::GridField<T>::constant(values.at(0))
                           : maxflow::GridField<T>::array(values.data, cells);
}

// The pairs of a structure array (the library's structure_offsets), their
// capacities at every cell from one field of weights `w` (scalar or grid
// array) by StructureOffset::capacities.
template <class captype>
std::vector<GridPairs<captype>> structure_pairs(py::handle obj, const Column<captype>& w, bool symmetric,
                                                const std::vector<py::ssize_t>& shape, const std::string& name)
{
    const Column<captype> entries = column<captype>(obj, name);
    const std::size_t size = static_cast<std::size_t>(entries.array.size());
    check_capacities(entries, size, name);
    const std::vector<py::ssize_t> extent = entries.shape();
    std::size_t cells = 1;
    for (py::ssize_t e : shape) cells *= static_cast<std::size_t>(e);
    std::vector<GridPairs<captype>> pairs;
    for (const maxflow::StructureOffset<captype>& structure_pair : maxflow::structure_offsets(extent, entries.data)) {
        const std::vector<int>& c = structure_pair.offset;
        GridPairs<captype> pair{c, {}, {}, name + " at " + shape_text({c.begin(), c.end()})};
        auto refuse = [&](std::size_t p) {
            throw py::value_error("the capacities of " + pair.name + at_index(p, cells) + " lie beyond " +
                                  dtype_name<captype>() + ": the weights times the structure's entries");
        };
        if (w.scalar()) {
            captype forward, reverse;
            if (!structure_pair.capacities(w.at(0), w.at(0), symmetric, forward, reverse)) refuse(0);
            pair.forward = column<captype>(py::cast(forward), name);
            pair.reverse = column<captype>(py::cast(reverse), name);
        } else {
            pair.forward = column<captype>(py::array_t<captype>(shape), name);
            pair.reverse = column<captype>(py::array_t<captype>(shape), name);
            captype* forward = pair.forward.array.mutable_data();
            captype* reverse = pair.reverse.array.mutable_data();
            std::fill(forward, forward + cells, captype(0));
            std::fill(reverse, reverse + cells, captype(0));
            for_each_grid_pair(shape, {c}, [&](std::size_t p, std::size_t q, std::size_t) {
                if (!structure_pair.capacities(w.at(p), w.at(q), symmetric, forward[p], reverse[p])) refuse(p);
            });
        }
        pairs.push_back(std::move(pair));
    }
    return pairs;
}

// The arc pairs of a grid call (add_grid_edges of either class): `offsets`
// as offset_list or a structure array (is_structure), `weights` as
// grid_weights (one field with a structure), and the arcs back from
// `reverse_weights` when given, else the weights when `symmetric`, else
// nothing. `default_offsets` stands for offsets=None. Capacities are checked
// one by one; the sums of pairs are the caller's to check.
template <class captype>
std::vector<GridPairs<captype>> grid_pairs(py::handle weights_obj, py::handle offsets_obj, bool symmetric,
                                           py::handle reverse_obj, const std::vector<py::ssize_t>& shape,
                                           const std::vector<std::vector<int>>& default_offsets)
{
    std::size_t cells = 1;
    for (py::ssize_t e : shape) cells *= static_cast<std::size_t>(e);
    if (is_structure(offsets_obj, shape.size())) {
        if (!reverse_obj.is_none())
            throw py::value_error("reverse_weights go with a list of offsets: a structure gives both directions "
                                  "by its entries at opposite displacements");
        const Column<captype> w = grid_field<captype>(weights_obj, "weights", shape);
        check_capacities(w, cells, "weights");
        return structure_pairs(offsets_obj, w, symmetric, shape, "the structure");
    }
    const std::vector<std::vector<int>> offsets =
        offsets_obj.is_none() ? default_offsets
                              : offset_list(offsets_obj, shape.size(), "offsets",
                                            "the arcs back through reverse_weights or symmetric");
    const std::vector<Column<captype>> weights = grid_weights<captype>(weights_obj, shape, offsets.size());
    std::vector<Column<captype>> reverse;
    if (!reverse_obj.is_none()) reverse = grid_weights<captype>(reverse_obj, shape, offsets.size(), "reverse_weights");
    std::vector<GridPairs<captype>> pairs;
    for (std::size_t k = 0; k < offsets.size(); k++) {
        const std::string name = "weights of offset " + std::to_string(k);
        check_capacities(weights[k], cells, name);
        if (!reverse.empty()) check_capacities(reverse[k], cells, "reverse_" + name);
        pairs.push_back({offsets[k], weights[k],
                         !reverse.empty() ? reverse[k]
                         : symmetric      ? weights[k]
                                          : column<captype>(py::int_(0), name),
                         name});
    }
    return pairs;
}

// ValueError unless the two capacities of every pair of `pairs` sum within
// captype: the solvers move residual capacity between an arc and its
// reverse. One pass without branches when every value fits half the type.
template <class captype>
void check_pair_sums(const std::vector<GridPairs<captype>>& pairs, const std::vector<py::ssize_t>& shape)
{
    std::size_t cells = 1;
    for (py::ssize_t e : shape) cells *= static_cast<std::size_t>(e);
    for (const GridPairs<captype>& pair : pairs) {
        const bool halves = all_capacities(pair.forward.data, pair.forward.scalar() ? 1 : cells, true) &&
                            all_capacities(pair.reverse.data, pair.reverse.scalar() ? 1 : cells, true);
        if (halves) continue;
        for_each_grid_pair(shape, {pair.offset}, [&](std::size_t p, std::size_t, std::size_t) {
            const captype forward = pair.forward.at(p), reverse = pair.reverse.at(p);
            if (!maxflow::values::can_add(forward, reverse))
                throw py::value_error(pair.name + at_index(p, cells) + ": the capacities' sum (" + text(forward) +
                                      " + " + text(reverse) + ") does not fit " + dtype_name<captype>());
        });
    }
}

// ---- Pickled states -------------------------------------------------------------

// Item `key` of a pickled state.
inline py::object state_item(const py::dict& state, const char* key)
{
    if (!state.contains(key)) throw py::value_error(std::string("it has no '") + key + "'");
    return state[key];
}

// Array `key` of a pickled state, of exactly `shape`: a state holds whole
// arrays, none to broadcast.
inline py::array state_array(const py::dict& state, const char* key, const std::vector<py::ssize_t>& shape)
{
    const py::array a = numpy_array(state_item(state, key), key);
    const std::vector<py::ssize_t> given(a.shape(), a.shape() + a.ndim());
    if (given != shape)
        throw py::value_error(std::string(key) + " has shape " + shape_text(given) + ", not " + shape_text(shape));
    return a;
}

// The flow so far of a pickled state: one number, finite and >= 0 as
// every solve and every capacity leave it.
template <class flowtype> flowtype state_flow(const py::dict& state)
{
    const Column<flowtype> flow = column<flowtype>(state_array(state, "flow", {}), "flow");
    check_capacity(flow.at(0), "flow", 0, 1);
    return flow.at(0);
}

// The network `restore()` rebuilds from a pickled state, checked as any
// call's arguments are; a state it refuses raises ValueError naming the
// class `name`.
template <class F> auto restored(const char* name, F&& restore)
{
    try {
        return restore();
    } catch (const py::builtin_exception& refused) {
        throw py::value_error(std::string("not a state of a flowcut.") + name + ": " + refused.what());
    }
}

// ---- The dtype table --------------------------------------------------------------

// The library's types behind a capacity dtype.
template <class C, class T, class F> struct CapacityTypes {
    typedef C captype;   // arc capacities: the dtype itself
    typedef T tcaptype;  // terminal capacities
    typedef F flowtype;  // the flow
};

// The NumPy dtype `obj` names; TypeError when it names none.
inline py::dtype numpy_dtype(py::handle obj)
{
    try {
        return py::dtype::from_args(py::reinterpret_borrow<py::object>(obj));
    } catch (const py::error_already_set&) {
        throw py::type_error("dtype must be a NumPy integer or floating type");
    }
}

// Calls f with the CapacityTypes of the dtype `obj` names, for both classes
// of the module; TypeError, naming what was given, for a dtype without an
// instantiation. 16- and 32-bit capacities sum their flow in 64 bits: a sum
// of capacities that each fit 32 bits does not, and Python's numbers hold it
// anyway. int16 arcs take int32 terminal capacities, which a pixel's data
// term often needs.
template <class F> auto with_capacity_types(py::handle obj, F&& f)
{
    const py::dtype dtype = numpy_dtype(obj);
    const char kind = dtype.kind();
    const auto size = dtype.itemsize();
    if (kind == 'i' && size == 2) return f(CapacityTypes<short, int, long long>());
    if (kind == 'i' && size == 4) return f(CapacityTypes<int, int, long long>());
    if (kind == 'i' && size == 8) return f(CapacityTypes<long long, long long, long long>());
    if (kind == 'f' && size == 4) return f(CapacityTypes<float, float, double>());
    if (kind == 'f' && size == 8) return f(CapacityTypes<double, double, double>());
    // A dtype of numbers reads best by its name, any other by what was given.
    const bool numbers = kind == 'b' || kind == 'i' || kind == 'u' || kind == 'f' || kind == 'c';
    throw py::type_error("dtype must be int16, int32, int64, float32 or float64, not " +
                         (numbers ? dtype_text(dtype) : py::repr(obj).cast<std::string>()));
}

// OverflowError when a solve could carry the flow beyond flowtype, by the
// library's bound (maxflow::values::flow_bound_fits): the library would stop the
// process mid-solve. `residual_at(i)` is the residual terminal capacity of
// node or cell i of `count`.
template <class flowtype, class ResidualAt>
void check_flow_bound_of(flowtype flow, std::size_t count, ResidualAt residual_at)
{
    if (!maxflow::values::flow_bound_fits(flow, count, residual_at)) {
        const std::string message = "the flow could exceed " + dtype_name<flowtype>() +
                                    ": the residual capacities from the source and those to the sink "
                                    "both sum beyond it";
        PyErr_SetString(PyExc_OverflowError, message.c_str());
        throw py::error_already_set();
    }
}

}  // namespace flowcut

#endif
