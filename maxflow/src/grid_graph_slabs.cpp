// The grid solver on threads: bottom-up merging of slabs.
//
// The grid is cut into slabs of whole layers along its first axis with more
// than one layer. The arcs between slabs are held back (their residuals set
// to zero and kept aside), so that each slab's solve, on the grid's own
// records in place, never reads or writes a cell of another slab: growth
// and adoption test an arc's residual before they look at the cell at its
// other end. A slab's flow is then a flow of the whole grid. Neighbouring
// slabs are merged pairwise, level by level, the merges of a level at once:
// a merge gives back the arcs between its two halves, queues the tree cells
// at their ends, and runs the same solver from the halves' trees over both
// halves. After the last level no augmenting path is left in the whole grid.
//
// Why merging rather than region discharge: it needs nothing but the serial
// solver, its trees and its flow carried over unchanged, and on vision
// grids most paths lie within one slab, so the merges have little left to
// do. Region discharge exchanges flow and boundary labels sweep after sweep
// and pays for each; it is the method for regions that cannot all be held
// in one memory, where merging cannot go.
#include <algorithm>
#include <atomic>
#include <vector>

#include "grid_solver.h"
#include "instances.h"
#include "maxflow/threads.h"

namespace maxflow {

namespace {
// Slabs per thread: more slabs than threads let a thread on a faster core
// take more of them; the merges they add cost little (a 256^3 volume: each
// under 2% of a slab's solve).
const long long slabs_per_thread = 4;
}  // namespace

template <typename captype, typename tcaptype, typename flowtype>
flowtype detail::GridSolver<captype, tcaptype, flowtype>::solve_in_slabs()
{
    const bool along_z = depth > 1;
    const long long layers = along_z ? depth : height;
    const long long border = along_z ? border_z : border_y;
    const long long layer_stride = along_z ? plane_stride : row_stride;
    const long long widened_layers = layers + 2 * border;
    const int slabs = static_cast<int>(std::min<long long>(slabs_per_thread * thread_count, layers));
    if (slabs < 2) return solve_by_slots(Start::FRESH);

    // Slab k holds the grid's layers [k * layers / slabs, (k + 1) * layers
    // / slabs); the first and the last slab also hold the border layers.
    std::vector<int> slab_of_layer(static_cast<std::size_t>(widened_layers));
    std::vector<index> first(static_cast<std::size_t>(slabs) + 1);
    for (int k = 0; k <= slabs; k++) {
        const long long layer = k == 0 ? 0 : k == slabs ? widened_layers : border + k * layers / slabs;
        first[static_cast<std::size_t>(k)] = static_cast<index>(layer * layer_stride);
    }
    for (int k = 0; k < slabs; k++)
        for (long long l = first[k] / layer_stride; l < first[k + 1] / layer_stride; l++)
            slab_of_layer[static_cast<std::size_t>(l)] = k;

    // Holds back every arc with residual between two slabs, with the level
    // of the merge that joins them: slabs a and b are in one half at level
    // m when a >> m == b >> m. Only layers within `border` of a cut have such arcs.
    struct HeldArc {
        index cell;
        int slot;
        captype rcap;
    };
    int levels = 0;
    while ((1 << levels) < slabs) levels++;
    std::vector<std::vector<HeldArc>> held(static_cast<std::size_t>(levels) + 1);
    std::vector<char> near_cut(static_cast<std::size_t>(widened_layers), 0);
    for (int k = 1; k < slabs; k++) {
        const long long cut = first[k] / layer_stride;
        for (long long l = std::max(0LL, cut - border); l < std::min(widened_layers, cut + border); l++)
            near_cut[static_cast<std::size_t>(l)] = 1;
    }
    for (long long l = 0; l < widened_layers; l++) {
        if (!near_cut[static_cast<std::size_t>(l)]) continue;
        const int a = slab_of_layer[static_cast<std::size_t>(l)];
        for (index i = static_cast<index>(l * layer_stride); i < (l + 1) * layer_stride; i++) {
            captype* const r = rcaps(i);
            for (int s = 0; s < slots; s++) {
                if (!r[s]) continue;
                const index j = static_cast<index>(i + step[static_cast<std::size_t>(s)]);
                const int b = slab_of_layer[j / layer_stride];
                if (a == b) continue;
                int level = 0;
                while ((a >> level) != (b >> level)) level++;
                held[static_cast<std::size_t>(level)].push_back({i, s, r[s]});
                r[s] = 0;
            }
        }
    }

    // Level 0 cuts the slabs, level m merges the halves of 2^m slabs that
    // start at the multiples of 2^m; `flow` and `clock` are kept per half,
    // at its first slab.
    std::vector<flowtype> flow(static_cast<std::size_t>(slabs), 0);
    std::vector<int> clock(static_cast<std::size_t>(slabs), 0);
    for (int level = 0; level <= levels; level++) {
        const int width_in_slabs = 1 << level;
        std::vector<int> starts;  // the halves' first slabs that this level solves
        for (int k = 0; k < slabs; k += width_in_slabs)
            if (level == 0 || k + width_in_slabs / 2 < slabs) starts.push_back(k);
        std::atomic<std::size_t> next_job(0);
        const auto solve_part = [&](std::size_t job) {
            const int k = starts[job], last = std::min(k + width_in_slabs, slabs);
            GridSolver part(*this, first[static_cast<std::size_t>(k)], first[static_cast<std::size_t>(last)]);
            if (level == 0) {
                flow[static_cast<std::size_t>(k)] = part.solve_by_slots(Start::FRESH);
            } else {
                // The merge continues from its halves' flow; its paths add to it, checked as they are found.
                const int right = k + width_in_slabs / 2;
                MAXFLOW_CHECK(Rules::can_add(flow[static_cast<std::size_t>(k)], flow[static_cast<std::size_t>(right)]));
                part.total_flow = flow[static_cast<std::size_t>(k)] + flow[static_cast<std::size_t>(right)];
                part.active.reset(part.range_last - part.range_first);
                part.ts_clock = std::max(clock[static_cast<std::size_t>(k)], clock[static_cast<std::size_t>(right)]) + 1;
                for (const HeldArc& arc : held[static_cast<std::size_t>(level)]) {
                    if (arc.cell < part.range_first || arc.cell >= part.range_last) continue;
                    rcaps(arc.cell)[arc.slot] = arc.rcap;
                    part.queue_tree_cell(arc.cell);
                    part.queue_tree_cell(static_cast<index>(arc.cell + step[static_cast<std::size_t>(arc.slot)]));
                }
                flow[static_cast<std::size_t>(k)] = part.solve_by_slots(Start::QUEUED);
            }
            clock[static_cast<std::size_t>(k)] = part.ts_clock;
        };
        // Each thread takes the next job when it is done with one, so that
        // a thread on a slower or busier core does fewer of them.
        at_once(std::min(starts.size(), static_cast<std::size_t>(thread_count)), [&](std::size_t) {
            for (std::size_t job; (job = next_job++) < starts.size();) solve_part(job);
        });
    }

    MAXFLOW_CHECK(Rules::can_add(total_flow, flow[0]));
    total_flow += flow[0];
    ts_clock = clock[0];
    active.reset(0);
    solve_count++;
    return total_flow;
}

#define MAXFLOW_GRID_TRIPLE(captype, tcaptype, flowtype)                                                \
    template flowtype detail::GridSolver<captype, tcaptype, flowtype>::solve_in_slabs();
MAXFLOW_FOR_EACH_GRID_TRIPLE(MAXFLOW_GRID_TRIPLE)
#undef MAXFLOW_GRID_TRIPLE

}  // namespace maxflow
