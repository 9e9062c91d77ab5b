// flowcut.GridGraph: a grid of a fixed shape and neighbourhood, cut by the
// library's grid solver.
//
// The grid solver is built from whole arrays. The first call that gives
// capacities builds it from the caller's arrays (with zeros for the rest),
// so that no copy of an array outlives the call: the solver's records are
// the only storage, as from C++. Later calls add to the residual
// capacities; after a solve they may lower them too (terminal capacities
// of either sign), and mark the cells they touch, so that
// maxflow(reuse_trees=True) may continue from the previous trees, and
// set_trcaps replaces residual terminal capacities of either sign. Until a
// call needs it, no solver exists and the grid takes no memory. Every
// argument is checked, and every sum that could overflow refused, before
// anything changes.
#include "grid_graph_binding.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "arguments.h"
#include "maxflow/grid_geometry.h"
#include "maxflow/grid_graph.h"
#include "solve_session.h"

namespace py = pybind11;
using namespace flowcut;

namespace {

// The Python type flowcut.GridGraph: one interface over the instantiations.
class AnyGridGraph {
public:
    // Instances are held and destroyed through pointers to this base, in make_grid_graph and by
    // the Python object, so the destructor has to be virtual for the solver and session of the
    // derived class to be released.
    virtual ~AnyGridGraph() = default;
    virtual py::dtype dtype() const = 0;
    virtual py::tuple shape() const = 0;
    virtual void add_grid_edges(py::handle weights, py::handle offsets, bool symmetric,
                                py::handle reverse_weights) = 0;
    virtual void add_grid_tweights(py::handle source_caps, py::handle sink_caps) = 0;
    virtual py::object maxflow(bool reuse_trees) = 0;
    // Returned as a Python object, as maxflow is, because the number's C++ type differs between
    // the instantiations: the integer ones give a Python int, the others a float.
    virtual py::object flow() const = 0;
    virtual int what_segment(py::handle i, int default_segment) const = 0;
    virtual py::array_t<bool> grid_segments(int default_segment) const = 0;
    virtual py::array get_trcaps() const = 0;
    virtual void set_trcaps(py::handle ids, py::handle values) = 0;
    virtual py::array_t<int> changed_nodes() const = 0;
    virtual py::tuple neighbourhood() const = 0;
    virtual bool has_solved() const = 0;
    // Can be asked while a solve runs, unlike flow(), which goes through check_idle; __repr__
    // relies on that difference.
    virtual bool is_solving() const = 0;
    virtual int threads() const = 0;
    virtual py::dict state() = 0;                    // the grid as arrays, for pickling
    virtual void restore(const py::dict& state) = 0;  // rebuilds it into a new grid
};

// One instantiation per set of capacity types. The methods share two pieces of state: the solver,
// which may be null, and the session, which tracks whether a solve is running or done. The editing
// and reading methods start with check_idle, then validate their arguments, and touch the solver
// last, so that a refused call leaves the grid as it was.
template <class captype, class tcaptype, class flowtype> class TypedGridGraph final : public AnyGridGraph {
    typedef maxflow::GridGraph<captype, tcaptype, flowtype> Solver;
    typedef typename Solver::Description Description;

    // The same extents are kept twice, as int for the solver's description and as py::ssize_t for
    // numpy shapes; neither changes after construction.
    std::vector<int> grid_shape_;
    std::vector<py::ssize_t> array_shape;
    // The position k of an offset in this list is also its index in Description::neighbours, and
    // the solver's directions 2k and 2k + 1 derive from it, so the order must stay fixed while a
    // solver exists.
    std::vector<std::vector<int>> offsets;  // the neighbourhood
    std::size_t cells;
    int thread_count;
    std::unique_ptr<Solver> solver;  // null until a call gives capacities or needs the cells
    SolveSession<flowtype> session{"grid"};

    // The solver counts its own flow from zero, and flow_offset carries what it cannot know, such
    // as the flow of a grid restored from a pickle. With no solver the offset alone is the flow.
    flowtype flow_so_far() const { return (solver ? solver->get_flow() : 0) + session.flow_offset; }

    void check_idle() const { session.check_idle(); }

    // The description of a grid without capacities, to be filled in by the caller.
    Description empty_description() const
    {
        Description grid;
        // The fields are constants rather than arrays, so describing a grid of zeros needs no
        // storage per cell. Callers overwrite the fields they have values for, and the rest stay
        // 0.
        grid.shape = grid_shape_;
        grid.source_caps = grid.sink_caps = maxflow::GridField<tcaptype>::constant(0);
        for (const std::vector<int>& o : offsets)
            grid.neighbours.push_back(
                {o, maxflow::GridField<captype>::constant(0), maxflow::GridField<captype>::constant(0)});
        return grid;
    }

    // Turns a description into the solver. The description may point into the caller's numpy
    // arrays, so they have to stay alive until this returns.
    void build(const Description& grid)
    {
        // Validation comes before construction, so that an unfit description is reported as a
        // ValueError while the solver pointer is still untouched.
        const std::string problem = Solver::validate(grid);
        if (!problem.empty()) throw py::value_error(problem);
        try {
            // The pointer is assigned only once the constructor has succeeded. If it throws for
            // want of memory, the solver stays null and a later call can try again.
            solver = std::make_unique<Solver>(grid, throw_library_error);
            solver->set_threads(thread_count);
        } catch (const std::bad_alloc&) {
            PyErr_SetString(PyExc_MemoryError, "not enough memory for a grid of this shape");
            throw py::error_already_set();
        }
    }

    // Gives a solver in any case, building one with zero capacities if needed. Methods that only
    // read avoid it and answer for a null solver themselves, so that looking at an unused grid
    // allocates no solver.
    Solver& built()
    {
        if (!solver) build(empty_description());
        return *solver;
    }

    // Edits after a solve are marked, so that a reuse solve re-examines them.
    void mark_edited(int p)
    {
        if (session.solved) solver->mark_cell(p);
    }

    // Offset k of the neighbourhood and the direction (+1 or -1) that
    // `offset` names.
    std::pair<std::size_t, int> direction_of(const std::vector<int>& offset) const
    {
        // Matches the offset against each stored one and its negation. With a neighbourhood of (0,
        // 1) and (1, 0), the offset (0, 1) gives {0, 1}, (-1, 0) gives {1, -1}, and (1, 1) matches
        // nothing and is refused below.
        for (std::size_t k = 0; k < offsets.size(); k++) {
            std::vector<int> negated(offsets[k].size());
            for (std::size_t a = 0; a < negated.size(); a++) negated[a] = -offsets[k][a];
            if (offset == offsets[k]) return {k, 1};
            if (offset == negated) return {k, -1};
        }
        throw py::value_error("offset " + shape_text({offset.begin(), offset.end()}) +
                              " is not in the grid's neighbourhood");
    }

    // The residual of the arc from p in offset k's direction `sign`; no arc
    // carries capacity before the solver is built.
    captype arc_capacity(std::size_t k, int sign, std::size_t p) const
    {
        // Answering 0 here lets add_grid_edges run its overflow checks before there is a solver,
        // so a refused first call does not build one.
        if (!solver) return 0;
        // The solver numbers directions in pairs: 2k runs along offset k and 2k + 1 against it.
        // For k = 1, sign +1 gives direction 2 and sign -1 gives 3.
        return solver->get_rcap(static_cast<int>(p), static_cast<int>(2 * k + (sign > 0 ? 0 : 1)));
    }
    // Needs a built solver and a sum already checked for overflow, as add_grid_edges ensures. The
    // caller names both ends, q being the cell the arc from p leads to.
    void add_arc_capacity(std::size_t k, int sign, std::size_t p, std::size_t q, captype c)
    {
        const int direction = static_cast<int>(2 * k + (sign > 0 ? 0 : 1));
        // The sum is cast back because C++ adds two int16 values as int; the earlier check makes
        // the narrowing lose nothing.
        solver->set_rcap(static_cast<int>(p), direction,
                         static_cast<captype>(solver->get_rcap(static_cast<int>(p), direction) + c));
        // Both ends are marked, since a changed arc matters to the cell it leaves and to the cell
        // it enters when the old trees are continued.
        mark_edited(static_cast<int>(p));
        mark_edited(static_cast<int>(q));
    }

public:
    // Members are initialised in the order they are declared, so array_shape may read grid_shape_
    // after the move into it. Declaring array_shape first would make it read an uninitialised
    // vector.
    TypedGridGraph(std::vector<int> shape, std::vector<std::vector<int>> neighbourhood, int threads)
        : grid_shape_(std::move(shape)), array_shape(grid_shape_.begin(), grid_shape_.end()),
          offsets(std::move(neighbourhood)), cells(1), thread_count(threads)
    {
        // The extents were passed through grid_shape_problem in make_grid_graph before this
        // product is formed; a new caller of the constructor has to do the same.
        for (int extent : grid_shape_) cells *= static_cast<std::size_t>(extent);
        // Refused now rather than at the first call: too many offsets, or
        // a grid beyond the solver's indices.
        const std::string problem = Solver::validate(empty_description());
        if (!problem.empty()) throw py::value_error(problem);
    }

    py::dtype dtype() const override { return py::dtype::of<captype>(); }

    py::tuple shape() const override
    {
        py::tuple t(grid_shape_.size());
        for (std::size_t a = 0; a < grid_shape_.size(); a++) t[a] = grid_shape_[a];
        return t;
    }

    // Works in two passes over the pairs: the first reads and checks the sums, the second stores
    // them. A first call with offsets in their stored direction skips the second pass and builds
    // the solver from the arrays instead.
    void add_grid_edges(py::handle weights_obj, py::handle offsets_obj, bool symmetric, py::handle reverse_obj) override
    {
        check_idle();
        const std::vector<GridPairs<captype>> pairs =
            grid_pairs<captype>(weights_obj, offsets_obj, symmetric, reverse_obj, array_shape, offsets);
        // given and directions run parallel to pairs, so the index g that for_each_grid_pair hands
        // to the callback selects the matching entry in each of the three.
        std::vector<std::vector<int>> given;
        std::vector<std::pair<std::size_t, int>> directions;
        for (const GridPairs<captype>& pair : pairs) {
            given.push_back(pair.offset);
            directions.push_back(direction_of(pair.offset));
        }
        // Each pair is met once per call (no offset repeats or negates
        // another), so the sums checked are the sums stored.
        for_each_grid_pair(array_shape, given, [&](std::size_t p, std::size_t q, std::size_t g) {
            const auto [k, sign] = directions[g];
            // Both weights are read at p, though the reverse one belongs to the arc that starts at
            // q. The residuals on the next line are therefore looked up at p for one arc and at q
            // for the other.
            const captype forward = pairs[g].forward.at(p), reverse = pairs[g].reverse.at(p);
            const captype there = arc_capacity(k, sign, p), back = arc_capacity(k, -sign, q);
            // The third test is needed because flow pushed along one arc adds to the residual of
            // the opposite arc, which can so grow to the sum of both. For int16, 20000 each way
            // fits arc by arc, but 40000 exceeds 32767 and is refused. It comes last, since its
            // two operands are valid only once the first two tests have passed.
            if (!maxflow::values::can_add(there, forward) || !maxflow::values::can_add(back, reverse) ||
                !maxflow::values::can_add(static_cast<captype>(there + forward), static_cast<captype>(back + reverse)))
                throw py::value_error(pairs[g].name + at_index(p, cells) + ": the capacities of the pair would sum "
                                      "beyond " + dtype_name<captype>());
        });
        // A first call whose offsets are the neighbourhood's own builds the
        // solver straight from the caller's arrays.
        bool forward = !solver;
        // A negated offset rules out the direct build. The description holds both weights of a
        // pair at the cell p of p -> p + o, while weights given for -o are indexed by the other
        // end, so the arrays would be shifted by one offset.
        for (const auto& direction : directions) forward = forward && direction.second > 0;
        if (forward) {
            Description grid = empty_description();
            for (std::size_t g = 0; g < pairs.size(); g++) {
                // The pairs may come in another order than the neighbourhood, hence the lookup
                // through directions. Neighbours the call does not name keep their zero constants.
                maxflow::GridNeighbour<captype>& n = grid.neighbours[directions[g].first];
                n.weight = grid_field_of(pairs[g].forward, cells);
                n.reverse_weight = grid_field_of(pairs[g].reverse, cells);
            }
            build(grid);
            return;
        }
        // Reached when a solver exists already, or when a first call names a negated offset. In
        // the second case a grid of zeros is built and the weights are then added arc by arc.
        built();
        for_each_grid_pair(array_shape, given, [&](std::size_t p, std::size_t q, std::size_t g) {
            const auto [k, sign] = directions[g];
            add_arc_capacity(k, sign, p, q, pairs[g].forward.at(p));
            add_arc_capacity(k, -sign, q, p, pairs[g].reverse.at(p));
        });
    }

    // Follows the same pattern as add_grid_edges: a first call builds the solver from the arrays,
    // a later one checks each cell in one loop and changes them in a second.
    void add_grid_tweights(py::handle source_obj, py::handle sink_obj) override
    {
        check_idle();
        const Column<tcaptype> source = grid_field<tcaptype>(source_obj, "source_caps", array_shape);
        const Column<tcaptype> sink = grid_field<tcaptype>(sink_obj, "sink_caps", array_shape);
        // Told whether a solve has taken place, because negative additions are accepted only after
        // one.
        check_terminal_additions(source, sink, cells, session.solved, "source_caps", "sink_caps");
        if (!solver) {
            // The first capacities: the solver is built from the caller's arrays.
            Description grid = empty_description();
            // A scalar becomes a constant field, so it is not spread into an array of one value
            // per cell; an array is passed by its data pointer and length.
            grid.source_caps = source.scalar() ? maxflow::GridField<tcaptype>::constant(source.at(0))
                                               : maxflow::GridField<tcaptype>::array(source.data, cells);
            grid.sink_caps = sink.scalar() ? maxflow::GridField<tcaptype>::constant(sink.at(0))
                                           : maxflow::GridField<tcaptype>::array(sink.data, cells);
            build(grid);
            return;
        }
        // The running totals start from the flow so far, including the offset of a restored grid,
        // because additions at the terminals can raise the flow as well as the residuals.
        TerminalEdits<tcaptype, flowtype> edits(flow_so_far());
        for (std::size_t p = 0; p < cells; p++) {
            // This loop only reads from the solver. If the last cell is refused, no earlier cell
            // has been changed.
            tcaptype residual = solver->get_trcap(static_cast<int>(p));
            const std::string problem = edits.add(residual, source.at(p), sink.at(p));
            if (!problem.empty()) throw py::value_error("the terminal capacities" + at_index(p, cells) + " " + problem);
        }
        edits.check();
        for (std::size_t p = 0; p < cells; p++) {
            solver->add_tweights(static_cast<int>(p), source.at(p), sink.at(p));
            mark_edited(static_cast<int>(p));
        }
        // A cell given capacity from both terminals passes flow at once: with residual 0, adding 5
        // from the source and 3 to the sink settles 3 and leaves a residual of 2. The solver's
        // flow may thus have moved without a solve, and the session has to be given the new value.
        session.settle_edited_flow(solver->get_flow());
    }

    py::object maxflow(bool reuse_trees) override
    {
        check_idle();
        // Comes before built(), so that a refused reuse request does not create a solver.
        session.check_reuse(reuse_trees);
        Solver& s = built();
        // Checks the flow so far together with the residual terminal capacities before the solve
        // starts, while refusing still leaves the grid unchanged.
        check_flow_bound_of(flow_so_far(), cells,
                                   [&s](std::size_t p) { return s.get_trcap(static_cast<int>(p)); });
        // The callback gives the session a way to drop the solver. Once it has run, the reference
        // s dangles, and the grid is back to a null solver, which the other methods treat as zero
        // capacities.
        return session.solve(s, reuse_trees, [this] { solver.reset(); });
    }

    py::object flow() const override
    {
        // Mid-solve the flow is a partial sum.
        check_idle();
        return py::cast(flow_so_far());
    }

    int what_segment(py::handle i_obj, int default_segment) const override
    {
        check_idle();
        check_default_segment(default_segment);
        const Ids i = node_ids(i_obj, static_cast<long long>(cells), "i");
        // One cell per call, since the result is a plain int; the error for an array argument
        // points to grid_segments.
        require_scalars({i.shape()}, "what_segment", "grid_segments");
        // Before a solve every cell is in neither tree.
        if (!solver) return default_segment;
        return solver->what_segment(i.at(0), static_cast<typename Solver::termtype>(default_segment));
    }

    py::array_t<bool> grid_segments(int default_segment) const override
    {
        check_idle();
        check_default_segment(default_segment);
        // The array is laid out in row-major order, so the flat index p below is the cell's number
        // as the solver counts it.
        py::array_t<bool> out(array_shape);
        bool* sink_side = out.mutable_data();
        if (!solver) {
            // With no trees each cell takes the default: 1 stands for the sink and fills the array
            // with True, 0 for the source with False.
            std::fill(sink_side, sink_side + cells, default_segment == 1);
            return out;
        }
        const auto segments = solver->segments(static_cast<typename Solver::termtype>(default_segment));
        for (std::size_t p = 0; p < cells; p++) sink_side[p] = segments[p] == Solver::SINK;
        return out;
    }

    py::array get_trcaps() const override
    {
        check_idle();
        py::array_t<tcaptype> out(array_shape);
        tcaptype* values = out.mutable_data();
        // One signed number describes both terminals, above 0 for capacity from the source and
        // below 0 for capacity to the sink. An unbuilt grid reads as zeros and stays unbuilt.
        for (std::size_t p = 0; p < cells; p++) values[p] = solver ? solver->get_trcap(static_cast<int>(p)) : 0;
        return std::move(out);
    }

    void set_trcaps(py::handle ids_obj, py::handle values_obj) override
    {
        check_idle();
        const Ids ids = node_ids(ids_obj, static_cast<long long>(cells), "ids");
        const Column<tcaptype> values = column<tcaptype>(values_obj, "values");
        // Ids and values must agree on one length n before the solver is built or changed.
        const std::size_t n = common_size({{ids.shape(), "ids"}, {values.shape(), "values"}});
        check_residual_values(values, n);
        built();
        for (std::size_t k = 0; k < n; k++) {
            // Values replace rather than add, so the order counts when an id repeats: ids 4, 4
            // with values 1, 7 leave cell 4 at 7.
            solver->set_trcap(ids.at(k), values.at(k));
            mark_edited(ids.at(k));
        }
    }

    py::tuple neighbourhood() const override
    {
        py::tuple t(offsets.size());
        for (std::size_t k = 0; k < offsets.size(); k++) {
            py::tuple offset(offsets[k].size());
            for (std::size_t a = 0; a < offsets[k].size(); a++) offset[a] = offsets[k][a];
            t[k] = offset;
        }
        return t;
    }

    bool has_solved() const override { return session.solved; }
    bool is_solving() const override { return session.busy(); }
    int threads() const override { return thread_count; }

    // The description's arrays of the residual network: per offset k the
    // residual of p -> p + o at p and of p + o -> p at p (zero where p + o
    // lies outside), and the residual terminal capacities.
    py::dict state() override
    {
        check_idle();
        std::vector<py::ssize_t> stacked = array_shape;
        // The offsets become the first axis: a 3 by 5 grid storing 2 offsets gives arrays of shape
        // (2, 3, 5).
        stacked.insert(stacked.begin(), static_cast<py::ssize_t>(offsets.size()));
        py::array_t<captype> weights(stacked), reverse(stacked);
        // numpy does not clear new arrays, and the loop below visits only pairs with both cells
        // inside the grid, so the entries for pairs that leave it must be zeroed here.
        std::fill(weights.mutable_data(), weights.mutable_data() + weights.size(), captype(0));
        std::fill(reverse.mutable_data(), reverse.mutable_data() + reverse.size(), captype(0));
        if (solver)
            for_each_grid_pair(array_shape, offsets, [&](std::size_t p, std::size_t q, std::size_t k) {
                // The flat index puts one whole grid per offset: with 15 cells, offset k = 1 at
                // cell 4 is entry 19.
                weights.mutable_data()[k * cells + p] = solver->get_rcap(static_cast<int>(p), static_cast<int>(2 * k));
                // The residual is read at q, where the arc back starts, but stored at p, which is
                // how add_grid_edges expects reverse weights when the state is restored.
                reverse.mutable_data()[k * cells + p] =
                    solver->get_rcap(static_cast<int>(q), static_cast<int>(2 * k + 1));
            });
        py::dict d;
        d["shape"] = shape();
        d["dtype"] = dtype_text(dtype());
        d["neighbourhood"] = neighbourhood();
        d["threads"] = thread_count;
        d["weights"] = weights;
        d["reverse_weights"] = reverse;
        d["trcaps"] = get_trcaps();
        // The residuals no longer show how much has already flowed, so the total is saved beside
        // them.
        d["flow"] = flow_so_far();
        return d;
    }

    // Meant for a grid fresh from make_grid_graph, as add_grid_edges would otherwise add to
    // capacities already there. The order matters: the edges build the solver, the terminal
    // residuals are set in it, and only then is its flow read for the offset.
    void restore(const py::dict& d) override
    {
        std::vector<py::ssize_t> stacked = array_shape;
        stacked.insert(stacked.begin(), static_cast<py::ssize_t>(offsets.size()));
        // Passing no offsets selects the grid's own neighbourhood, in the order state() stacked
        // it. The directions are then all forward, so the solver is built straight from the two
        // arrays.
        add_grid_edges(state_array(d, "weights", stacked), py::none(), false,
                       state_array(d, "reverse_weights", stacked));
        // Set rather than added, because saved residuals may be negative and a grid without a
        // solve does not accept negative additions. The array is flattened to line up with the ids
        // 0 to cells - 1.
        set_trcaps(id_range({static_cast<py::ssize_t>(cells)}, 0),
                   state_array(d, "trcaps", array_shape).attr("ravel")());
        // Chosen so that flow_so_far() returns the saved total: a saved flow of 12 with a solver
        // flow of 0 gives an offset of 12. The solver cannot be null here, since set_trcaps has
        // built it.
        session.flow_offset = static_cast<flowtype>(state_flow<flowtype>(d) - solver->get_flow());
    }

    py::array_t<int> changed_nodes() const override
    {
        check_idle();
        return session.changed_nodes(static_cast<py::ssize_t>(cells));
    }
};

// The neighbourhood argument: as the offsets of add_grid_edges (a number of
// neighbours, a list of offsets, or a structure array, whose non-zero
// entries name the pairs).
std::vector<std::vector<int>> neighbourhood_offsets(py::handle obj, std::size_t rank)
{
    if (!is_structure(obj, rank)) return offset_list(obj, rank, "neighbourhood");
    std::vector<std::vector<int>> offsets;
    // Only the offsets of the pairs are used. The weight of 1 and the shape of ones merely satisfy
    // structure_pairs, since the neighbourhood is read before any real weights exist.
    for (const GridPairs<double>& pair :
         structure_pairs(obj, column<double>(py::int_(1), "weights"), false, std::vector<py::ssize_t>(rank, 1),
                         "neighbourhood"))
        offsets.push_back(pair.offset);
    if (offsets.empty()) throw py::value_error("neighbourhood has no entry but its centre");
    return offsets;
}

std::unique_ptr<AnyGridGraph> make_grid_graph(py::handle shape_obj, py::handle dtype_obj, py::handle neighbourhood_obj,
                                              py::handle threads_obj)
{
    const long long threads = python_integer(threads_obj, "threads");
    // The limit is read from one instantiation because the dtype has not been resolved yet. The
    // test is done on long long, before the narrowing to int, so a huge value cannot wrap into the
    // range.
    if (threads < 1 || threads > maxflow::GridGraph<int, int, long long>::max_threads)
        throw py::value_error("threads must be from 1 to " +
                              std::to_string(maxflow::GridGraph<int, int, long long>::max_threads) + ", it is " +
                              std::to_string(threads));
    const std::vector<int> shape = grid_shape(shape_obj);
    // The shape is checked before the neighbourhood, whose reading depends on the number of
    // extents, and before the constructor multiplies them.
    const std::string shape_problem = maxflow::grid_shape_problem(shape);
    if (!shape_problem.empty()) throw py::value_error(shape_problem);
    std::vector<std::vector<int>> offsets = neighbourhood_offsets(neighbourhood_obj, shape.size());
    // Picks the instantiation from the dtype: the callback's argument serves only to carry the
    // three types. The offsets are moved out inside it, so it can run only once per call.
    return with_capacity_types(dtype_obj, [&](auto types) -> std::unique_ptr<AnyGridGraph> {
        typedef decltype(types) Types;
        return std::make_unique<TypedGridGraph<typename Types::captype, typename Types::tcaptype,
                                               typename Types::flowtype>>(shape, std::move(offsets),
                                                                          static_cast<int>(threads));
    });
}

}  // namespace

void bind_grid_graph(py::module_& m)
{
    // The default of the segment arguments, matching the 0 for source and 1 for sink that
    // grid_segments uses.
    const int source = 0;
    py::class_<AnyGridGraph>(m, "GridGraph", R"(A 2-D or 3-D grid and the library's grid solver.

Parameters
----------
shape : tuple of int
    The grid's extents, 2 or 3 of them.
dtype : numpy dtype, default numpy.int32
    The capacities' type, as for Graph: int16 (terminal capacities int32,
    flow int64), int32 (flow int64), int64, float32 (flow float64) or
    float64.
neighbourhood : int, sequence of offsets or structure array, optional
    The pairs the grid stores: 4 (default) or 8 in 2-D, 6 (default), 18
    or 26 in 3-D, a list of offsets, or a structure array whose non-zero
    entries name them.
threads : int, default 1
    Threads of a solve without tree reuse, 1 to 256: the grid is cut into
    slabs along its first axis, four per thread, solved at once and merged.
    With an integer dtype the flow and the segments are the same for every
    number of threads; a float flow is summed in another order and may
    differ in its last digits, and the segments only where such a
    difference decides between two cuts.

The cells are the grid: no node ids; where a call takes ids, they are the
cells' row-major numbers (the ids Graph.grid_nodes hands out). Capacities
given before the first solve add up; after a solve they add to the
residual capacities, set_trcaps replaces residual terminal capacities, and
maxflow(reuse_trees=True) continues from the previous trees.)")
        .def(py::init([](ShapeLike shape, DTypeLike dtype, OffsetsLike neighbourhood, Integer threads) {
                 return make_grid_graph(shape, dtype, neighbourhood, threads);
             }),
             py::arg("shape"), py::arg_v("dtype", py::module_::import("numpy").attr("int32"), "numpy.int32"),
             py::arg("neighbourhood") = py::none(), py::arg("threads") = 1)
        .def_property_readonly("dtype", &AnyGridGraph::dtype, "The dtype of arc capacities.")
        .def_property_readonly("shape", &AnyGridGraph::shape, "The grid's shape.")
        .def_property_readonly("threads", &AnyGridGraph::threads, "The threads of a solve without tree reuse.")
        .def_property_readonly("neighbourhood", &AnyGridGraph::neighbourhood,
                               "The offsets of the pairs the grid stores, one tuple each.")
        .def_property_readonly(
            "flow", [](const AnyGridGraph& g) { return Flow{g.flow()}; },
            "The flow so far, including what terminal capacities settle at once.")
        .def(
            "add_grid_edges",
            [](AnyGridGraph& g, ArrayLike weights, OffsetsLike offsets, bool symmetric,
               OptionalArrayLike reverse_weights) { g.add_grid_edges(weights, offsets, symmetric, reverse_weights); },
            py::arg("weights"), py::arg("offsets") = py::none(), py::arg("symmetric") = true,
            py::arg("reverse_weights") = py::none(),
            "Adds weights at p to the arc from every cell p to p + offset inside the grid, and reverse_weights at p "
            "to the arc back (by default the weights when symmetric, else 0). offsets and weights as for "
            "Graph.add_grid_edges, the grid's neighbourhood by default; each offset must be one of the "
            "neighbourhood's or a negation.")
        .def(
            "add_grid_tweights",
            [](AnyGridGraph& g, ArrayLike source_caps, ArrayLike sink_caps) { g.add_grid_tweights(source_caps, sink_caps); },
            py::arg("source_caps"), py::arg("sink_caps"),
            "Adds terminal capacities per cell: scalars or arrays that broadcast against the grid. After a solve "
            "they may be of either sign: a negative one lowers a link, or moves it to the other terminal.")
        .def(
            "maxflow", [](AnyGridGraph& g, bool reuse_trees) { return Flow{g.maxflow(reuse_trees)}; },
            py::arg("reuse_trees") = false,
            "Computes the maximum flow and returns it (int for integer dtypes, else float). With reuse_trees, "
            "continues from the previous solve.")
        .def(
            "what_segment",
            [](const AnyGridGraph& g, Integer i, int default_segment) { return g.what_segment(i, default_segment); },
            py::arg("i"), py::arg("default") = source,
            "SOURCE or SINK: the side of the minimum cut cell i (row-major) is on; a cell in neither search tree "
            "reports default.")
        .def("grid_segments", &AnyGridGraph::grid_segments, py::arg("default") = source,
             "A bool array of the grid's shape, True on the sink side.")
        .def("get_trcaps", &AnyGridGraph::get_trcaps,
             "Residual terminal capacities, an array of the grid's shape: > 0 from the source, < 0 to the sink.")
        .def(
            "set_trcaps", [](AnyGridGraph& g, ArrayLike ids, ArrayLike values) { g.set_trcaps(ids, values); },
            py::arg("ids"), py::arg("values"),
            "Replaces residual terminal capacities of cells ids (row-major), of either sign; after a solve the "
            "cells are marked for reuse.")
        .def("changed_nodes", &AnyGridGraph::changed_nodes,
             "The cells (row-major) whose segment may have changed in the latest solve: those a reuse solve "
             "reported, every cell after a fresh solve.")
        .def("__repr__",
             [](const AnyGridGraph& g) {
                 // Each stored offset links a cell to two neighbours, one along it and one against
                 // it, hence the factor of 2: a 2-D grid storing 2 offsets prints neighbours=4.
                 std::string text = "flowcut.GridGraph(shape=" + py::repr(g.shape()).cast<std::string>() +
                                    ", dtype=" + dtype_text(g.dtype()) +
                                    ", neighbours=" + std::to_string(2 * py::len(g.neighbourhood()));
                 // The flow is the solving thread's until it is done.
                 if (g.is_solving()) return text + ", being solved)";
                 // Must stay after the early return for a running solve, because flow() calls
                 // check_idle. Before a first solve the flow is left out of the text.
                 if (g.has_solved()) text += ", flow=" + py::repr(g.flow()).cast<std::string>();
                 return text + ")";
             })
        .def(py::pickle([](AnyGridGraph& g) { return g.state(); },
                        [](const py::dict& state) {
                            return restored("GridGraph", [&] {
                                // The saved items go through the same checks as constructor
                                // arguments. A state without a thread count is accepted and gets 1
                                // thread.
                                std::unique_ptr<AnyGridGraph> g = make_grid_graph(
                                    state_item(state, "shape"), state_item(state, "dtype"),
                                    state_item(state, "neighbourhood"),
                                    state.contains("threads") ? state["threads"] : py::int_(1));
                                // Runs before the grid is handed to Python, so if an array of the
                                // state is refused, the half-filled grid is destroyed with the
                                // unique_ptr.
                                g->restore(state);
                                return g;
                            });
                        }));
}
