// flowcut.expansion, flowcut.swap and flowcut.energy: multi-label energies
// lowered by the library's labelling engine.
//
// The arguments become a maxflow::labelling::Problem that reads the caller's arrays
// in place when they already have the energy's type (int64 or float64) and
// a C-contiguous layout, and copies cast by NumPy's same_kind rule otherwise. The energy's
// type is long long when every cost, weight and truncation is an integer
// (or bool), double as soon as one is real: integer energies stay exact.
//
// The engine names the first problem of a description it refuses in a
// sentence, which becomes a ValueError: the moves' entry points return it
// rather than stop, and energy() is asked its problem functions first. What
// the engine cannot see is checked here: array shapes, the names of
// pairwise terms, Python numbers that do not fit its ints. The moves run
// without the GIL.
#include "labelling_binding.h"

#include <climits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "arguments.h"
#include "maxflow/labelling.h"

namespace py = pybind11;
using namespace flowcut;

namespace {

// The energy's arguments, as Python passed them.
struct EnergyArguments {
    // These are borrowed handles that own nothing: the Python call keeps the objects alive while
    // `moves` or `energy` runs, so a copy of this struct must not outlive that call. None marks an
    // argument left out, and `edges` being None is what selects a grid.
    py::handle unary, pairwise, weights, truncation, neighbourhood, edges, label_costs;
};

// The options of a run of moves, as Python passed them.
struct MoveArguments {
    py::handle labels, max_cycles, seed, order, threads;
};

// A problem and the arrays it reads, which live as long as it does.
template <class value> struct Description {
    // Holds raw pointers into the arrays below, so none of them may be reassigned once its pointer
    // has been taken.
    maxflow::labelling::Problem<value> problem;
    // The shape of `unary` without its label axis. Labellings coming in must have exactly this
    // shape, and the labels returned get it too.
    std::vector<py::ssize_t> cells_shape;  // the grid's shape, or (nodes,)
    // `table` stays empty when the pairwise term is given by name.
    py::array_t<value> unary, table;
    std::vector<Column<value>> weights;    // one per grid offset, or one for all edges
    // Empty for a grid.
    std::optional<Ids> edges;
};

// Whether `obj` holds floating values: a list or tuple (weights per offset) when any item does.
bool holds_reals(py::handle obj, const std::string& name)
{
    // Tested before any conversion to an array: a None truncation or a name such as 'potts' says
    // nothing about the type of the energy.
    if (obj.is_none() || py::isinstance<py::str>(obj)) return false;
    if (py::isinstance<py::list>(obj) || py::isinstance<py::tuple>(obj)) {
        // Recursion reaches nested lists and stops at the first real: [1, [2, 0.5]] gives true at
        // 0.5. An empty list gives false and so counts as integer, although NumPy would make a
        // float64 array of it.
        for (py::handle item : obj)
            if (holds_reals(item, name)) return true;
        return false;
    }
    // Kind 'f' covers NumPy's floating types of every width. Other kinds give false here and are
    // left for the later cast to convert or refuse.
    return numpy_array(obj, name).dtype().kind() == 'f';
}

bool real_energy(const EnergyArguments& a)
{
    return holds_reals(a.unary, "unary") || holds_reals(a.pairwise, "pairwise") || holds_reals(a.weights, "weights") ||
           holds_reals(a.truncation, "truncation") || holds_reals(a.label_costs, "label_costs");
}

// Copies the extents into a vector so that shapes can be compared with == and printed. An array
// with no axes gives an empty vector.
std::vector<py::ssize_t> shape_of(const py::array& a) { return {a.shape(), a.shape() + a.ndim()}; }

// Narrows a NumPy extent, which is wider than int on 64-bit platforms, after testing it; INT_MAX
// itself still passes. `what` is the plural noun that goes into the message.
int checked_count(py::ssize_t n, const char* what)
{
    if (n > INT_MAX) throw py::value_error(std::string("unary has more ") + what + " than an int counts");
    return static_cast<int>(n);
}

// Fills `d.problem.pairwise` from a name or a table and then applies the truncation, which has to
// come last because its check depends on the kind just chosen. `d.problem.labels` must already be
// set, as it fixes the shape a table must have.
template <class value> void describe_pairwise(Description<value>& d, const EnergyArguments& a)
{
    const int L = d.problem.labels;
    // A reference, so the assignments below write straight into the problem.
    maxflow::labelling::Pairwise<value>& V = d.problem.pairwise;
    if (py::isinstance<py::str>(a.pairwise)) {
        const std::string name = a.pairwise.cast<std::string>();
        // Names are matched exactly, case included: 'Potts' ends in the error below.
        if (name == "potts") V = maxflow::labelling::Pairwise<value>::potts();
        else if (name == "linear") V = maxflow::labelling::Pairwise<value>::linear();
        else if (name == "quadratic") V = maxflow::labelling::Pairwise<value>::quadratic();
        else
            throw py::value_error("pairwise must be 'potts', 'linear', 'quadratic' or an (L, L) array, not '" + name +
                                  "'");
    } else {
        // The converted table is kept in `d`, not in a local, because the problem is handed a
        // pointer to its data.
        d.table = cast_array<value>(a.pairwise, "pairwise");
        // Both axes are compared, not just the number of entries: for 3 labels (3, 3) passes,
        // while a flat (9,) is refused.
        const std::vector<py::ssize_t> square = {L, L};
        if (shape_of(d.table) != square)
            throw py::value_error("pairwise has shape " + shape_text(shape_of(d.table)) + "; for " +
                                  std::to_string(L) + " labels a table has shape " + shape_text(square));
        V = maxflow::labelling::Pairwise<value>::of_table(d.table.data(), static_cast<std::size_t>(d.table.size()));
    }
    if (a.truncation.is_none()) return;
    // A truncation given with 'potts' or a table is an error rather than being silently ignored.
    if (V.kind != maxflow::labelling::PairwiseKind::linear && V.kind != maxflow::labelling::PairwiseKind::quadratic)
        throw py::value_error("truncation applies to 'linear' and 'quadratic' only");
    // The cast uses the energy's type, so an integer 2 becomes 2.0 when some other argument is
    // real.
    const py::array_t<value> t = cast_array<value>(a.truncation, "truncation");
    // A list such as [2] has one axis and is refused. The test also guarantees that there is
    // exactly one element for the read below.
    if (t.ndim() != 0) throw py::type_error("truncation must be a number");
    // The number is copied, so `t` may go away on return.
    V.truncation = *t.data();
}

// Turns the neighbourhood and the weights into one neighbour entry per offset. It reads
// `d.cells_shape`, which `describe` sets beforehand.
template <class value> void describe_grid(Description<value>& d, const EnergyArguments& a)
{
    // The number of grid axes is passed along because an offset needs one component per axis.
    const std::vector<std::vector<int>> offsets = offset_list(a.neighbourhood, d.cells_shape.size(), "neighbourhood");
    // The offsets are resolved first since their number decides how many weight columns there must
    // be.
    d.weights = grid_weights<value>(a.weights, d.cells_shape, offsets.size());
    // The product of the extents, which is the length of each per-cell weight array: a (4, 5) grid
    // gives 20.
    std::size_t cells = 1;
    for (py::ssize_t extent : d.cells_shape) {
        d.problem.shape.push_back(static_cast<int>(extent));
        cells *= static_cast<std::size_t>(extent);
    }
    // Entry k of `d.weights` belongs to offset k, so the two sequences must keep the same order.
    for (std::size_t k = 0; k < offsets.size(); k++) {
        const Column<value>& w = d.weights[k];
        // A scalar column is passed as one value for all pairs of this offset. Otherwise the field
        // gets a pointer to the column's data, which `d.weights` keeps alive.
        d.problem.neighbours.push_back({offsets[k], w.scalar() ? maxflow::GridField<value>::constant(w.at(0))
                                                               : maxflow::GridField<value>::array(w.data, cells)});
    }
}

// Describes a graph instead of a grid: the nodes come from the first axis of `unary`, the pairs
// from `edges`.
template <class value> void describe_edges(Description<value>& d, const EnergyArguments& a)
{
    if (!a.neighbourhood.is_none())
        throw py::value_error("neighbourhood describes a grid's pairs; with edges, the edges are the pairs");
    // `cells_shape` has exactly one extent here, because `describe` accepts only a two-axis
    // `unary` together with edges. The count is set before the ids are read, as it is their bound.
    d.problem.nodes = static_cast<int>(d.cells_shape[0]);
    d.edges = indices(a.edges, d.problem.nodes, "edges", "a node id");
    const std::vector<py::ssize_t> shape = d.edges->shape();
    // The number of axes is tested first so that shape[1] exists when it is read. A transposed (2,
    // 5) array is refused, whereas (2, 2) is taken as two rows.
    if (shape.size() != 2 || shape[1] != 2)
        throw py::value_error("edges must have shape (M, 2), one node pair a row; it has shape " + shape_text(shape));
    d.problem.edges = d.edges->data;
    // Counts rows, not ids: shape (5, 2) gives 5 edges although the array holds 10 numbers.
    d.problem.edge_count = static_cast<std::size_t>(shape[0]);
    d.weights = {column<value>(a.weights, "weights")};
    const Column<value>& w = d.weights[0];
    // Either one value serves all edges, or the array must have exactly one entry per edge. The
    // shape test is what makes `edge_count` a correct length for the pointer; for 5 edges (5,)
    // passes and (5, 1) does not.
    if (w.scalar()) {
        d.problem.edge_weights = maxflow::GridField<value>::constant(w.at(0));
    } else if (w.shape() == std::vector<py::ssize_t>{shape[0]}) {
        d.problem.edge_weights = maxflow::GridField<value>::array(w.data, d.problem.edge_count);
    } else {
        throw py::value_error("weights has shape " + shape_text(w.shape()) + "; with " + std::to_string(shape[0]) +
                              " edges give a scalar or shape " + shape_text({shape[0]}));
    }
}

// Builds the whole problem in an order the helpers rely on: `unary` gives the shape, the shape
// gives cells and labels, and the pairwise term and the pairs are checked against those. Returning
// `d` by value keeps the pointers to `unary` and `table` valid, because they lead to NumPy's
// buffers and not into `d`.
template <class value> Description<value> describe(const EnergyArguments& a)
{
    Description<value> d;
    d.unary = cast_array<value>(a.unary, "unary");
    const std::vector<py::ssize_t> shape = shape_of(d.unary);
    const bool grid = a.edges.is_none();
    // The last axis is the labels, so (4, 5, 3) is a 4 by 5 grid with 3 labels.
    if (grid && shape.size() != 3 && shape.size() != 4)
        throw py::value_error("unary must have the grid's 2 or 3 axes and then one of labels; it has shape " +
                              shape_text(shape));
    if (!grid && shape.size() != 2)
        throw py::value_error("with edges, unary must have shape (nodes, labels); it has shape " + shape_text(shape));
    // Drops the label axis: (4, 5, 3) leaves (4, 5), and with edges (6, 3) leaves (6,).
    d.cells_shape.assign(shape.begin(), shape.end() - 1);
    // Must precede `describe_pairwise`, which reads the label count.
    d.problem.labels = checked_count(shape.back(), "labels");
    // Called for its check alone; the result is dropped. For (4, 5, 3) it tests 60 / 3 = 20 cells.
    // The maximum with 1 avoids a division by zero when the label axis is empty.
    checked_count(d.unary.size() / std::max<py::ssize_t>(shape.back(), 1), "cells");
    // Passed as one flat run in C order. With the label axis last, the costs of one cell lie next
    // to each other.
    d.problem.data =
        maxflow::labelling::DataCosts<value>::array(d.unary.data(), static_cast<std::size_t>(d.unary.size()));
    describe_pairwise(d, a);
    if (grid) describe_grid(d, a);
    else describe_edges(d, a);
    if (!a.label_costs.is_none()) {
        // A local array is enough here, because the values are copied into the problem below,
        // unlike `unary` and the table, which are read through pointers.
        const py::array_t<value> costs = cast_array<value>(a.label_costs, "label_costs");
        const std::vector<py::ssize_t> one_each = {shape.back()};
        // One cost per label is required; a single number is not spread over the labels.
        if (shape_of(costs) != one_each)
            throw py::value_error("label_costs has shape " + shape_text(shape_of(costs)) + "; " +
                                  std::to_string(shape.back()) + " labels need shape " + shape_text(one_each));
        d.problem.label_costs.assign(costs.data(), costs.data() + costs.size());
    }
    return d;
}

// Calls f with the description of the energy in its type: long long when
// every cost, weight and truncation is an integer, double otherwise.
template <class F> py::object with_description(const EnergyArguments& a, F&& f)
{
    // The type is known only at run time while the engine is a template, so `f` must accept both
    // descriptions. The temporary description lives until `f` returns, which keeps its arrays
    // valid throughout the run.
    if (real_energy(a)) return f(describe<double>(a));
    return f(describe<long long>(a));
}

// An array of labels (int32) from any integer array_like.
py::array_t<int> label_array(py::handle obj, const char* name)
{
    // The kind is tested on the array as given, before the cast, so 1.0 is refused even though its
    // value is whole. Booleans pass and become 0 and 1.
    const char kind = numpy_array(obj, name).dtype().kind();
    if (kind != 'i' && kind != 'u' && kind != 'b') throw py::type_error(std::string(name) + " must hold integers");
    return cast_array<int>(obj, name);
}

// A labelling as the engine reads it: int32, one label per cell.
py::array_t<int> labelling_of(py::handle obj, const std::vector<py::ssize_t>& cells_shape)
{
    // Only type and shape are settled here, not whether each value is an existing label. The shape
    // must match axis by axis: for a (4, 5) grid a flat array of 20 labels is refused.
    py::array_t<int> labels = label_array(obj, "labels");
    if (shape_of(labels) != cells_shape)
        throw py::value_error("labels has shape " + shape_text(shape_of(labels)) + ", the cells " +
                              shape_text(cells_shape));
    return labels;
}

// Gives the labels to NumPy without copying them. The vector moves to the heap and the capsule,
// passed as the array's base, deletes it once the last array or view using it is gone.
py::array_t<int> labels_array(std::vector<int>&& labels, const std::vector<py::ssize_t>& shape)
{
    auto* owned = new std::vector<int>(std::move(labels));
    const py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<int>*>(p); });
    return py::array_t<int>(shape, owned->data(), owner);
}

// An int option of the engine from a Python integer, at least `least`, or `absent` for None.
int int_option(py::handle obj, const char* name, int absent, long long least)
{
    // `absent` is returned without being held against `least`. That lets max_cycles use 0 for None
    // while a caller who types 0 gets an error.
    if (obj.is_none()) return absent;
    const long long v = python_integer(obj, name);
    if (v < least)
        throw py::value_error(std::string(name) + " must be at least " + std::to_string(least) + ", it is " +
                              std::to_string(v));
    // Values above the int range are clamped instead of wrapping: 5000000000 becomes 2147483647,
    // not 705032704.
    return static_cast<int>(std::min<long long>(v, INT_MAX));
}

// Translates the Python options. `start` is an output the caller must keep alive as long as the
// options, since `initial_labels` points to its data.
template <class value>
maxflow::labelling::Options<value> move_options(const Description<value>& d, const MoveArguments& m,
                                                py::array_t<int>& start)
{
    maxflow::labelling::Options<value> options;
    // With None the field stays at its default and `start` stays empty.
    if (!m.labels.is_none()) {
        start = labelling_of(m.labels, d.cells_shape);
        options.initial_labels = maxflow::GridField<int>::array(start.data(), static_cast<std::size_t>(start.size()));
    }
    options.max_cycles = int_option(m.max_cycles, "max_cycles", 0, 1);
    options.threads = int_option(m.threads, "threads", 1, 1);
    if (!m.seed.is_none()) {
        const long long seed = python_integer(m.seed, "seed");
        // The largest seed accepted is 2**63 - 2. Zero is an ordinary seed, distinct from None,
        // which leaves `shuffle_seed` untouched.
        if (seed < 0 || seed == LLONG_MAX) throw py::value_error("seed must be in [0, 2**63 - 1)");
        options.shuffle_seed = static_cast<std::uint64_t>(seed);
    }
    // The values are copied into the options, so the converted array can be dropped at the end of
    // this block. Only the number of axes is checked here, not that each label occurs once.
    if (!m.order.is_none()) {
        const py::array_t<int> order = label_array(m.order, "order");
        if (order.ndim() != 1) throw py::value_error("order has shape " + shape_text(shape_of(order)) + ", not (L,)");
        options.label_order.assign(order.data(), order.data() + order.size());
    }
    return options;
}

// Used as a template argument of `moves`, so that each kind becomes a function of its own to
// register.
enum class MoveKind { expansion, swap };

// Runs one kind of move and returns the tuple (labels, energy). Everything that needs Python
// objects happens before or after the block without the GIL.
template <class value> py::object run_moves(MoveKind kind, const Description<value>& d, const MoveArguments& m)
{
    // Declared in this scope so that the starting labels outlive the run that reads them through
    // `options`.
    py::array_t<int> start;
    const maxflow::labelling::Options<value> options = move_options(d, m, start);
    // The engine checks the description once and names what it refuses
    // instead of stopping; the check runs without the GIL, as the moves do.
    maxflow::labelling::Result<value> result;
    // Declared outside the block because it is read after the GIL is back. An empty string means
    // success, and only then is `result` used.
    std::string reason;
    {
        // Inside this block no Python object may be created, copied or released; the engine works
        // on plain pointers and C++ values. The GIL returns at the closing brace, before the array
        // and the tuple are built.
        py::gil_scoped_release release;
        reason = kind == MoveKind::expansion ? maxflow::labelling::expansion(d.problem, options, result)
                                             : maxflow::labelling::swap(d.problem, options, result);
    }
    if (!reason.empty()) throw py::value_error(reason);
    // The total has the energy's type, so Python receives an int for long long and a float for
    // double.
    return py::make_tuple(labels_array(std::move(result.labels), d.cells_shape), result.energy.total);
}

// Evaluates a given labelling without moving anything. Unlike `run_moves`, it keeps the GIL
// throughout.
template <class value> py::object energy_of(const Description<value>& d, py::handle labels_obj)
{
    const py::array_t<int> labels = labelling_of(labels_obj, d.cells_shape);
    // The labels go to the engine as a bare pointer, so their number has to travel with them.
    const std::size_t count = static_cast<std::size_t>(labels.size());
    maxflow::labelling::Energy<value> result;
    const std::string reason = maxflow::labelling::energy(d.problem, labels.data(), count, result);
    if (!reason.empty()) throw py::value_error(reason);
    return py::cast(result.total);
}

// The kind is a template parameter and not an argument, which gives both instances the same plain
// signature, matching the Python one.
template <MoveKind kind>
py::object moves(py::handle unary, py::handle pairwise, py::handle weights, py::handle truncation,
                 py::handle neighbourhood, py::handle edges, py::handle label_costs, py::handle labels,
                 py::handle max_cycles, py::handle seed, py::handle order, py::handle threads)
{
    // All fields are handles, so the compiler would not notice two swapped names; the order must
    // follow the struct's declaration.
    const EnergyArguments a{unary, pairwise, weights, truncation, neighbourhood, edges, label_costs};
    const MoveArguments m{labels, max_cycles, seed, order, threads};
    // The generic lambda is instantiated for both energy types. Capturing by reference is sound
    // because it is called before this function returns.
    return with_description(a, [&](const auto& d) { return run_moves(kind, d, m); });
}

// Takes `labels` first, unlike `moves`, where it is an optional keyword. The parameter order must
// match the py::arg list in `bind_labelling`.
py::object energy(py::handle labels, py::handle unary, py::handle pairwise, py::handle weights,
                  py::handle truncation, py::handle neighbourhood, py::handle edges, py::handle label_costs)
{
    const EnergyArguments a{unary, pairwise, weights, truncation, neighbourhood, edges, label_costs};
    return with_description(a, [&](const auto& d) { return energy_of(d, labels); });
}

// Shared by the docstrings of all three functions, so an edit here shows up in each. The text
// starts and ends at line boundaries because it is spliced between other sections.
const char* const energy_parameters = R"(unary : array_like of real numbers
    The data costs D_p(l): shape grid + (L,) for a 2-D or 3-D grid of
    L labels, or (N, L) with `edges`.
pairwise : {'potts', 'linear', 'quadratic'} or array_like of shape (L, L)
    V(a, b): 1 for different labels; min(|a - b|, truncation);
    min((a - b)**2, truncation); or a table of non-negative values.
weights : real number, sequence or array_like, default 1
    w_pq. On a grid: one number for all pairs, one number per offset,
    or one array of the grid's shape per offset (a sequence, or stacked)
    holding the weight of the pair (p, p + offset) at p. With `edges`: a
    number, or an (M,) array.
truncation : real number, optional
    The largest V of 'linear' and 'quadratic'; None: untruncated.
neighbourhood : int or sequence of offsets, optional
    The grid's pairs: 4 (default) or 8 in 2-D, 6 (default), 18 or 26 in
    3-D, or offsets, one sequence of the grid's rank each, none repeating
    or negating another.
edges : array_like of int, shape (M, 2), optional
    The pairs of a graph of N nodes instead of a grid.
label_costs : array_like of real numbers, shape (L,), optional
    h_l, paid once when at least one cell takes label l.
)";

const char* const energy_rules = R"(The energy is E(f) = sum_p D_p(f_p) + sum_(p,q) w_pq V(f_p, f_q) +
sum_(l used) h_l. It is computed in int64 when every cost, weight and
truncation is an integer (or bool), else in float64; arrays already of that
dtype and C-contiguous are read without a copy, others are converted by
NumPy's same_kind rule (into int64 only integers, and none beyond its range).
)";

// The docstring of expansion or swap; `metric` names the V the moves refuse.
std::string moves_doc(const std::string& name, const std::string& summary, const std::string& metric)
{
    // The signature followed by a line of two dashes and a blank line is the form CPython parses
    // into __text_signature__, which inspect.signature uses. It is written by hand, so its names
    // and defaults must be kept in step with `def_moves`.
    return name + "(unary, pairwise, *, weights=1, truncation=None, neighbourhood=None, edges=None, "
                  "label_costs=None, labels=None, max_cycles=None, seed=None, order=None, threads=None)\n--\n\n" +
           summary + "\n\n" + energy_rules + R"(
Parameters
----------
)" + energy_parameters +
           R"(labels : array_like of int, optional
    The starting labelling, one label per cell (the grid's shape, or
    (N,)); default: each cell's cheapest label, the first on ties.
max_cycles : int, optional
    The most cycles over the labels to run; None: until one lowers
    nothing.
seed : int, optional
    Shuffles the order of the labels in every cycle from this seed;
    None: increasing order.
order : sequence of int, optional
    Every label once: the order of the labels in every cycle (not with
    `seed`). The order changes which local minimum the moves reach, not
    their guarantees.
threads : int, optional
    Threads that run moves at once, 1 to 256 (default 1). The result
    depends on their number, never on their timing.

Returns
-------
labels : numpy.ndarray of int32
    The labelling found, the grid's shape or (N,).
energy : int or float
    Its energy, as `energy` gives it: int for an int64 energy.

Raises
------
ValueError
    NaN or infinite costs; negative weights, V or label costs; shapes
    that do not match; labels out of range; an unknown pairwise name or
    neighbourhood; an integer energy whose bound exceeds 2**61; )" +
           metric + R"(.
TypeError
    Arrays that do not hold real numbers, labels that are not integers.
IndexError
    Edges naming a node outside [0, N).
)";
}

}  // namespace

void bind_labelling(py::module_& m)
{
    // The first line of each docstring is the signature with its defaults.
    py::options options;
    // Without this pybind11 would put its own generated signature ahead of the handwritten one.
    // The setting ends with the life of `options`, so the definitions must come before this
    // function returns.
    options.disable_function_signatures();
    // The last argument continues the ValueError entry in mid-sentence, which is why it starts in
    // lower case, has no full stop and indents its second line by hand.
    static const std::string expansion_doc = moves_doc(
        "expansion", R"(Lowers a multi-label energy by expansion moves.

Each move gives, for one label a, every cell the choice of keeping its
label or taking a, the best such change found by one minimum cut. Cycles
over the labels run until one lowers nothing; no single expansion then
lowers the energy. V must be a metric: 'potts', 'linear', 'quadratic' with
a truncation of at most 2, or a table obeying the triangle inequality.)",
        "a V that is not a metric, naming the first\n    triple (a, b, c) that breaks the triangle inequality");
    static const std::string swap_doc = moves_doc(
        "swap", R"(Lowers a multi-label energy by swap moves.

Each move lets the cells at two labels a and b exchange them freely, the
best such change found by one minimum cut. Cycles over the label pairs run
until one lowers nothing; no single swap then lowers the energy. V must be
a semi-metric: symmetric and zero exactly on the diagonal.)",
        "a V that is not a semi-metric");
    // Written out instead of using `moves_doc`, since `labels` is required here and there are no
    // move options or returned labelling to describe. The signature must begin right at the
    // opening of the raw string to be the first line.
    static const std::string energy_doc = std::string(R"(energy(labels, unary, pairwise, *, weights=1, truncation=None, neighbourhood=None, edges=None, label_costs=None)
--

The energy of a labelling.

)") + energy_rules + R"(
Parameters
----------
labels : array_like of int
    One label per cell: the grid's shape, or (N,).
)" + energy_parameters + R"(
Returns
-------
int or float
    E(labels): int for an int64 energy, float for a float64 one.

Raises
------
ValueError, TypeError, IndexError
    As `expansion` and `swap` do, but any non-negative V is accepted.
)";
    // Both instances of `moves` have the same type, so the pointer type of one serves for both.
    const auto def_moves = [&m](const char* name, decltype(&moves<MoveKind::swap>) f, const std::string& doc) {
        // The py::arg entries bind by position and must follow the parameter order of `moves`. The
        // default weight is the integer 1 on purpose to match: 1.0 would count as real and turn
        // every integer energy that omits weights into a double one.
        m.def(name, f, py::arg("unary"), py::arg("pairwise"), py::kw_only(), py::arg("weights") = 1,
              py::arg("truncation") = py::none(), py::arg("neighbourhood") = py::none(), py::arg("edges") = py::none(),
              py::arg("label_costs") = py::none(), py::arg("labels") = py::none(), py::arg("max_cycles") = py::none(),
              py::arg("seed") = py::none(), py::arg("order") = py::none(), py::arg("threads") = py::none(),
              doc.c_str());
    };
    def_moves("expansion", &moves<MoveKind::expansion>, expansion_doc);
    def_moves("swap", &moves<MoveKind::swap>, swap_doc);
    // Here three arguments are positional, with `labels` first; those after kw_only must be named
    // by the caller.
    m.def("energy", &energy, py::arg("labels"), py::arg("unary"), py::arg("pairwise"), py::kw_only(),
          py::arg("weights") = 1, py::arg("truncation") = py::none(), py::arg("neighbourhood") = py::none(),
          py::arg("edges") = py::none(), py::arg("label_costs") = py::none(), energy_doc.c_str());
}
