// flowcut: the max-flow library for Python, with NumPy arrays in and out.
//
// The library stops the process on a failed precondition, so every argument
// is checked here, in full, before any library call: a Python caller gets an
// exception (TypeError, ValueError, IndexError, OverflowError, MemoryError)
// and an unchanged graph. Operations on arrays check every item before
// the first library call, so a refused one changes nothing; only running
// out of memory midway leaves the items before it added.
//
// The library's fatal errors (out of memory, misuse of maxflow) reach a
// handler that throws; pybind11 turns the exception into a Python one. The
// library also stops a solve whose flow would leave flowtype, so maxflow
// first bounds the flow it can reach.
//
// Tree reuse: nodes and arcs edited after a solve are marked here, since a
// reuse solve that misses one finds a wrong cut; the library's changed list
// is read into an array and emptied after each reuse solve.
//
// Grids: build_grid writes a whole grid into an empty graph far faster than
// a loop of add_edge calls. When grid_nodes is the first call on a graph,
// its nodes are not created at once: the grid waits (with its terminal
// capacities, if add_grid_tweights comes next) until add_grid_edges builds
// it in one go, or until any other call needs the nodes to exist. Any other
// order, and ids arrays other than the ones grid_nodes handed out, go
// through add_edge and add_tweights with the same result. The waiting grid
// is the library's maxflow::LazyGrid.
//
// The argument rules live in arguments.h, shared with flowcut.GridGraph
// (grid_graph_binding.cpp) and the labelling functions
// (labelling_binding.cpp), so that the whole module refuses alike.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "arguments.h"
#include "maxflow/check.h"
#include "maxflow/graph.h"
#include "maxflow/grid.h"
#include "maxflow/grid_geometry.h"
#include "maxflow/grid_walk.h"
#include "maxflow/lazy_grid.h"
#include "grid_graph_binding.h"
#include "labelling_binding.h"
#include "solve_session.h"

namespace py = pybind11;
using namespace flowcut;

namespace {

// ---- The graph ----------------------------------------------------------------------

// The Python type flowcut.Graph: one interface over the library's instantiations.
class AnyGraph {
public:
    // make_graph hands out the typed graph as a unique_ptr to this base, so deletion goes through
    // the base pointer and needs a virtual destructor.
    virtual ~AnyGraph() = default;
    virtual py::dtype dtype() const = 0;
    virtual int node_count() const = 0;
    // Not const, unlike node_count: answering may first build a waiting grid, while the node count
    // can be read off the grid's shape.
    virtual int edge_count() = 0;
    virtual int add_nodes(py::handle num) = 0;
    // With `one` set the arguments must be scalars: the Python add_edge and add_edges share this
    // method and differ in that flag.
    virtual void add_edges(py::handle i, py::handle j, py::handle cap, py::handle rev_cap, bool one) = 0;
    virtual void add_tweights(py::handle i, py::handle source_cap, py::handle sink_cap) = 0;
    virtual py::object maxflow(bool reuse_trees) = 0;
    virtual py::object flow() = 0;
    virtual int what_segment(py::handle i, int default_segment) = 0;
    virtual py::array_t<bool> segments(int default_segment) = 0;
    virtual py::array_t<int> grid_nodes(py::handle shape) = 0;
    virtual void add_grid_edges(py::handle ids, py::handle weights, py::handle offsets, bool symmetric,
                                py::handle reverse_weights) = 0;
    virtual void add_grid_tweights(py::handle ids, py::handle source_caps, py::handle sink_caps) = 0;
    virtual py::array_t<bool> grid_segments(py::handle ids, int default_segment) = 0;
    virtual py::array get_trcaps() = 0;
    virtual void set_trcaps(py::handle ids, py::handle values) = 0;
    virtual py::array get_rcaps() = 0;
    virtual void set_rcaps(py::handle arcs, py::handle values) = 0;
    virtual py::tuple arc_ends() = 0;
    virtual void mark_nodes(py::handle ids, bool one) = 0;
    virtual py::array_t<int> changed_nodes() = 0;
    virtual py::dict state() = 0;                    // the network as arrays, for pickling
    virtual void restore(const py::dict& state) = 0;  // rebuilds it into a new graph
    virtual bool has_solved() const = 0;
    virtual bool is_solving() const = 0;
};

// add_edges, add_tweights, set_trcaps and set_rcaps share one pattern: enter, convert the
// arguments, check all items, then write in a separate loop that marks the nodes it touched. A new
// editing method needs the same steps in the same order, or a refused call could leave half its
// items applied and a reuse solve could miss an edited node.
template <class captype, class tcaptype, class flowtype> class TypedGraph final : public AnyGraph {
    typedef Graph<captype, tcaptype, flowtype> GraphType;
    typedef typename GraphType::arc arc;

    GraphType graph;
    // A grid whose nodes do not exist yet: the graph is empty until
    // add_grid_edges builds it, or another call needs its nodes.
    std::optional<maxflow::LazyGrid<captype, tcaptype, flowtype>> pending;
    // Holds what outlasts a single solve, such as the solved flag that decides on marking and on
    // negative terminal capacities, and the flow_offset that restore sets.
    SolveSession<flowtype> session{"graph"};

    // The library's own count starts afresh in a graph rebuilt from a pickle, so the flow found
    // before pickling is carried in flow_offset. Code that reports or bounds the flow must use
    // this sum and not graph.get_flow() alone.
    flowtype flow_so_far() const { return graph.get_flow() + session.flow_offset; }

    // Nodes and arcs edited after a solve are marked, so that a reuse solve
    // re-examines them as the library requires.
    void mark_edited(int i)
    {
        // Before the first solve there are no search trees to repair, so edits made while a graph
        // is being set up cost no marking.
        if (session.solved) graph.mark_node(i);
    }

    // Counts a waiting grid's cells without building it, which lets the grid methods check ids
    // while the grid still waits. For a waiting 2 x 3 grid this is 6, though the graph itself has
    // no nodes yet.
    int node_total() const { return pending ? static_cast<int>(pending->cell_count()) : graph.get_node_num(); }

    void check_idle() const { session.check_idle(); }

    // Every operation that reads or edits nodes first makes the grid real.
    void enter()
    {
        // Comes before the grid is built, because building writes to the graph, which must not
        // happen while a solve is using it.
        check_idle();
        // An empty neighbour list builds the nodes and any terminal capacities the grid holds, but
        // no edges. Later add_grid_edges calls then add their edges one at a time.
        if (pending) build_pending({});
    }

    // Compares by value, not by identity: an array of the grid's shape that counts 0, 1, 2 and so
    // on in order is accepted, wherever it came from. For a 2 x 3 grid that means 0 to 5 row by
    // row; a slice, a flipped view or a transposed array fails and takes the slower path.
    bool is_pending_grid(const Ids& ids) const
    {
        // The pending shape is copied into a vector of the ids' own element type, since vectors of
        // different element types cannot be compared.
        if (!pending || std::vector<py::ssize_t>(pending->shape().begin(), pending->shape().end()) != ids.shape())
            return false;
        bool in_order = true;
        // Accumulates with & and does not leave early, so the loop has no branch that depends on
        // the data; the answer is the same either way.
        for (std::size_t k = 0; k < ids.size(); k++) in_order &= ids.data[k] == static_cast<int>(k);
        return in_order;
    }

    // The grid stops waiting only after a build that reported no problem. If build returns a
    // message or throws, the reset is not reached and `pending` stays set.
    void build_pending(std::vector<maxflow::GridNeighbour<captype>> neighbours)
    {
        const std::string problem = pending->build(graph, std::move(neighbours));
        if (!problem.empty()) throw py::value_error(problem);
        pending.reset();
    }

    // Terminal capacities, checked as add_tweights will: each value (of
    // either sign after a solve), then the node's residual and the flow as
    // the calls accumulate them in order.
    void apply_tweights(const Ids& ids, const Column<tcaptype>& source, const Column<tcaptype>& sink, std::size_t n)
    {
        // Negative values are let through only once the graph has been solved, which is why the
        // solved flag is passed along.
        check_terminal_additions(source, sink, n, session.solved, "source_cap", "sink_cap");
        // Holds the residual each node would have after the items checked so far, since the graph
        // itself is not touched yet. With ids [3, 3] the second item must be checked against what
        // the first one leaves at node 3, not against the value still in the graph.
        std::unordered_map<int, tcaptype> residuals;
        // Starts from the total flow, restored part included, because source and sink capacity at
        // the same node cancel into flow at once.
        TerminalEdits<tcaptype, flowtype> edits(flow_so_far());
        for (std::size_t k = 0; k < n; k++) {
            const int i = ids.at(k);
            const auto found = residuals.find(i);
            tcaptype residual = found == residuals.end() ? graph.get_trcap(i) : found->second;
            const std::string problem = edits.add(residual, source.at(k), sink.at(k));
            if (!problem.empty())
                throw py::value_error("the terminal capacities" + at_index(k, n) + " (node " + std::to_string(i) +
                                      ") " + problem);
            residuals[i] = residual;
        }
        // Still ahead of the first write, so a refusal here also leaves the graph as it was.
        edits.check();
        for (std::size_t k = 0; k < n; k++) {
            graph.add_tweights(ids.at(k), source.at(k), sink.at(k));
            mark_edited(ids.at(k));
        }
        // add_tweights can change the library's flow without a solve, so the session is given the
        // new figure once all items are in.
        session.settle_edited_flow(graph.get_flow());
    }

    // Room for `pairs` more edges: in the arc array's index range, and in memory.
    void check_arc_room(long long pairs) const
    {
        // Each edge takes two arcs. The limit is 2147483646 arcs, or 1073741823 edges: a graph
        // holding 2147483644 arcs has room for one more edge but not for two. The sum is done in
        // long long, as `pairs` is one, so it does not wrap at the int limit it tests.
        if (graph.get_arc_num() + 2 * pairs > INT_MAX - 1)
            throw py::value_error("the edges would exceed the " + std::to_string((INT_MAX - 1) / 2) +
                                  " a graph holds");
        // Starting the product with 2.0L makes it long double throughout, so a large count cannot
        // overflow an integer type on the way.
        check_memory(2.0L * pairs * sizeof(arc), "the " + std::to_string(pairs) + " edges");
    }

    // Called before the library allocates, so that a request too large for memory is refused while
    // the graph is still unchanged.
    static void check_node_memory(long long count)
    {
        check_memory(static_cast<long double>(count) * sizeof(typename GraphType::node),
                     "the " + std::to_string(count) + " nodes");
    }

    // `where` names the pair, for the message; it is called only on failure.
    template <class Where> void check_pair(captype cap, captype rev_cap, Where&& where) const
    {
        // Flow pushed along an arc is added to its sister's residual, so either arc may come to
        // hold the sum of both capacities. With int16, 20000 and 20000 each fit, but their sum of
        // 40000 is above 32767 and the pair is refused.
        if (!maxflow::values::can_add(cap, rev_cap))
            throw py::value_error(where() + ": the capacities' sum (" + text(cap) + " + " + text(rev_cap) +
                                  ") does not fit " + dtype_name<captype>());
    }

    // The library stops the process when a solve's flow would leave
    // flowtype, so the bound must fit before the solve starts.
    void check_flow_bound() const
    {
        // The bound is worked out from the flow so far and the residual terminal capacity of each
        // node, so it needs the nodes to exist: a waiting grid must be built first.
        check_flow_bound_of(flow_so_far(), static_cast<std::size_t>(graph.get_node_num()),
                                       [this](std::size_t i) { return graph.get_trcap(static_cast<int>(i)); });
    }

public:
    // Both numbers are size hints: the graph starts without nodes or edges. The handler passed
    // here is what turns the library's fatal errors into exceptions.
    TypedGraph(int nodes, int edges) : graph(nodes, edges, throw_library_error) {}

    // This is the type of arc capacities. Terminal capacities and the flow may be wider: an int16
    // graph keeps int32 terminals and an int64 flow.
    py::dtype dtype() const override { return py::dtype::of<captype>(); }

    // Skips both check_idle and enter, so it neither refuses during a solve nor builds a waiting
    // grid. graph_repr relies on this while another thread is solving.
    int node_count() const override { return node_total(); }

    // Builds a waiting grid without edges, so asking for the count between grid_nodes and
    // add_grid_edges gives up the one-go build, though not the result.
    int edge_count() override
    {
        enter();
        return graph.get_arc_num() / 2;
    }

    // Ids follow on from the existing nodes, those of a waiting grid included: after a waiting 2 x
    // 3 grid, add_nodes(4) returns 6 and the new ids are 6 to 9.
    int add_nodes(py::handle num) override
    {
        enter();
        const long long n = python_integer(num, "num");
        // Zero is refused as well as negative numbers, so a caller that may have nothing to add,
        // such as restore, has to skip the call.
        if (n <= 0) throw py::value_error("num must be positive");
        // Written as a subtraction so that no sum can pass INT_MAX before it is compared.
        if (n > INT_MAX - graph.get_node_num())
            throw py::value_error("the nodes would exceed the " + std::to_string(INT_MAX) + " a graph holds");
        check_node_memory(n);
        return graph.add_node(static_cast<int>(n));
    }

    void add_edges(py::handle i_obj, py::handle j_obj, py::handle cap_obj, py::handle rev_obj, bool one) override
    {
        enter();
        // The node count is read after enter, so ids that belong to a grid that was waiting until
        // now are in range.
        const Ids i = node_ids(i_obj, graph.get_node_num(), "i");
        const Ids j = node_ids(j_obj, graph.get_node_num(), "j");
        const Column<captype> cap = column<captype>(cap_obj, "cap");
        const Column<captype> rev = column<captype>(rev_obj, "rev_cap");
        if (one) require_scalars({i.shape(), j.shape(), cap.shape(), rev.shape()}, "add_edge", "add_edges");
        const std::size_t n = common_size({{i.shape(), "i"}, {j.shape(), "j"}, {cap.shape(), "cap"},
                                           {rev.shape(), "rev_cap"}});
        // Tested ahead of the loop over the items, so a request that is too large is refused
        // without reading its values.
        check_arc_room(static_cast<long long>(n));
        for (std::size_t k = 0; k < n; k++) {
            // An arc from a node to itself is refused here, because the library would end the
            // process on it.
            if (i.at(k) == j.at(k))
                throw py::value_error("i and j" + at_index(k, n) + " are the same node (" + std::to_string(i.at(k)) + ")");
            check_capacity(cap.at(k), "cap", k, n);
            check_capacity(rev.at(k), "rev_cap", k, n);
            check_pair(cap.at(k), rev.at(k), [&] { return "edge" + at_index(k, n); });
        }
        // Reached only when all n items have passed, so no check can fail between two writes. Both
        // ends are marked, as the new arcs may carry flow in either direction.
        for (std::size_t k = 0; k < n; k++) {
            graph.add_edge(i.at(k), j.at(k), cap.at(k), rev.at(k));
            mark_edited(i.at(k));
            mark_edited(j.at(k));
        }
    }

    void add_tweights(py::handle i_obj, py::handle source_obj, py::handle sink_obj) override
    {
        enter();
        const Ids i = node_ids(i_obj, graph.get_node_num(), "i");
        const Column<tcaptype> source = column<tcaptype>(source_obj, "source_cap");
        const Column<tcaptype> sink = column<tcaptype>(sink_obj, "sink_cap");
        // Scalars broadcast to the common size here; the accumulation of repeated ids is left to
        // apply_tweights, shared with the grid form.
        apply_tweights(i, source, sink,
                       common_size({{i.shape(), "i"}, {source.shape(), "source_cap"}, {sink.shape(), "sink_cap"}}));
    }

    // The order matters: enter makes the terminal capacities of a waiting grid real, the reuse
    // request is checked against the session, and the flow bound is tested last, just before the
    // solve that would otherwise stop the process.
    py::object maxflow(bool reuse_trees) override
    {
        enter();
        session.check_reuse(reuse_trees);
        check_flow_bound();
        return session.solve(graph, reuse_trees, [this] { graph.reset(); });
    }

    // The cast gives a Python int for the integer flow types and a float for the others.
    py::object flow() override
    {
        enter();
        return py::cast(flow_so_far());
    }

    // Like is_solving, this asks the session alone, so it neither builds a waiting grid nor
    // refuses during a solve.
    bool has_solved() const override { return session.solved; }
    bool is_solving() const override { return session.busy(); }

    // Saves residual capacities, not the ones first added, together with the flow already found.
    // After a solve the copy therefore continues from what is left of the network. Search trees
    // and marks are not among the entries.
    py::dict state() override
    {
        enter();
        const int edges = graph.get_arc_num() / 2;
        py::array_t<int> i(edges), j(edges);
        py::array_t<captype> cap(edges), rev_cap(edges);
        const arc* a = graph.get_first_arc();
        // Arcs are stored in sister pairs, so two steps lead from one edge to the next: edge 3 is
        // arcs 6 and 7. The first arc of the pair gives the ends and cap, the second gives
        // rev_cap.
        for (int k = 0; k < edges; k++, a = graph.get_next_arc(graph.get_next_arc(a))) {
            graph.get_arc_ends(a, i.mutable_data()[k], j.mutable_data()[k]);
            cap.mutable_data()[k] = graph.get_rcap(a);
            rev_cap.mutable_data()[k] = graph.get_rcap(graph.get_next_arc(a));
        }
        py::dict d;
        d["dtype"] = dtype_text(dtype());
        d["nodes"] = graph.get_node_num();
        d["i"] = i;
        d["j"] = j;
        d["cap"] = cap;
        d["rev_cap"] = rev_cap;
        d["trcaps"] = get_trcaps();
        // The total includes the offset, so a graph that was itself restored from a pickle keeps
        // its earlier flow when it is pickled again.
        d["flow"] = flow_so_far();
        return d;
    }

    // Expects a newly made graph: the saved ids and arc order hold only if nodes and edges are
    // numbered from 0. It goes through the public add_nodes, add_edges and set_trcaps, so a
    // damaged state meets the same checks as a caller's arguments.
    void restore(const py::dict& d) override
    {
        const long long nodes = python_integer(state_item(d, "nodes"), "nodes");
        if (nodes < 0) throw py::value_error("nodes is negative (" + std::to_string(nodes) + ")");
        // add_nodes refuses 0, but an empty graph is a valid state and must restore.
        if (nodes > 0) add_nodes(py::int_(nodes));
        // Every edge array as long as i.
        const std::vector<py::ssize_t> edges = {numpy_array(state_item(d, "i"), "i").size()};
        const py::array i = state_array(d, "i", edges), j = state_array(d, "j", edges);
        const py::array cap = state_array(d, "cap", edges), rev_cap = state_array(d, "rev_cap", edges);
        add_edges(i, j, cap, rev_cap, false);
        const std::vector<py::ssize_t> all_nodes = {static_cast<py::ssize_t>(nodes)};
        // The saved values are residuals, so they are written as they stand and not added as
        // source and sink capacities.
        set_trcaps(id_range(all_nodes, 0), state_array(d, "trcaps", all_nodes));
        // Set last, once the rebuilt graph's own flow is final. If the state says 12 and the
        // rebuilt graph reports 0, the offset is 12 and flow() gives 12 again.
        session.flow_offset = static_cast<flowtype>(state_flow<flowtype>(d) - graph.get_flow());
    }

    int what_segment(py::handle i_obj, int default_segment) override
    {
        enter();
        check_default_segment(default_segment);
        const Ids i = node_ids(i_obj, graph.get_node_num(), "i");
        // Any array shape is refused, which is why reading item 0 below is enough.
        require_scalars({i.shape()}, "what_segment", "segments or grid_segments");
        return graph.what_segment(i.at(0), static_cast<typename GraphType::termtype>(default_segment));
    }

    // The whole-graph form of what_segment: index k of the result is node k, True on the sink
    // side. Nodes in neither search tree take the default, so the two defaults can give different
    // arrays.
    py::array_t<bool> segments(int default_segment) override
    {
        enter();
        check_default_segment(default_segment);
        py::array_t<bool> out(graph.get_node_num());
        bool* sink_side = out.mutable_data();
        const auto d = static_cast<typename GraphType::termtype>(default_segment);
        for (int k = 0; k < graph.get_node_num(); k++) sink_side[k] = graph.what_segment(k, d) == GraphType::SINK;
        return out;
    }

    // Either leaves the grid waiting or creates its nodes now; both ways the caller gets
    // consecutive ids in array order. The check for a running solve is made directly, since enter
    // would build an earlier grid before the shape had been read.
    py::array_t<int> grid_nodes(py::handle shape_obj) override
    {
        check_idle();
        const std::vector<int> shape = grid_shape(shape_obj);
        const long long cells = maxflow::grid_cell_count(shape);
        const std::vector<py::ssize_t> array_shape(shape.begin(), shape.end());
        // A grid may wait only if its ids can start at 0, so the graph must be empty, unsolved and
        // without another waiting grid. A shape that the grid builder cannot take falls through to
        // ordinary nodes.
        if (!pending && !session.solved && graph.get_node_num() == 0 && graph.get_arc_num() == 0 &&
            maxflow::grid_shape_problem(shape).empty()) {
            pending.emplace(shape);
            // The ids are handed out before any node exists. That holds because later calls either
            // build this grid or enter first, and the grid's nodes then take ids from 0.
            return id_range(array_shape, 0);
        }
        // If another grid was waiting, it is built here first and the new ids follow its own: a 2
        // x 2 grid asked for after a waiting 2 x 3 one gets ids 6 to 9.
        enter();
        if (cells > INT_MAX - graph.get_node_num())
            throw py::value_error("the nodes would exceed the " + std::to_string(INT_MAX) + " a graph holds");
        check_node_memory(cells);
        return id_range(array_shape, graph.add_node(static_cast<int>(cells)));
    }

    void add_grid_tweights(py::handle ids_obj, py::handle source_obj, py::handle sink_obj) override
    {
        check_idle();
        // Uses node_total, not the graph's count, which is 0 while the grid waits and would refuse
        // each id.
        const Ids ids = node_ids(ids_obj, node_total(), "ids");
        const std::vector<py::ssize_t> shape = ids.shape();
        if (shape.empty()) throw py::value_error("ids must be an array of the grid's shape");
        const Column<tcaptype> source = grid_field<tcaptype>(source_obj, "source_caps", shape);
        const Column<tcaptype> sink = grid_field<tcaptype>(sink_obj, "sink_caps", shape);
        // The waiting grid takes one set of terminal capacities. A second call builds the grid and
        // adds on top of the first set, as repeated add_tweights calls would.
        if (!is_pending_grid(ids) || pending->has_terminal_capacities()) {
            enter();
            apply_tweights(ids, source, sink, ids.size());
            return;
        }
        const std::size_t n = ids.size();
        // Only the plain capacity check is needed here: a grid waits only in an unsolved graph, so
        // values of either sign cannot be allowed yet.
        check_capacities(source, n, "source_caps");
        check_capacities(sink, n, "sink_caps");
        // A false return means that the flow settled where source and sink capacities meet does
        // not fit flowtype; it is the waiting grid's counterpart of the flow check in
        // apply_tweights.
        if (!pending->set_terminal_capacities(grid_field_of(source, n), grid_field_of(sink, n)))
            throw py::value_error("the terminal capacities settle a flow beyond " + dtype_name<flowtype>());
    }

    void add_grid_edges(py::handle ids_obj, py::handle weights_obj, py::handle offsets_obj, bool symmetric,
                        py::handle reverse_obj) override
    {
        check_idle();
        const Ids ids = node_ids(ids_obj, node_total(), "ids");
        const std::vector<py::ssize_t> shape = ids.shape();
        if (shape.empty()) throw py::value_error("ids must be an array of the grid's shape");
        // Weights, offsets and reverse weights become one entry per offset, with a forward and a
        // reverse capacity for each cell. Both are read at the cell the edge starts from.
        const std::vector<GridPairs<captype>> pairs = grid_pairs<captype>(
            weights_obj, offsets_obj, symmetric, reverse_obj, shape,
            offsets_obj.is_none() ? offset_list(offsets_obj, shape.size(), "offsets") : std::vector<std::vector<int>>());
        check_pair_sums(pairs, shape);
        std::vector<std::vector<int>> offsets;
        long long pair_count = 0;
        for (const GridPairs<captype>& pair : pairs) {
            // Keeps the same order as `pairs`, because the loops below use an offset's position to
            // find its weights.
            offsets.push_back(pair.offset);
            // Counts the pairs that stay inside the grid. On a 2 x 3 grid, offset (0, 1) gives 2 *
            // 2 = 4 and offset (1, 0) gives 1 * 3 = 3, so room is needed for 7 edges, or 14 arcs.
            pair_count += maxflow::grid_pair_count(shape, pair.offset);
        }
        check_arc_room(pair_count);

        const std::size_t cells = ids.size();
        if (is_pending_grid(ids)) {
            // grid_nodes left this check out when it let the grid wait, so it is made now that the
            // nodes are about to be created.
            check_node_memory(static_cast<long long>(pending->cell_count()));
            std::vector<maxflow::GridNeighbour<captype>> neighbours;
            for (const GridPairs<captype>& pair : pairs)
                neighbours.push_back({pair.offset, grid_field_of(pair.forward, cells), grid_field_of(pair.reverse, cells)});
            build_pending(neighbours);
            return;
        }
        // Also builds a grid that is waiting when the ids are not its full array, for example a
        // slice of it.
        enter();
        // Caller-supplied ids may repeat, so two neighbouring cells can name one node: ids [[4,
        // 4]] with offset (0, 1) would join node 4 to itself. The whole grid is walked once for
        // this before the first edge is added. The waiting grid needs no such pass, as its ids are
        // all different.
        for_each_grid_pair(shape, offsets, [&](std::size_t p, std::size_t q, std::size_t) {
            if (ids.at(p) == ids.at(q))
                throw py::value_error("ids at cells " + std::to_string(p) + " and " + std::to_string(q) +
                                      " are the same node (" + std::to_string(ids.at(p)) + ")");
        });
        for_each_grid_pair(shape, offsets, [&](std::size_t p, std::size_t q, std::size_t k) {
            graph.add_edge(ids.at(p), ids.at(q), pairs[k].forward.at(p), pairs[k].reverse.at(p));
            mark_edited(ids.at(p));
            mark_edited(ids.at(q));
        });
    }

    // The ids may come from any nodes, in any shape and with repeats, since the graph is only
    // read; each output cell answers for the id at the same place.
    py::array_t<bool> grid_segments(py::handle ids_obj, int default_segment) override
    {
        enter();
        check_default_segment(default_segment);
        const Ids ids = node_ids(ids_obj, graph.get_node_num(), "ids");
        py::array_t<bool> out(ids.shape());
        bool* sink_side = out.mutable_data();
        const auto d = static_cast<typename GraphType::termtype>(default_segment);
        for (std::size_t k = 0; k < ids.size(); k++) sink_side[k] = graph.what_segment(ids.at(k), d) == GraphType::SINK;
        return out;
    }

    py::array get_trcaps() override
    {
        enter();
        py::array_t<tcaptype> out(graph.get_node_num());
        tcaptype* values = out.mutable_data();
        for (int i = 0; i < graph.get_node_num(); i++) values[i] = graph.get_trcap(i);
        return std::move(out);
    }

    // Overwrites where add_tweights adds, so for a repeated id the last value wins: ids [2, 2]
    // with values [5, -1] leave -1. The effect on the total flow is not tested here; maxflow reads
    // the new residuals when it bounds the flow.
    void set_trcaps(py::handle ids_obj, py::handle values_obj) override
    {
        enter();
        const Ids ids = node_ids(ids_obj, graph.get_node_num(), "ids");
        const Column<tcaptype> values = column<tcaptype>(values_obj, "values");
        const std::size_t n = common_size({{ids.shape(), "ids"}, {values.shape(), "values"}});
        check_residual_values(values, n);
        for (std::size_t k = 0; k < n; k++) {
            graph.set_trcap(ids.at(k), values.at(k));
            mark_edited(ids.at(k));
        }
    }

    // One value per arc, in the order that arc_ends uses and set_rcaps takes as indices, so the
    // three can be combined by position.
    py::array get_rcaps() override
    {
        enter();
        py::array_t<captype> out(graph.get_arc_num());
        captype* values = out.mutable_data();
        const arc* a = graph.get_first_arc();
        for (int k = 0; k < graph.get_arc_num(); k++, a = graph.get_next_arc(a)) values[k] = graph.get_rcap(a);
        return std::move(out);
    }

    void set_rcaps(py::handle arcs_obj, py::handle values_obj) override
    {
        enter();
        const Ids arcs = indices(arcs_obj, graph.get_arc_num(), "arcs", "an arc index");
        const Column<captype> values = column<captype>(values_obj, "values");
        const std::size_t n = common_size({{arcs.shape(), "arcs"}, {values.shape(), "values"}});
        // Applied as in order, the last value for an arc wins; the sum
        // with the sister must fit at the end, and the writes are ordered
        // (decreases first) so that it fits after each one too.
        std::unordered_map<int, captype> final_values;
        // Each arc once, in order of first appearance. The map alone would lose that order, and
        // with it which bad pair is reported first.
        std::vector<int> order;
        for (std::size_t k = 0; k < n; k++) {
            check_capacity(values.at(k), "values", k, n);
            // The second member of the result is true only for a new key, so a repeated arc
            // replaces its value without entering `order` again.
            if (final_values.insert_or_assign(arcs.at(k), values.at(k)).second) order.push_back(arcs.at(k));
        }
        arc* first = graph.get_first_arc();
        // The value an arc will have after the call: the requested one if there is one, else its
        // present residual. This lets a pair be checked when just one of its two arcs is being
        // set.
        auto value_of = [&](int a) {
            const auto found = final_values.find(a);
            return found == final_values.end() ? graph.get_rcap(first + a) : found->second;
        };
        // Sisters differ in the lowest bit of the index, so a ^ 1 turns 6 into 7 and 7 into 6.
        for (int a : order)
            check_pair(value_of(a), value_of(a ^ 1),
                       [&] { return "arc " + std::to_string(a) + " and its sister " + std::to_string(a ^ 1); });
        // Take an int16 pair holding 30000 and 0 that is to become 0 and 30000. Raising the second
        // arc first would make the sum 60000, above 32767; lowering the first one beforehand keeps
        // it in range at each step.
        for (int decreasing = 1; decreasing >= 0; decreasing--)
            for (int a : order) {
                const captype v = final_values[a];
                // The first pass takes values at or below the present residual, the second those
                // above it. An arc written in the first pass now equals its value, so the second
                // pass skips it.
                if ((v <= graph.get_rcap(first + a)) != static_cast<bool>(decreasing)) continue;
                graph.set_rcap(first + a, v);
                int tail, head;
                graph.get_arc_ends(first + a, tail, head);
                mark_edited(tail);
                mark_edited(head);
            }
    }

    // Edge k fills places 2k and 2k + 1 with its ends swapped: if the first edge joins 4 to 9,
    // tails begin 4, 9 and heads begin 9, 4.
    py::tuple arc_ends() override
    {
        enter();
        py::array_t<int> tails(graph.get_arc_num()), heads(graph.get_arc_num());
        int* t = tails.mutable_data();
        int* h = heads.mutable_data();
        const arc* a = graph.get_first_arc();
        for (int k = 0; k < graph.get_arc_num(); k++, a = graph.get_next_arc(a)) graph.get_arc_ends(a, t[k], h[k]);
        return py::make_tuple(tails, heads);
    }

    // For changes the caller wants re-examined beyond those the editing methods mark by
    // themselves. All ids are converted and checked before the first mark.
    void mark_nodes(py::handle ids_obj, bool one) override
    {
        enter();
        const Ids ids = node_ids(ids_obj, graph.get_node_num(), "ids");
        if (one) require_scalars({ids.shape()}, "mark_node", "mark_nodes");
        for (std::size_t k = 0; k < ids.size(); k++) graph.mark_node(ids.at(k));
    }

    py::array_t<int> changed_nodes() override
    {
        enter();
        // The node count is passed because after a fresh solve the answer is all nodes, not a
        // recorded list.
        return session.changed_nodes(graph.get_node_num());
    }

};

// The graph of a dtype and size hints.
std::unique_ptr<AnyGraph> make_graph(py::handle dtype_obj, py::handle nodes_obj, py::handle edges_obj)
{
    // Read as long long so that negative and oversized hints can be refused with a message before
    // they are narrowed to int.
    const long long nodes = python_integer(nodes_obj, "nodes");
    const long long edges = python_integer(edges_obj, "edges");
    if (nodes < 0 || edges < 0) throw py::value_error("the size hints must not be negative");
    if (nodes > INT_MAX || edges > INT_MAX) throw py::value_error("the size hints exceed what a graph holds");
    const int n = static_cast<int>(nodes), e = static_cast<int>(edges);
    // The lambda gets a value whose type names the three number types for the dtype; the value
    // itself is not used. The return type is spelled out so that each instantiation comes back as
    // the base pointer.
    return with_capacity_types(dtype_obj, [&](auto types) -> std::unique_ptr<AnyGraph> {
        typedef decltype(types) Types;
        try {
            return std::make_unique<TypedGraph<typename Types::captype, typename Types::tcaptype,
                                               typename Types::flowtype>>(n, e);
        } catch (const std::bad_alloc&) {
            // Sets the Python error first and then throws error_already_set, which carries that
            // error to the caller with this message.
            PyErr_SetString(PyExc_MemoryError, "not enough memory for a graph of these size hints");
            throw py::error_already_set();
        }
    });
}

// The graph a pickled state describes.
std::unique_ptr<AnyGraph> graph_of_state(const py::dict& state)
{
    return restored("Graph", [&] {
        // No size hints are given, so the counts in a damaged state are not used for allocation
        // until restore has checked them. If restore throws, the unique_ptr frees the half-built
        // graph.
        std::unique_ptr<AnyGraph> graph = make_graph(state_item(state, "dtype"), py::int_(0), py::int_(0));
        graph->restore(state);
        return graph;
    });
}

// Needs to work at any time, even during a solve, so what comes before the is_solving test may use
// only dtype and node_count, which do not enter. For an idle graph edge_count does enter, so
// printing one builds a waiting grid.
std::string graph_repr(AnyGraph& g)
{
    std::string text = "flowcut.Graph(dtype=" + dtype_text(g.dtype()) + ", nodes=" + std::to_string(g.node_count());
    // The edges and the flow are the solving thread's until it is done.
    if (g.is_solving()) return text + ", being solved)";
    text += ", edges=" + std::to_string(g.edge_count());
    // Left out before the first solve, when the figure would cover just what terminal capacities
    // settle at once.
    if (g.has_solved()) text += ", flow=" + py::repr(g.flow()).cast<std::string>();
    return text + ")";
}

}  // namespace

PYBIND11_MODULE(flowcut, m)
{
    m.doc() = R"(Minimum s-t cuts and maximum flows on graphs built from NumPy arrays.

Graph is a general flow network with a source and a sink; GridGraph a 2-D
or 3-D grid solved with its neighbours stored implicitly, in a fifth of the
memory. expansion, swap and energy lower multi-label energies by moves that
are one minimum cut each. SOURCE and SINK name the two sides of a cut; Error
is a failure of the library other than running out of memory.)";
    m.attr("__version__") = FLOWCUT_VERSION;
    // Registered so that a LibraryError thrown anywhere below the bindings reaches Python as
    // flowcut.Error, which callers can also catch as RuntimeError.
    py::register_exception<LibraryError>(m, "Error", PyExc_RuntimeError).doc() =
        "A failure the library reports other than running out of memory (which raises MemoryError).";
    // The binding refuses bad arguments before the library sees them; a
    // check of the library's that it lets through raises flowcut.Error
    // instead of ending the interpreter.
    maxflow::set_check_handler([](const char* report) { throw LibraryError(report); });
    // what_segment returns the library's segment value as a plain int, so these two numbers must
    // match the library's own.
    m.attr("SOURCE") = 0;
    m.attr("SINK") = 1;
    const int source = 0;

    // The class is bound to the abstract base with pybind11's default unique_ptr holder, which
    // matches what make_graph and graph_of_state return. Python sees one type whatever the dtype.
    py::class_<AnyGraph>(m, "Graph", R"(A flow network with a source and a sink, and its max-flow solver.

Parameters
----------
dtype : numpy dtype, default numpy.int32
    The capacities' type: int16 (terminal capacities int32, flow int64),
    int32 (flow int64), int64, float32 (flow float64) or float64.
nodes, edges : int, default 0
    Size hints: room for this many nodes and edges from the start.

Ids are ints, in arrays of any integer dtype. Capacities are cast to the
dtype by NumPy's same_kind rule; every argument is checked before the
library sees it, and a refused call leaves the graph as it was.)")
        .def(py::init([](DTypeLike dtype, Integer nodes, Integer edges) { return make_graph(dtype, nodes, edges); }),
             py::arg_v("dtype", py::module_::import("numpy").attr("int32"), "numpy.int32"), py::arg("nodes") = 0,
             py::arg("edges") = 0)
        .def_property_readonly("dtype", &AnyGraph::dtype, "The dtype of arc capacities.")
        .def_property_readonly("node_count", &AnyGraph::node_count, "The number of nodes.")
        .def_property_readonly("edge_count", &AnyGraph::edge_count, "The number of edges (arc pairs).")
        .def_property_readonly(
            "flow", [](AnyGraph& g) { return Flow{g.flow()}; },
            "The flow so far, including what terminal capacities settle at once.")
        .def(
            "add_nodes", [](AnyGraph& g, Integer n) { return g.add_nodes(n); }, py::arg("n"),
            "Adds n nodes; returns the id of the first.")
        .def(
            "add_edge",
            [](AnyGraph& g, Integer i, Integer j, Real cap, Real rev_cap) { g.add_edges(i, j, cap, rev_cap, true); },
            py::arg("i"), py::arg("j"), py::arg("cap"), py::arg("rev_cap"),
            "Adds the arc i -> j of capacity cap and j -> i of capacity rev_cap.")
        .def(
            "add_edges",
            [](AnyGraph& g, ArrayLike i, ArrayLike j, ArrayLike cap, ArrayLike rev_cap) {
                // With `one` false, arrays and scalars may be mixed, and the scalars are repeated
                // to the arrays' common size.
                g.add_edges(i, j, cap, rev_cap, false);
            },
            py::arg("i"), py::arg("j"), py::arg("cap"), py::arg("rev_cap"),
            "add_edge for arrays of one shape; scalars broadcast. Arcs follow in array order.")
        .def(
            "add_tweights",
            [](AnyGraph& g, ArrayLike i, ArrayLike source_cap, ArrayLike sink_cap) {
                g.add_tweights(i, source_cap, sink_cap);
            },
            py::arg("i"), py::arg("source_cap"), py::arg("sink_cap"),
            "Adds terminal capacities to node(s) i; scalars or arrays of one shape. After a solve they may be of "
            "either sign: a negative one lowers a link, or moves it to the other terminal.")
        .def(
            "maxflow", [](AnyGraph& g, bool reuse_trees) { return Flow{g.maxflow(reuse_trees)}; },
            py::arg("reuse_trees") = false,
            "Computes the maximum flow and returns it (int for integer dtypes, else float). With reuse_trees, "
            "continues from the previous solve; edited and marked nodes are re-examined.")
        .def(
            "what_segment", [](AnyGraph& g, Integer i, int default_segment) { return g.what_segment(i, default_segment); },
            py::arg("i"), py::arg("default") = source,
            "SOURCE or SINK: the side of the minimum cut node i is on; a node in neither search tree reports default.")
        .def("segments", &AnyGraph::segments, py::arg("default") = source,
             "A bool array over all nodes, True on the sink side.")
        .def(
            "grid_nodes", [](AnyGraph& g, ShapeLike shape) { return g.grid_nodes(shape); }, py::arg("shape"),
            "Adds one node per cell of a grid; returns their ids as an array of that shape.")
        .def(
            "add_grid_edges",
            [](AnyGraph& g, ArrayLike ids, ArrayLike weights, OffsetsLike offsets, bool symmetric,
               OptionalArrayLike reverse_weights) { g.add_grid_edges(ids, weights, offsets, symmetric, reverse_weights); },
            py::arg("ids"), py::arg("weights"), py::arg("offsets") = py::none(), py::arg("symmetric") = true,
            py::arg("reverse_weights") = py::none(),
            R"(Adds an edge from every cell p to p + offset inside the grid.

Its capacity is weights at p, and the arc back has reverse_weights at p (by
default the weights when symmetric, else 0). offsets: 4 or 8 (2-D), 6, 18
or 26 (3-D) neighbours, a list of offsets, or a structure array of odd
extents whose non-zero entries, at their displacement from the centre,
multiply the weights (entries at opposite displacements make one arc pair);
the 4- or 6-neighbourhood by default. weights: one value or array for every
offset, or one per offset (a list, a 1-D array, or stacked on the first
axis); arrays broadcast against the grid.)")
        .def(
            "add_grid_tweights",
            [](AnyGraph& g, ArrayLike ids, ArrayLike source_caps, ArrayLike sink_caps) {
                g.add_grid_tweights(ids, source_caps, sink_caps);
            },
            py::arg("ids"), py::arg("source_caps"), py::arg("sink_caps"),
            "Adds terminal capacities per cell: scalars or arrays that broadcast against the grid; after a solve "
            "of either sign, as for add_tweights.")
        .def(
            "grid_segments", [](AnyGraph& g, ArrayLike ids, int default_segment) { return g.grid_segments(ids, default_segment); },
            py::arg("ids"), py::arg("default") = source, "A bool array of ids' shape, True on the sink side.")
        .def("get_trcaps", &AnyGraph::get_trcaps,
             "Residual terminal capacities per node: > 0 from the source, < 0 to the sink.")
        .def(
            "set_trcaps", [](AnyGraph& g, ArrayLike ids, ArrayLike values) { g.set_trcaps(ids, values); },
            py::arg("ids"), py::arg("values"),
            "Replaces residual terminal capacities, of either sign; after a solve the nodes are marked for reuse.")
        .def("get_rcaps", &AnyGraph::get_rcaps,
             "Residual arc capacities by arc index: edge k is arcs 2k (i -> j) and 2k + 1 (j -> i).")
        .def(
            "set_rcaps", [](AnyGraph& g, ArrayLike arcs, ArrayLike values) { g.set_rcaps(arcs, values); },
            py::arg("arcs"), py::arg("values"),
            "Replaces residual arc capacities; after a solve both ends are marked for reuse.")
        .def("arc_ends", &AnyGraph::arc_ends, "The arrays (tails, heads) of node ids by arc index.")
        .def(
            "mark_node", [](AnyGraph& g, Integer i) { g.mark_nodes(i, true); }, py::arg("i"),
            "Marks node i for re-examination by the next solve with reuse_trees.")
        .def(
            "mark_nodes", [](AnyGraph& g, ArrayLike ids) { g.mark_nodes(ids, false); }, py::arg("ids"),
            "mark_node for an array of ids.")
        .def("changed_nodes", &AnyGraph::changed_nodes,
             "The nodes whose segment may have changed in the latest solve: those a reuse solve reported, every "
             "node after a fresh solve.")
        .def("__repr__", [](AnyGraph& g) { return graph_repr(g); })
        .def(py::pickle([](AnyGraph& g) { return g.state(); },
                        [](const py::dict& state) { return graph_of_state(state); }));
    // GridGraph and the labelling functions are added to this same module, so they share the Error
    // type and the check handler installed above.
    bind_grid_graph(m);
    bind_labelling(m);
}
