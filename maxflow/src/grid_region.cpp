// Region discharge of one slab; see grid_region.h for the method.
#include "maxflow/grid_region.h"

#include "instances.h"
#include "maxflow/grid_geometry.h"

#include <algorithm>

#include "grid_solver.h"

namespace maxflow {

template <typename captype, typename tcaptype, typename flowtype>
GridRegion<captype, tcaptype, flowtype>::GridRegion(const Description& slab,
                                                    const std::vector<std::vector<captype>>& below, bool above,
                                                    void (*err_function)(const char*))
    : solver(std::make_unique<Solver>(slab, err_function)),
      cells(&maxflow::detail::GridGraphAccess::solver(*solver)), below_count(0), active_excess(false), sent(0)
{
    // The slab as layers along the cut axis: a 2-D slab's layer is one row.
    const GridFrame f = layered_frame(slab.shape);
    const long long layers = f.depth, height = f.height, width = f.width;
    const long long layer_cells = height * width;
    MAXFLOW_CHECK(below.empty() || below.size() == slab.neighbours.size());
    for (std::size_t k = 0; k < slab.neighbours.size(); k++) {
        const GridNeighbour<captype>& n = slab.neighbours[k];
        MAXFLOW_CHECK(n.offset[0] == 0 || n.offset[0] == 1);
        MAXFLOW_CHECK(n.offset[0] == 0 || !n.reverse_weight);
        MAXFLOW_CHECK(n.offset[0] == 0 || below.empty() || below[k].size() == static_cast<std::size_t>(layer_cells));
    }
    // The pairs from cell p of a layer to p + offset in the next, in the
    // order both slabs of the cut list them.
    const auto add_cut = [&](long long lower_layer_in_slab, auto weight_at) {
        for (long long y = 0; y < height; y++)
            for (long long x = 0; x < width; x++)
                for (std::size_t k = 0; k < slab.neighbours.size(); k++) {
                    const GridStep o = layered_step(slab.neighbours[k].offset);
                    const long long dy = o.dy, dx = o.dx;
                    if (o.dz != 1 || y + dy < 0 || y + dy >= height || x + dx < 0 || x + dx >= width) continue;
                    const long long p = y * width + x;
                    // The slab's own end: the upper cell for the cut before, the lower for the cut after.
                    const long long cell = lower_layer_in_slab < 0 ? (y + dy) * width + x + dx
                                                                   : lower_layer_in_slab * layer_cells + p;
                    const captype w = weight_at(k, p);
                    arcs.push_back({static_cast<int>(cell), cells->inner(static_cast<int>(cell)), 0, w, w});
                }
    };
    if (!below.empty()) add_cut(-1, [&](std::size_t k, long long p) { return below[k][static_cast<std::size_t>(p)]; });
    below_count = arcs.size();
    if (above) {
        const long long last = layers - 1;
        add_cut(last, [&](std::size_t k, long long p) {
            return detail::FieldReader<captype>(slab.neighbours[k].weight)
                .at(static_cast<std::size_t>(last * layer_cells + p));
        });
    }

    std::vector<std::size_t> end_of_cell;  // by cell, 1 + its place in `ends`; only for the boundary layers
    const auto place = [&](int cell) -> std::size_t& {
        const long long local = cell < layer_cells ? cell : cell - (layers - 1) * layer_cells + layer_cells;
        if (end_of_cell.empty()) end_of_cell.assign(static_cast<std::size_t>(2 * layer_cells), 0);
        return end_of_cell[static_cast<std::size_t>(local)];
    };
    for (BoundaryArc& arc : arcs) {
        std::size_t& at = place(arc.cell);
        if (!at) {
            ends.push_back({arc.cell, 0, 0, false});
            at = ends.size();
        }
        arc.end = at - 1;
    }
    labelled.assign(cells->widened_count, false);
    arc_labels.assign(arcs.size(), NO_LABEL);
}

template <typename captype, typename tcaptype, typename flowtype>
long long GridRegion<captype, tcaptype, flowtype>::solve(maxflow::RegionExchange<captype>& exchange)
{
    // The first discharge goes to the sink only and needs no labels: every
    // slab runs it at once.
    solver->maxflow();
    long long phases = 0;
    std::vector<int> ghost_labels;
    std::vector<captype> flows;
    for (int phase = 0;; phase ^= 1) {
        start_labels();
        exchange.trade_labels(below_count, arc_labels, ghost_labels);
        for (int label = 1; exchange.any(extend_labels(label, ghost_labels)); label++)
            exchange.trade_labels(below_count, arc_labels, ghost_labels);
        if (!exchange.any(active_excess)) break;
        if (exchange.slab() % 2 == phase) {
            discharge(ghost_labels, flows);
            exchange.send_flows(below_count, flows);
        } else {
            exchange.receive_flows(below_count, arcs.size(), flows);
            receive(flows);
        }
        phases++;
    }
    return (phases + 1) / 2;
}

template <typename captype, typename tcaptype, typename flowtype>
void GridRegion<captype, tcaptype, flowtype>::discharge(const std::vector<int>& ghost_labels,
                                                        std::vector<captype>& flows)
{
    MAXFLOW_CHECK(ghost_labels.size() == arcs.size());
    solver->maxflow(true);
    // The ghosts join as sinks batch by batch, lowest label first, each
    // batch's arcs adding their residual to their cell's sink capacity. A
    // cell that still reaches the sink cannot be reached from excess any
    // more, so what its link carries from now on went to its ghosts.
    std::vector<int> batches;
    for (std::size_t a = 0; a < arcs.size(); a++)
        if (ghost_labels[a] != NO_LABEL && arcs[a].out > 0) batches.push_back(ghost_labels[a]);
    std::sort(batches.begin(), batches.end());
    batches.erase(std::unique(batches.begin(), batches.end()), batches.end());
    for (int batch : batches) {
        for (std::size_t a = 0; a < arcs.size(); a++) {
            BoundaryArc& arc = arcs[a];
            if (ghost_labels[a] != batch || arc.out == 0) continue;
            BoundaryEnd& end = ends[arc.end];
            if (!end.touched) {
                end.before = solver->get_trcap(end.cell);
                end.added = 0;
                end.touched = true;
            }
            MAXFLOW_CHECK(values::can_add(end.added, static_cast<tcaptype>(arc.out)));
            end.added = static_cast<tcaptype>(end.added + arc.out);
            solver->add_tweights(end.cell, 0, arc.out);
            solver->mark_cell(end.cell);
        }
        solver->maxflow(true);
    }

    // What each cell's link carried to its ghosts goes over its arcs; the
    // ghosts' unused capacity leaves the link again.
    flows.assign(arcs.size(), 0);
    std::vector<tcaptype> used(ends.size(), 0);
    for (std::size_t e = 0; e < ends.size(); e++) {
        BoundaryEnd& end = ends[e];
        if (!end.touched) continue;
        const tcaptype now = solver->get_trcap(end.cell);
        const tcaptype unused =
            static_cast<tcaptype>(std::max<tcaptype>(0, -now) - std::max<tcaptype>(0, -end.before));
        used[e] = static_cast<tcaptype>(end.added - unused);
        solver->set_trcap(end.cell, static_cast<tcaptype>(now + unused));
        solver->mark_cell(end.cell);
        end.touched = false;
    }
    // Lowest label first, as the batches ran: a cell's link carried flow to a
    // higher batch only once its lower ghosts' capacity was used up.
    std::vector<std::size_t> order;
    for (std::size_t a = 0; a < arcs.size(); a++)
        if (ghost_labels[a] != NO_LABEL) order.push_back(a);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return ghost_labels[a] < ghost_labels[b]; });
    for (std::size_t a : order) {
        BoundaryArc& arc = arcs[a];
        tcaptype& left = used[arc.end];
        if (left <= 0) continue;
        const captype f = static_cast<captype>(std::min<tcaptype>(left, arc.out));
        arc.out = static_cast<captype>(arc.out - f);
        arc.in = static_cast<captype>(arc.in + f);
        flows[a] = f;
        left = static_cast<tcaptype>(left - f);
        sent += f;
    }
}

template <typename captype, typename tcaptype, typename flowtype>
void GridRegion<captype, tcaptype, flowtype>::receive(const std::vector<captype>& flows)
{
    MAXFLOW_CHECK(flows.size() == arcs.size());
    for (std::size_t a = 0; a < arcs.size(); a++) {
        const captype f = flows[a];
        if (f == 0) continue;
        BoundaryArc& arc = arcs[a];
        MAXFLOW_CHECK(f > 0 && f <= arc.in);
        arc.in = static_cast<captype>(arc.in - f);
        arc.out = static_cast<captype>(arc.out + f);
        solver->add_tweights(arc.cell, f, 0);
        solver->mark_cell(arc.cell);
    }
}

template <typename captype, typename tcaptype, typename flowtype>
bool GridRegion<captype, tcaptype, flowtype>::sink_side(int p) const
{
    return has_label(cells->inner(p));
}

template <typename captype, typename tcaptype, typename flowtype>
bool GridRegion<captype, tcaptype, flowtype>::has_label(index i) const
{
    const typename Cells::Cell& c = cells->cell(i);
    return labelled[i] || (c.parent != Cells::FREE && (c.flags & Cells::IS_SINK));
}

template <typename captype, typename tcaptype, typename flowtype>
void GridRegion<captype, tcaptype, flowtype>::mark(index i)
{
    labelled[i] = true;
    if (cells->cell(i).tr_cap > 0) active_excess = true;
    queue.push_back(i);
}

// Labels every cell without one that reaches a queued cell over residual
// arcs, searching backwards from the queue breadth first, so that the queue
// holds a front of the search, not the region it covers. The border around
// the solver's grid has no residual, so no step needs a bounds test.
template <typename captype, typename tcaptype, typename flowtype>
void GridRegion<captype, tcaptype, flowtype>::search_from_marked()
{
    const int slots = cells->slots;
    const long long* const step = cells->step.data();
    while (!queue.empty()) {
        const index v = queue.front();
        queue.pop_front();
        for (int s = 0; s < slots; s++) {
            const index u = static_cast<index>(v + step[s]);
            // The arc from u to v is u's opposite slot.
            if (cells->rcaps(u)[s ^ 1] > 0 && !has_label(u)) mark(u);
        }
    }
}

// Gives `label` to the boundary arcs whose cell the search has just
// labelled; whether there was one.
template <typename captype, typename tcaptype, typename flowtype>
bool GridRegion<captype, tcaptype, flowtype>::label_arcs(int label)
{
    bool any = false;
    for (std::size_t a = 0; a < arcs.size(); a++)
        if (arc_labels[a] == NO_LABEL && has_label(arcs[a].place)) {
            arc_labels[a] = label;
            any = true;
        }
    return any;
}

template <typename captype, typename tcaptype, typename flowtype>
void GridRegion<captype, tcaptype, flowtype>::start_labels()
{
    // A solve to the sink (a discharge toward it alone, which needs no
    // labels) leaves the sink tree holding exactly the cells that reach the
    // sink: every cell that could join it has. They have label 0 and are
    // not listed again.
    solver->maxflow(true);
    std::fill(labelled.begin(), labelled.end(), false);
    std::fill(arc_labels.begin(), arc_labels.end(), NO_LABEL);
    active_excess = false;
    label_arcs(0);
}

template <typename captype, typename tcaptype, typename flowtype>
bool GridRegion<captype, tcaptype, flowtype>::extend_labels(int label, const std::vector<int>& ghost_labels)
{
    MAXFLOW_CHECK(ghost_labels.size() == arcs.size() && label > 0);
    for (std::size_t a = 0; a < arcs.size(); a++)
        if (ghost_labels[a] == label - 1 && arcs[a].out > 0 && !has_label(arcs[a].place)) mark(arcs[a].place);
    search_from_marked();
    return label_arcs(label);
}

#define MAXFLOW_GRID_TRIPLE(captype, tcaptype, flowtype) template class GridRegion<captype, tcaptype, flowtype>;
MAXFLOW_FOR_EACH_GRID_TRIPLE(MAXFLOW_GRID_TRIPLE)
#undef MAXFLOW_GRID_TRIPLE

}  // namespace maxflow
