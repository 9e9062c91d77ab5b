// What the module's two network classes keep of their solves, and the solve
// itself: run without the GIL, refused while it runs, its changed list read
// out after a reuse solve, and an out-of-memory stop turned into
// MemoryError with the network emptied, since trees cut short cannot be
// reused.
#ifndef FLOWCUT_SOLVE_SESSION_H
#define FLOWCUT_SOLVE_SESSION_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "arguments.h"
#include "maxflow/block.h"

namespace flowcut {

template <class flowtype> class SolveSession {
public:
    /// `subject` names the network in messages: "graph" or "grid".
    explicit SolveSession(const char* subject) : subject(subject) {}

    bool solved = false;       // a solve completed since the network was built or emptied
    flowtype flow_offset = 0;  // what the library's count lacks: a restored network's flow, rounding (below)

    /// Whether a solve runs in another thread (read under the GIL, which the
    /// solve gives up only between setting and clearing it).
    bool busy() const { return solving; }

    /// Refuses any call while a solve runs in another thread.
    void check_idle() const
    {
        if (solving) throw std::runtime_error("the " + std::string(subject) + " is being solved in another thread");
    }

    /// After terminal edits TerminalEdits::check passed, a flow rounding
    /// took below 0 is 0: `network_flow` is the library's count.
    void settle_edited_flow(flowtype network_flow)
    {
        if (network_flow + flow_offset < 0) flow_offset = -network_flow;
    }

    /// Refuses a reuse solve before any solve.
    void check_reuse(bool reuse_trees) const
    {
        if (reuse_trees && !solved)
            throw py::value_error("maxflow(reuse_trees=True) continues an earlier solve; solve once without it first");
    }

    /// solver.maxflow(reuse_trees) without the GIL, returning its flow plus
    /// flow_offset. Out of memory calls empty(), which must empty the
    /// network, and raises MemoryError.
    template <class Solver, class Empty> py::object solve(Solver& solver, bool reuse_trees, Empty empty)
    {
        changed.reset();
        flowtype flow;
        solving = true;
        try {
            py::gil_scoped_release release;
            flow = solver.maxflow(reuse_trees, reuse_trees ? &changed : nullptr);
        } catch (const std::bad_alloc&) {
            solving = false;
            empty();
            flow_offset = 0;
            solved = false;
            changed_ids.clear();
            all_changed = false;
            PyErr_SetString(PyExc_MemoryError,
                            ("out of memory during maxflow; the " + std::string(subject) + " was emptied").c_str());
            throw py::error_already_set();
        } catch (...) {
            solving = false;
            throw;
        }
        solving = false;
        changed_ids.clear();
        for (int id : changed) {
            changed_ids.push_back(id);
            solver.remove_from_changed_list(id);
        }
        all_changed = !reuse_trees;
        solved = true;
        return py::cast(flow + flow_offset);
    }

    /// The nodes the latest solve may have moved, of `count`: all of them
    /// after a fresh solve, the changed list after a reuse solve.
    py::array_t<int> changed_nodes(py::ssize_t count) const
    {
        if (all_changed) return id_range({count}, 0);
        py::array_t<int> out(static_cast<py::ssize_t>(changed_ids.size()));
        std::copy(changed_ids.begin(), changed_ids.end(), out.mutable_data());
        return out;
    }

private:
    const char* subject;
    Block<int> changed{4096, throw_library_error};  // filled by reuse solves
    std::vector<int> changed_ids;                    // the nodes the latest reuse solve reported
    bool all_changed = false;                        // the latest solve was fresh: any node may have changed
    bool solving = false;                            // maxflow runs without the GIL
};

}  // namespace flowcut

#endif
