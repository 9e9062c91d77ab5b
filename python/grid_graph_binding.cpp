// flowcut.GridGraph: a grid of a fixed shape and neighbourhood, cut by the
// library's grid solver.
//
// The grid solver is built at once from whole arrays, so until the first
// solve the capacities given here are summed into arrays of the
// description: per cell the two terminal capacities, per neighbour offset
// the capacity of the arc from each cell to its neighbour and that of the
// arc back. Each array exists only once a capacity for it is given; until
// then it reads as zeros. The first maxflow builds the solver from them.
// After a solve, the same calls add to the residual capacities and mark the
// cells they touch, so that maxflow(reuse_trees=True) may continue from the
// previous trees. Every argument is checked, and every sum that could
// overflow refused, before anything changes.
#include "grid_graph_binding.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "arguments.h"
#include "maxflow/grid_graph.h"

namespace py = pybind11;
using namespace flowcut;

namespace {

// The Python type flowcut.GridGraph: one interface over the instantiations.
class AnyGridGraph {
public:
    virtual ~AnyGridGraph() = default;
    virtual py::dtype dtype() const = 0;
    virtual py::tuple shape() const = 0;
    virtual void add_grid_edges(py::handle weights, py::handle offsets, bool symmetric) = 0;
    virtual void add_grid_tweights(py::handle source_caps, py::handle sink_caps) = 0;
    virtual py::object maxflow(bool reuse_trees) = 0;
    virtual py::object flow() const = 0;
    virtual py::array_t<bool> grid_segments(int default_segment) const = 0;
};

// The cell p + offset of row-major cell p, or -1 outside the grid.
long long neighbour_cell(const std::vector<py::ssize_t>& shape, long long p, const std::vector<int>& offset, int sign)
{
    long long q = 0, rest = p, scale = 1;
    for (std::size_t a = shape.size(); a-- > 0;) {
        const long long x = rest % shape[a] + sign * static_cast<long long>(offset[a]);
        rest /= shape[a];
        if (x < 0 || x >= shape[a]) return -1;
        q += x * scale;
        scale *= shape[a];
    }
    return q;
}

template <class captype, class tcaptype, class flowtype> class TypedGridGraph final : public AnyGridGraph {
    typedef GridGraph<captype, tcaptype, flowtype> Solver;
    typedef Graph<captype, tcaptype, flowtype> Rules;

    // The arrays of the description, summed until the first solve; an
    // empty array stands for zeros, so that a large grid takes no memory
    // for the arrays no call has given.
    struct Pending {
        std::vector<tcaptype> source, sink;
        std::vector<std::vector<captype>> weight, reverse;  // per offset: p -> p + offset, p + offset -> p; at p
    };

    template <class T> static T staged(const std::vector<T>& values, std::size_t p)
    {
        return values.empty() ? T(0) : values[p];
    }
    // The array of `values`, created (as zeros) when first written.
    template <class T> std::vector<T>& staging(std::vector<T>& values)
    {
        if (values.empty()) values.assign(cells, T(0));
        return values;
    }
    template <class T> static GridField<T> staged_field(const std::vector<T>& values)
    {
        return values.empty() ? GridField<T>::constant(T(0)) : GridField<T>::array(values);
    }

    std::vector<int> grid_shape_;
    std::vector<py::ssize_t> array_shape;
    std::vector<std::vector<int>> offsets;  // the neighbourhood
    std::size_t cells;
    std::optional<Pending> pending;
    std::unique_ptr<Solver> solver;
    bool solved = false;
    bool solving = false;  // maxflow runs without the GIL

    void check_idle() const
    {
        if (solving) throw std::runtime_error("the grid is being solved in another thread");
    }

    // Offset k of the neighbourhood and the direction (+1 or -1) that
    // `offset` names.
    std::pair<std::size_t, int> direction_of(const std::vector<int>& offset) const
    {
        for (std::size_t k = 0; k < offsets.size(); k++) {
            std::vector<int> negated(offsets[k].size());
            for (std::size_t a = 0; a < negated.size(); a++) negated[a] = -offsets[k][a];
            if (offset == offsets[k]) return {k, 1};
            if (offset == negated) return {k, -1};
        }
        std::string text = "(";
        for (std::size_t a = 0; a < offset.size(); a++) text += (a ? ", " : "") + std::to_string(offset[a]);
        throw py::value_error("offset " + text + ") is not in the grid's neighbourhood");
    }

    // The capacity of the arc p -> q in offset k's direction `sign`: before
    // the first solve an entry of the arrays, after it a residual.
    captype arc_capacity(std::size_t k, int sign, long long p, long long q) const
    {
        if (pending)
            return sign > 0 ? staged(pending->weight[k], static_cast<std::size_t>(p))
                            : staged(pending->reverse[k], static_cast<std::size_t>(q));
        return solver->get_rcap(static_cast<int>(p), static_cast<int>(2 * k + (sign > 0 ? 0 : 1)));
    }
    void add_arc_capacity(std::size_t k, int sign, long long p, long long q, captype c)
    {
        if (pending) {
            captype& to = sign > 0 ? staging(pending->weight[k])[static_cast<std::size_t>(p)]
                                   : staging(pending->reverse[k])[static_cast<std::size_t>(q)];
            to = static_cast<captype>(to + c);
            return;
        }
        const int direction = static_cast<int>(2 * k + (sign > 0 ? 0 : 1));
        solver->set_rcap(static_cast<int>(p), direction, static_cast<captype>(solver->get_rcap(static_cast<int>(p), direction) + c));
        solver->mark_cell(static_cast<int>(p));
        solver->mark_cell(static_cast<int>(q));
    }

    void build()
    {
        GridDescription<captype, tcaptype> grid;
        grid.shape = grid_shape_;
        grid.source_caps = staged_field(pending->source);
        grid.sink_caps = staged_field(pending->sink);
        for (std::size_t k = 0; k < offsets.size(); k++)
            grid.neighbours.push_back({offsets[k], staged_field(pending->weight[k]), staged_field(pending->reverse[k])});
        const std::string problem = Solver::problem(grid);
        if (!problem.empty()) throw py::value_error(problem);
        solver = std::make_unique<Solver>(grid, throw_library_error);
        pending.reset();
    }

public:
    TypedGridGraph(std::vector<int> shape, std::vector<std::vector<int>> neighbourhood)
        : grid_shape_(std::move(shape)), array_shape(grid_shape_.begin(), grid_shape_.end()),
          offsets(std::move(neighbourhood)), cells(1)
    {
        for (int extent : grid_shape_) cells *= static_cast<std::size_t>(extent);
        pending = Pending{{}, {}, std::vector<std::vector<captype>>(offsets.size()),
                          std::vector<std::vector<captype>>(offsets.size())};
    }

    py::dtype dtype() const override { return py::dtype::of<captype>(); }

    py::tuple shape() const override
    {
        py::tuple t(grid_shape_.size());
        for (std::size_t a = 0; a < grid_shape_.size(); a++) t[a] = grid_shape_[a];
        return t;
    }

    void add_grid_edges(py::handle weights_obj, py::handle offsets_obj, bool symmetric) override
    {
        check_idle();
        const std::vector<std::vector<int>> given =
            offsets_obj.is_none() ? offsets : neighbour_offsets(offsets_obj, array_shape.size());
        std::vector<std::pair<std::size_t, int>> directions;
        for (const std::vector<int>& o : given) directions.push_back(direction_of(o));
        const std::vector<Column<captype>> weights = grid_weights<captype>(weights_obj, array_shape, given.size());
        for (std::size_t g = 0; g < given.size(); g++) {
            const std::string name = "weights of offset " + std::to_string(g);
            const std::size_t n = weights[g].scalar() ? 1 : cells;
            if (!weights[g].scalar() && all_capacities(weights[g].data, n, false)) continue;
            for (std::size_t p = 0; p < n; p++) check_capacity(weights[g].at(p), name.c_str(), p, n);
        }
        // Each pair is met once per call (no offset repeats or negates
        // another), so the sums checked are the sums stored.
        for (std::size_t g = 0; g < given.size(); g++) {
            const auto [k, sign] = directions[g];
            for (long long p = 0; p < static_cast<long long>(cells); p++) {
                const long long q = neighbour_cell(array_shape, p, given[g], 1);
                if (q < 0) continue;
                const captype w = weights[g].at(static_cast<std::size_t>(p));
                const captype there = arc_capacity(k, sign, p, q), back = arc_capacity(k, -sign, q, p);
                const captype back_added = symmetric ? w : captype(0);
                if (!Rules::can_add(there, w) || !Rules::can_add(back, back_added) ||
                    !Rules::can_add(static_cast<captype>(there + w), static_cast<captype>(back + back_added)))
                    throw py::value_error("weights of offset " + std::to_string(g) + at_index(static_cast<std::size_t>(p), cells) +
                                          ": the capacities of the pair would sum beyond " + dtype_name<captype>());
            }
        }
        for (std::size_t g = 0; g < given.size(); g++) {
            const auto [k, sign] = directions[g];
            for (long long p = 0; p < static_cast<long long>(cells); p++) {
                const long long q = neighbour_cell(array_shape, p, given[g], 1);
                if (q < 0) continue;
                const captype w = weights[g].at(static_cast<std::size_t>(p));
                add_arc_capacity(k, sign, p, q, w);
                if (symmetric) add_arc_capacity(k, -sign, q, p, w);
            }
        }
    }

    void add_grid_tweights(py::handle source_obj, py::handle sink_obj) override
    {
        check_idle();
        const Column<tcaptype> source = grid_field<tcaptype>(source_obj, "source_caps", array_shape);
        const Column<tcaptype> sink = grid_field<tcaptype>(sink_obj, "sink_caps", array_shape);
        for (const auto& [field, name] : {std::pair{&source, "source_caps"}, std::pair{&sink, "sink_caps"}})
            if (field->scalar() || !all_capacities(field->data, cells, false))
                for (std::size_t k = 0; k < (field->scalar() ? 1 : cells); k++)
                    check_capacity(field->at(k), name, k, field->scalar() ? 1 : cells);
        // Before the first solve the sums are stored as given; after it they
        // are netted into the residual as the library nets them.
        flowtype total = pending ? flowtype(0) : solver->get_flow();
        for (std::size_t p = 0; p < cells; p++) {
            tcaptype s = source.at(p), t = sink.at(p);
            auto refuse = [&](const std::string& problem) {
                throw py::value_error("the terminal capacities" + at_index(p, cells) + " " + problem);
            };
            if (pending) {
                if (!Rules::can_add(staged(pending->source, p), s) || !Rules::can_add(staged(pending->sink, p), t))
                    refuse("overflow " + dtype_name<tcaptype>() + " with those given before");
                continue;
            }
            const tcaptype residual = solver->get_trcap(static_cast<int>(p));
            if (residual > 0 ? !Rules::can_add(s, residual) : !Rules::can_subtract(t, residual))
                refuse("overflow " + dtype_name<tcaptype>() + " with the cell's residual");
            if (residual > 0) s += residual;
            else t -= residual;
            const flowtype settled = s < t ? s : t;
            if (!Rules::can_add(total, settled)) refuse("settle a flow beyond " + dtype_name<flowtype>());
            if (!Rules::can_subtract(s, t)) refuse("leave a residual beyond " + dtype_name<tcaptype>());
            total += settled;
        }
        if (pending) {
            staging(pending->source);
            staging(pending->sink);
        }
        for (std::size_t p = 0; p < cells; p++) {
            if (pending) {
                pending->source[p] = static_cast<tcaptype>(pending->source[p] + source.at(p));
                pending->sink[p] = static_cast<tcaptype>(pending->sink[p] + sink.at(p));
            } else {
                solver->add_tweights(static_cast<int>(p), source.at(p), sink.at(p));
                solver->mark_cell(static_cast<int>(p));
            }
        }
    }

    py::object maxflow(bool reuse_trees) override
    {
        check_idle();
        if (reuse_trees && !solved)
            throw py::value_error("maxflow(reuse_trees=True) continues an earlier solve; solve once without it first");
        if (pending) build();
        check_flow_bound_of<Rules>(solver->get_flow(), cells,
                                   [this](std::size_t p) { return solver->get_trcap(static_cast<int>(p)); });
        flowtype flow;
        solving = true;
        try {
            py::gil_scoped_release release;
            flow = solver->maxflow(reuse_trees);
        } catch (...) {
            solving = false;
            throw;
        }
        solving = false;
        solved = true;
        return py::cast(flow);
    }

    py::object flow() const override
    {
        // Mid-solve the flow is a partial sum.
        check_idle();
        if (!pending) return py::cast(solver->get_flow());
        // The flow the terminal capacities settle at once.
        flowtype settled = 0;
        for (std::size_t p = 0; p < cells; p++) {
            const flowtype part = static_cast<flowtype>(std::min(staged(pending->source, p), staged(pending->sink, p)));
            if (!Rules::can_add(settled, part)) {
                const std::string message = "the terminal capacities settle a flow beyond " + dtype_name<flowtype>();
                PyErr_SetString(PyExc_OverflowError, message.c_str());
                throw py::error_already_set();
            }
            settled += part;
        }
        return py::cast(settled);
    }

    py::array_t<bool> grid_segments(int default_segment) const override
    {
        check_idle();
        check_default_segment(default_segment);
        py::array_t<bool> out(array_shape);
        bool* sink_side = out.mutable_data();
        if (!solver) {
            // Before a solve every cell is in neither tree.
            std::fill(sink_side, sink_side + cells, default_segment == 1);
            return out;
        }
        const auto segments = solver->segments(static_cast<typename Solver::termtype>(default_segment));
        for (std::size_t p = 0; p < cells; p++) sink_side[p] = segments[p] == Solver::SINK;
        return out;
    }
};

std::unique_ptr<AnyGridGraph> make_grid_graph(py::handle shape_obj, py::handle dtype_obj, py::handle neighbourhood_obj)
{
    const std::vector<int> shape = grid_shape(shape_obj);
    if (shape.size() != 2 && shape.size() != 3)
        throw py::value_error("a GridGraph has 2 or 3 axes, this shape has " + std::to_string(shape.size()));
    const int rank = static_cast<int>(shape.size());
    const std::vector<std::vector<int>> offsets =
        neighbourhood_obj.is_none() ? neighbour_offsets(neighbourhood_obj, shape.size())
                                    : connectivity_offsets(neighbourhood_obj, rank);
    const py::dtype dtype = numpy_dtype(dtype_obj);
    const char kind = dtype.kind();
    const auto size = dtype.itemsize();
    try {
        if (kind == 'i' && size == 2) return std::make_unique<TypedGridGraph<short, int, long long>>(shape, offsets);
        if (kind == 'i' && size == 4) return std::make_unique<TypedGridGraph<int, int, long long>>(shape, offsets);
        if (kind == 'i' && size == 8)
            return std::make_unique<TypedGridGraph<long long, long long, long long>>(shape, offsets);
        if (kind == 'f' && size == 4) return std::make_unique<TypedGridGraph<float, float, double>>(shape, offsets);
        if (kind == 'f' && size == 8) return std::make_unique<TypedGridGraph<double, double, double>>(shape, offsets);
    } catch (const std::bad_alloc&) {
        PyErr_SetString(PyExc_MemoryError, "not enough memory for a grid of this shape");
        throw py::error_already_set();
    }
    throw py::type_error("dtype must be int16, int32, int64, float32 or float64, not " + dtype_text(dtype));
}

}  // namespace

void bind_grid_graph(py::module_& m)
{
    const int source = 0;
    py::class_<AnyGridGraph>(m, "GridGraph", R"(A 2-D or 3-D grid and the library's grid solver.

The cells are the grid: no node ids. dtype picks the capacity type as for
Graph: int16 (terminal capacities int32, flow int64), int32 (flow int64),
int64, float32 (flow float64) or float64. neighbourhood: 4 (default) or 8 in
2-D, 6 (default), 18 or 26 in 3-D. Capacities given before the first solve
are summed; after a solve they add to the residual capacities, and
maxflow(reuse_trees=True) continues from the previous trees.)")
        .def(py::init(&make_grid_graph), py::arg("shape"), py::arg("dtype") = py::module_::import("numpy").attr("int32"),
             py::arg("neighbourhood") = py::none())
        .def_property_readonly("dtype", &AnyGridGraph::dtype, "The dtype of arc capacities.")
        .def_property_readonly("shape", &AnyGridGraph::shape, "The grid's shape.")
        .def_property_readonly("flow", &AnyGridGraph::flow,
                               "The flow so far, including what terminal capacities settle at once.")
        .def("add_grid_edges", &AnyGridGraph::add_grid_edges, py::arg("weights"), py::arg("offsets") = py::none(),
             py::arg("symmetric") = true,
             "Adds weights at p to the arc from every cell p to p + offset inside the grid (and the same back when "
             "symmetric). offsets default to the grid's neighbourhood; each must be one of its offsets or a negation.")
        .def("add_grid_tweights", &AnyGridGraph::add_grid_tweights, py::arg("source_caps"), py::arg("sink_caps"),
             "Adds terminal capacities per cell: scalars or arrays of the grid's shape.")
        .def("maxflow", &AnyGridGraph::maxflow, py::arg("reuse_trees") = false,
             "Computes the maximum flow and returns it. With reuse_trees, continues from the previous solve.")
        .def("grid_segments", &AnyGridGraph::grid_segments, py::arg("default") = source,
             "A bool array of the grid's shape, True on the sink side.")
        .def("__repr__", [](const AnyGridGraph& g) {
            return "flowcut.GridGraph(shape=" + py::repr(g.shape()).cast<std::string>() +
                   ", dtype=" + dtype_text(g.dtype()) + ")";
        });
}
