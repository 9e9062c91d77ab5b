// Expansion and swap moves: each move one minimum cut over the cells it may
// relabel, accepted only when the exact energy change of the cells it
// relabels is negative; cycles of moves over all labels, with threads on
// stripes of a grid, or proposing several whole moves at once.
#include <algorithm>
#include <memory>
#include <random>
#include <thread>
#include <type_traits>

#include "instances.h"
#include "labelling.h"
#include "labelling_model.h"
#include "labelling_networks.h"
#include "maxflow/threads.h"
#include "refusal.h"

namespace maxflow::labelling {

namespace {

using detail::GridMoveNetwork;
using detail::ListMoveNetwork;
using detail::Model;
using detail::Region;

// Per cell, its node in a move's network (or -1) and the label the move's
// cut gives it (or -1 when it keeps its own). Movers on disjoint stripes of
// a grid share one set: a move writes the marks of its own cells only and
// reads those of its neighbours, which no move running at the same time
// owns. Movers that propose on the same cells at once have a set each.
struct Marks {
    explicit Marks(int cells)
        : node_of(static_cast<std::size_t>(cells), -1), next_label(static_cast<std::size_t>(cells), -1)
    {
    }
    std::vector<int> node_of;
    std::vector<int> next_label;
};

// A move's network and scratch arrays, sized once and reused, so that a
// move allocates nothing once the largest network has been built.
//
// A move's network has a node per cell it may relabel (node_of, cell_of)
// and, with label costs, a node per label whose cost the move may gain or
// lose (a Network that takes extra nodes). The cut puts a cell on the
// source side to give it its first choice (keep its label in an expansion,
// take the first label in a swap), on the sink side for the other.
template <typename value, typename Network> class Mover {
public:
    // `usage` counts the cells at each label, which commit() keeps. Only
    // label costs are read from it while proposing, and without them moves
    // may run on disjoint regions at once.
    Mover(const Model<value>& model, std::vector<int>& labels, std::vector<int>& usage, Marks& marks,
          int expected_cells)
        : model(model), labels(labels), usage(usage), network(model, expected_cells),
          node_of(marks.node_of), next_label(marks.next_label),
          usage_change(static_cast<std::size_t>(model.labels()), 0)
    {
    }

    // Proposes the expansion move to `alpha` within `region`: true when it
    // lowers the energy, by `change`. The labelling is only read, so that
    // movers may propose at once; commit() or discard() settles the proposal.
    bool expand(int alpha, Region region, value& change);
    // Proposes the swap move of `alpha` and `beta` within `region`, as expand.
    bool swap(int alpha, int beta, Region region, value& change);
    // Relabels the cells of the latest proposal.
    void commit();
    // Forgets the latest proposal.
    void discard();
    // f(cell, label, next label) for each cell the latest proposal relabels.
    template <typename F> void for_each_relabelled(F f) const
    {
        for (int p : moved) f(p, labels[static_cast<std::size_t>(p)], next_label[static_cast<std::size_t>(p)]);
    }

private:
    void add_cell(int p)
    {
        node_of[static_cast<std::size_t>(p)] = static_cast<int>(cell_of.size());
        cell_of.push_back(p);
    }
    // A node for a label's cost, paid when the node ends on the source side
    // (`on_source`) or on the sink side; returns its id.
    int add_label_node(value cost, bool on_source);
    // A label node tied to every cell node: its cost is paid unless every
    // cell ends on the side the node does not charge.
    void add_label_node_for_all_cells(value cost, bool on_source, int nodes)
    {
        const int y = add_label_node(cost, on_source);
        for (int i = 0; i < nodes; i++) tie(i, y, cost, on_source);
    }
    // An arc that no minimum cut severs, from cell node i to label node y
    // (`from_cell`) or back: severing it would cost more than the label's
    // cost, which moving the label node to the other side pays instead.
    void tie(int i, int y, value cost, bool from_cell)
    {
        const value never = cost + cost + 1;
        if (from_cell) network.add_plain_arc(i, y, never);
        else network.add_plain_arc(y, i, never);
    }
    // The cells' terminal links and arcs of an expansion to alpha, V(a, b) the pair term.
    template <typename VOf> void build_expansion(int alpha, VOf V);
    // With label costs, the label nodes of an expansion to alpha.
    void add_label_nodes_of_expansion(int alpha, int nodes);
    // The change of the relabelling in next_label of the cells in `moved`,
    // from the energy's terms; true when it is negative.
    bool evaluate(value& change);
    value relabel_change() const;

    const Model<value>& model;
    std::vector<int>& labels;
    std::vector<int>& usage;
    Network network;
    std::vector<int>& node_of;      // the marks (see Marks)
    std::vector<int>& next_label;
    std::vector<int> cell_of;       // per cell node, its cell
    std::vector<int> moved;         // the cells with a next label
    // Per cell node, its terminal difference (what its sink side costs more
    // than its source side) in two parts: the data costs', and the pairs'
    // built from earlier nodes.
    std::vector<value> data_change, excess;
    std::vector<int> usage_change;  // per label, scratch for relabel_change
    std::vector<int> label_node;    // per label, scratch for expand: its node in the move, or -1
};

template <typename value, typename Network> int Mover<value, Network>::add_label_node(value cost, bool on_source)
{
    return network.add_extra_node(on_source ? 0 : cost, on_source ? cost : 0);
}

template <typename value, typename Network> bool Mover<value, Network>::expand(int alpha, Region region, value& change)
{
    cell_of.clear();
    if (model.has_candidates()) {
        const int* first = std::lower_bound(model.candidates_begin(alpha), model.candidates_end(alpha), region.begin);
        for (const int* c = first; c != model.candidates_end(alpha) && *c < region.end; ++c)
            if (labels[static_cast<std::size_t>(*c)] != alpha) add_cell(*c);
    } else {
        for (int p = region.begin; p < region.end; p++)
            if (labels[static_cast<std::size_t>(p)] != alpha) add_cell(p);
    }
    const int nodes = static_cast<int>(cell_of.size());
    if (nodes == 0) return false;

    network.start(region, cell_of);
    model.with_V([&](auto V) { build_expansion(alpha, V); });

    if constexpr (Network::takes_extra_nodes) add_label_nodes_of_expansion(alpha, nodes);

    network.solve();
    moved.clear();
    for (int i = 0; i < nodes; i++) {
        const int p = cell_of[static_cast<std::size_t>(i)];
        node_of[static_cast<std::size_t>(p)] = -1;
        if (network.on_sink_side(i)) {
            next_label[static_cast<std::size_t>(p)] = alpha;
            moved.push_back(p);
        }
    }
    network.finish();
    return evaluate(change);
}

// How many cells ahead build_expansion asks for a cell's links: enough to
// cover a read from memory with the work on the cells between.
constexpr std::size_t links_ahead = 16;

// A pair (p, q) with labels (f_p, f_q) costs A = w V(f_p, f_q) when both
// keep, B = w V(f_p, alpha) when q moves, C = w V(alpha, f_q) when p moves
// and 0 when both do: A + (C - A) [p moves] - C [q moves] + (B + C - A)
// [p keeps, q moves], an arc p -> q that the triangle inequality keeps
// non-negative. A pair with one end fixed adds to the other end's terminal
// difference.
//
// The cells' data cost differences come first, in a pass of their own: each
// reads a line of costs of its own, and without the pair work between them
// the reads overlap. A cell's terminal difference is complete once its own
// pairs are added, since its pairs with an earlier node were built from
// that node. The arrays are read through local pointers, which the stores
// into the network would otherwise make the compiler read again per pair.

template <typename value, typename Network>
template <typename VOf>
void Mover<value, Network>::build_expansion(int alpha, VOf V)
{
    const std::size_t nodes = cell_of.size();
    const int* const cells = cell_of.data();
    const int* const label = labels.data();
    const int* const node = node_of.data();
    data_change.resize(nodes);
    value* const data_part = data_change.data();
    for (std::size_t i = 0; i < nodes; i++)
        data_part[i] = model.data(cells[i], alpha) - model.data(cells[i], label[static_cast<std::size_t>(cells[i])]);
    excess.assign(nodes, 0);
    value* const earlier_part = excess.data();
    for (std::size_t i = 0; i < nodes; i++) {
        if (i + links_ahead < nodes) model.prefetch_links(cells[i + links_ahead]);
        const int p = cells[i];
        const int fp = label[static_cast<std::size_t>(p)];
        const value V_fp_alpha = V(fp, alpha);
        value own = earlier_part[i] + data_part[i];
        for (const auto *link = model.links_begin(p), *end = model.links_end(p); link != end; ++link) {
            const int q = link->cell, j = node[static_cast<std::size_t>(q)];
            if (j >= 0 && q < p) continue;  // a pair of two nodes is built from its first cell
            const int fq = label[static_cast<std::size_t>(q)];
            const value A = link->weight * V(fp, fq), C = link->weight * V(alpha, fq);
            own += C - A;
            if (j < 0) continue;
            const value B = link->weight * V_fp_alpha;
            earlier_part[static_cast<std::size_t>(j)] -= C;
            if (B + C - A > 0) network.add_arc(static_cast<int>(i), j, *link, B + C - A, 0);
        }
        network.set_terminal(static_cast<int>(i), own);
    }
}

template <typename value, typename Network>
void Mover<value, Network>::add_label_nodes_of_expansion(int alpha, int nodes)
{
    if (model.has_label_costs()) {
        // A label other than alpha whose cells all sit in the network loses
        // its cost when every one of them moves; alpha, unused so far, gains
        // its cost when any cell moves.
        std::vector<int>& in_network = label_node;
        in_network.assign(static_cast<std::size_t>(model.labels()), 0);
        for (int p : cell_of) in_network[static_cast<std::size_t>(labels[static_cast<std::size_t>(p)])]++;
        for (int l = 0; l < model.labels(); l++) {
            const bool all_in = in_network[static_cast<std::size_t>(l)] > 0 &&
                                in_network[static_cast<std::size_t>(l)] == usage[static_cast<std::size_t>(l)];
            in_network[static_cast<std::size_t>(l)] =
                l != alpha && all_in && model.label_cost(l) > 0 ? add_label_node(model.label_cost(l), true) : -1;
        }
        for (int i = 0; i < nodes; i++) {
            const int l = labels[static_cast<std::size_t>(cell_of[static_cast<std::size_t>(i)])];
            if (label_node[static_cast<std::size_t>(l)] >= 0)
                tie(i, label_node[static_cast<std::size_t>(l)], model.label_cost(l), true);
        }
        if (usage[static_cast<std::size_t>(alpha)] == 0 && model.label_cost(alpha) > 0)
            add_label_node_for_all_cells(model.label_cost(alpha), false, nodes);
    }
}

template <typename value, typename Network> bool Mover<value, Network>::swap(int alpha, int beta, Region region, value& change)
{
    cell_of.clear();
    int at_alpha = 0, at_beta = 0;
    for (int p = region.begin; p < region.end; p++) {
        const int f = labels[static_cast<std::size_t>(p)];
        if (f == alpha && model.offers(beta, p)) {
            add_cell(p);
            at_alpha++;
        } else if (f == beta && model.offers(alpha, p)) {
            add_cell(p);
            at_beta++;
        }
    }
    const int nodes = static_cast<int>(cell_of.size());
    if (nodes == 0) return false;

    // Source side: alpha, sink side: beta. A pair inside the move costs
    // w V(alpha, beta) when its cells part, an arc each way; a pair with one
    // end fixed adds to the other end's terminal difference.
    network.start(region, cell_of);
    model.with_V([&](auto V) {
        const value V_alpha_beta = V(alpha, beta);
        for (int i = 0; i < nodes; i++) {
            const int p = cell_of[static_cast<std::size_t>(i)];
            value d = model.data(p, beta) - model.data(p, alpha);
            for (const auto *link = model.links_begin(p), *end = model.links_end(p); link != end; ++link) {
                const int q = link->cell, j = node_of[static_cast<std::size_t>(q)];
                if (j < 0) {
                    const int fq = labels[static_cast<std::size_t>(q)];
                    d += link->weight * (V(beta, fq) - V(alpha, fq));
                } else if (q > p) {
                    const value parted = link->weight * V_alpha_beta;
                    network.add_arc(i, j, *link, parted, parted);
                }
            }
            network.set_terminal(i, d);
        }
    });

    if constexpr (Network::takes_extra_nodes) {
        if (model.has_label_costs()) {
            // Alpha loses its cost when all its cells sit in the network and
            // all go to the sink side; beta when all go to the source side.
            if (at_alpha == usage[static_cast<std::size_t>(alpha)] && model.label_cost(alpha) > 0)
                add_label_node_for_all_cells(model.label_cost(alpha), true, nodes);
            if (at_beta == usage[static_cast<std::size_t>(beta)] && model.label_cost(beta) > 0)
                add_label_node_for_all_cells(model.label_cost(beta), false, nodes);
        }
    }

    network.solve();
    moved.clear();
    for (int i = 0; i < nodes; i++) {
        const int p = cell_of[static_cast<std::size_t>(i)];
        node_of[static_cast<std::size_t>(p)] = -1;
        const int target = network.on_sink_side(i) ? beta : alpha;
        if (target != labels[static_cast<std::size_t>(p)]) {
            next_label[static_cast<std::size_t>(p)] = target;
            moved.push_back(p);
        }
    }
    network.finish();
    return evaluate(change);
}

template <typename value, typename Network> value Mover<value, Network>::relabel_change() const
{
    value delta = 0;
    model.with_V([&](auto V) {
        for (int p : moved) {
            const int from = labels[static_cast<std::size_t>(p)], to = next_label[static_cast<std::size_t>(p)];
            delta += model.data(p, to) - model.data(p, from);
            for (const auto *link = model.links_begin(p), *end = model.links_end(p); link != end; ++link) {
                const int q = link->cell, q_next = next_label[static_cast<std::size_t>(q)];
                if (q_next >= 0 && q < p) continue;  // both relabelled: counted from q
                const int fq = labels[static_cast<std::size_t>(q)];
                delta += link->weight * (V(to, q_next >= 0 ? q_next : fq) - V(from, fq));
            }
        }
    });
    return delta;
}

template <typename value, typename Network> bool Mover<value, Network>::evaluate(value& change)
{
    change = relabel_change();
    if (model.has_label_costs()) {
        for (int p : moved) {
            usage_change[static_cast<std::size_t>(labels[static_cast<std::size_t>(p)])]--;
            usage_change[static_cast<std::size_t>(next_label[static_cast<std::size_t>(p)])]++;
        }
        for (int l = 0; l < model.labels(); l++) {
            const int before = usage[static_cast<std::size_t>(l)],
                      after = before + usage_change[static_cast<std::size_t>(l)];
            if ((before > 0) != (after > 0)) change += after > 0 ? model.label_cost(l) : -model.label_cost(l);
            usage_change[static_cast<std::size_t>(l)] = 0;
        }
    }
    return !moved.empty() && change < 0;
}

template <typename value, typename Network> void Mover<value, Network>::commit()
{
    for (int p : moved) {
        int& label = labels[static_cast<std::size_t>(p)];
        int& next = next_label[static_cast<std::size_t>(p)];
        usage[static_cast<std::size_t>(label)]--;
        usage[static_cast<std::size_t>(next)]++;
        label = next;
        next = -1;
    }
    moved.clear();
}

template <typename value, typename Network> void Mover<value, Network>::discard()
{
    for (int p : moved) next_label[static_cast<std::size_t>(p)] = -1;
    moved.clear();
}

enum class MoveKind { expansion, swap };

// Stripes of whole slabs along the grid's first axis, so that stripes two
// apart share no pair: every stripe but the first and the last at least as
// tall as the neighbourhood's reach. Layout 0 cuts the grid into 8 x
// `threads` stripes, so that each thread moves four of a parity, spread
// over the grid: a label's cells often gather in one part of it, and its
// moves cost most there. Layout 1 moves every cut by half a stripe, so that
// the pairs a cut of layout 0 parts lie inside a stripe of layout 1. Empty
// when the grid is too short.
template <typename value> std::vector<Region> stripes(const Model<value>& model, int threads, int layout)
{
    const int slabs = model.slab_count(), reach = std::max(1, model.reach());
    const int count = std::min(8 * threads, slabs / reach);
    if (count < 2) return {};
    std::vector<int> cuts;
    for (int s = 1; s < count; s++) {
        const int cut = static_cast<int>(static_cast<long long>(slabs) * s / count);
        const int previous = static_cast<int>(static_cast<long long>(slabs) * (s - 1) / count);
        cuts.push_back(layout == 0 ? cut : (previous + cut) / 2);
    }
    if (layout == 1)
        cuts.push_back((static_cast<int>(static_cast<long long>(slabs) * (count - 1) / count) + slabs) / 2);
    std::vector<Region> result;
    int first = 0;
    for (std::size_t k = 0; k <= cuts.size(); k++) {
        const int last = k < cuts.size() ? cuts[k] : slabs;
        if (last == first) continue;
        const bool inner = first > 0 && last < slabs;
        if (inner && last - first < reach) return {};
        result.push_back(Region{first * model.slab_cells(), last * model.slab_cells()});
        first = last;
    }
    return result.size() < 2 ? std::vector<Region>() : result;
}

// One move of a cycle: an expansion to alpha (beta < 0) or the swap of alpha and beta.
struct Move {
    int alpha, beta;
};

// A move's place in a cycle: an expansion per label of the order, or a swap
// per pair of labels, each label with those after it. The moves are walked,
// never listed: a cycle of swaps over L labels has L(L-1)/2 of them.
struct Place {
    long long index;  // the moves before it in the cycle
    int first;        // the place of alpha in the order
    int second;       // the place of beta, after first; -1 for an expansion
};

// When a move was settled or a stripe changed: a cycle, and within it the
// move's index times 2 plus the parity of the stripes it moved (0 for a
// whole move). Cycle 0 is before the run.
struct Moment {
    long long cycle = 0, step = 0;
    bool operator<(const Moment& other) const
    {
        return cycle != other.cycle ? cycle < other.cycle : step < other.step;
    }
};

// The last cycle run on whole moves or on one layout of stripes, and the
// place of each label in its order: a move visited then can be found again.
struct Visit {
    long long cycle = 0;  // 0: none yet
    std::vector<int> place_of;
};

template <typename value, typename Network> class Cycles {
public:
    Cycles(const Problem<value>& problem, const Options<value>& options, MoveKind kind)
        : model(problem), options(options), kind(kind), order(static_cast<std::size_t>(problem.labels)),
          shuffler(options.shuffle_seed.value_or(0))
    {
        labels = options.initial_labels ? initial_labels(*options.initial_labels) : model.cheapest_labels();
        usage.assign(static_cast<std::size_t>(problem.labels), 0);
        for (int f : labels) usage[static_cast<std::size_t>(f)]++;
        if (!model.has_label_costs() && options.threads > 1) {
            for (int layout = 0; layout < 2; layout++) layouts[layout] = stripes(model, options.threads, layout);
            if (layouts[0].empty()) layouts[1].clear();
            for (int layout = 0; layout < 2; layout++) count_stripe_labels(layout);
        }
        // Whole moves use no more threads than the machine's cores (see
        // move_whole), stripe moves up to `threads`.
        const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
        whole_threads = std::min(static_cast<std::size_t>(options.threads), cores);
        crew = std::make_unique<maxflow::Crew>(layouts[0].empty() ? whole_threads
                                                                         : static_cast<std::size_t>(options.threads));
        if (!options.label_order.empty()) order = options.label_order;
        else
            for (int l = 0; l < problem.labels; l++) order[static_cast<std::size_t>(l)] = l;
    }

    Result<value> run()
    {
        value current = model.energy(labels.data()).total;
        int cycle = 0;
        while (options.max_cycles == 0 || cycle < options.max_cycles) {
            cycle++;
            if (options.shuffle_seed) std::shuffle(order.begin(), order.end(), shuffler);
            Cycle<value> report;
            report.cycle = cycle;
            const bool on_stripes = !layouts[0].empty();
            if (on_stripes) {
                // Layout 1, when there is one, every other cycle.
                const int layout = layouts[1].empty() ? 0 : (cycle - 1) % 2;
                int tallest = 0;
                for (const Region& r : layouts[layout]) tallest = std::max(tallest, r.end - r.begin);
                ensure_movers((layouts[layout].size() + 1) / 2, tallest, true);
                for (Place k = first_place(); valid(k); advance(k))
                    move_stripes(move_at(k), k.index, layout, cycle, current, report);
                remember(layout_visit[layout], cycle);
            } else {
                move_whole(cycle, current, report);
                remember(whole_visit, cycle);
            }
            report.energy = current;
            if (options.progress) options.progress(report);
            if (!on_stripes) {
                if (report.moves_lowering == 0) break;
                continue;
            }
            // Stripe moves have stalled (a stripe cycle that changed little
            // is cheap, since a stripe move is skipped until a cell it reads
            // changes): whole-grid moves take over, so that the result is a
            // local minimum of whole moves too.
            if (report.moves_lowering > 0) continue;
            layouts[0].clear();
            layouts[1].clear();
            movers.clear();
            marks.clear();
        }
        Result<value> result;
        result.energy = model.energy(labels.data());
        result.labels = std::move(labels);
        result.cycles = cycle;
        return result;
    }

private:
    std::vector<int> initial_labels(const GridField<int>& start) const
    {
        if (!start.data) return std::vector<int>(static_cast<std::size_t>(model.cells()), start.value);
        return std::vector<int>(start.data, start.data + start.size);
    }

    // Movers for `count` moves at once on regions of up to `cells` cells,
    // with marks of their own or, on stripes, shared.
    void ensure_movers(std::size_t count, int cells, bool on_stripes)
    {
        while (movers.size() < count) {
            if (!on_stripes || marks.empty()) marks.push_back(std::make_unique<Marks>(model.cells()));
            movers.push_back(std::make_unique<Mover<value, Network>>(model, labels, usage, *marks.back(), cells));
        }
    }

    bool propose(Mover<value, Network>& mover, const Move& m, Region region, value& change)
    {
        return kind == MoveKind::expansion ? mover.expand(m.alpha, region, change)
                                           : mover.swap(m.alpha, m.beta, region, change);
    }

    // ---- The cycle's moves, walked in order ----

    Place first_place() const { return Place{0, 0, kind == MoveKind::swap ? 1 : -1}; }
    bool valid(const Place& k) const
    {
        return static_cast<std::size_t>(kind == MoveKind::swap ? k.second : k.first) < order.size();
    }
    void advance(Place& k) const
    {
        k.index++;
        if (kind == MoveKind::expansion) {
            k.first++;
        } else if (static_cast<std::size_t>(++k.second) == order.size()) {
            k.first++;
            k.second = k.first + 1;
        }
    }
    Move move_at(const Place& k) const
    {
        return Move{order[static_cast<std::size_t>(k.first)],
                    k.second < 0 ? -1 : order[static_cast<std::size_t>(k.second)]};
    }
    // The index of move m in the cycle whose labels had the places
    // `place_of`; the swap of a and b is that of b and a.
    long long index_in(const std::vector<int>& place_of, const Move& m) const
    {
        const long long a = place_of[static_cast<std::size_t>(m.alpha)];
        if (m.beta < 0) return a;
        const long long b = place_of[static_cast<std::size_t>(m.beta)];
        const long long i = std::min(a, b), j = std::max(a, b), L = static_cast<long long>(order.size());
        return i * L - i * (i + 1) / 2 + (j - i - 1);
    }
    void remember(Visit& visit, int cycle) const
    {
        visit.cycle = cycle;
        visit.place_of.resize(order.size());
        for (std::size_t i = 0; i < order.size(); i++)
            visit.place_of[static_cast<std::size_t>(order[i])] = static_cast<int>(i);
    }

    // Whether move m can relabel none of `cells` cells, `at(l)` of them at
    // label l: a swap of two labels none has, an expansion to the label of
    // all. Such a move fails without a network.
    template <typename At> bool offers_nothing(const Move& m, int cells, At at) const
    {
        if (m.beta < 0) return at(m.alpha) == cells;
        return at(m.alpha) == 0 && at(m.beta) == 0;
    }
    bool offers_nothing(const Move& m) const
    {
        return offers_nothing(m, model.cells(), [this](int l) { return usage[static_cast<std::size_t>(l)]; });
    }
    bool offers_nothing(const Move& m, int layout, std::size_t r) const
    {
        const Region& region = layouts[layout][r];
        const int* const at = stripe_usage[layout].data() + r * order.size();
        return offers_nothing(m, region.end - region.begin, [at](int l) { return at[l]; });
    }

    // ---- Whole moves ----

    // A move that did not lower the energy does not lower it again until
    // some move changes the labelling. Each move is settled once a cycle,
    // so a move known to fail in cycle c was settled in cycle c - 1 (tried
    // and failed, or skipped as known to fail then) after the last commit.
    bool whole_known_to_fail(const Move& m, int cycle) const
    {
        return whole_visit.cycle > 0 && whole_visit.cycle == cycle - 1 &&
               last_commit < Moment{whole_visit.cycle, 2 * index_in(whole_visit.place_of, m)};
    }

    // The moves of a cycle on the whole problem, with the outcome of one
    // thread taking them in order: up to `threads` moves (several per
    // thread on a small problem) are proposed at once on the same labelling, and settled in order; the first that
    // lowers the energy is committed and the proposals after it, made on
    // the labelling it changed, are discarded and proposed again. Late in a
    // run, when most moves fail, the threads share the work. Moves known to
    // fail are skipped, and those that offer nothing settle as failed in
    // their turn, without a network or a thread.
    void move_whole(int cycle, value& current, Cycle<value>& report)
    {
        // Each proposal made at once needs a network of the whole problem;
        // more than the machine runs at once would only cost memory. The
        // outcome is one thread's whatever their number.
        const std::size_t threads = whole_threads;
        // On a small problem a move takes less than handing it to a thread:
        // each thread then proposes several, so that a round's work pays
        // for its hand-over. The movers' networks stay within a few
        // thousand cells in all.
        const std::size_t depth = std::clamp<std::size_t>(
            cells_worth_a_round / static_cast<std::size_t>(std::max(1, model.cells())), 1, 16);
        const std::size_t proposals = threads == 1 ? 1 : threads * depth;
        ensure_movers(proposals, model.cells(), false);
        changes.resize(proposals);
        lowers.resize(proposals);
        for (Place next = first_place();;) {
            batch.clear();
            proposed.clear();
            for (Place k = next; valid(k) && proposed.size() < proposals && batch.size() < most_settled_at_once;
                 advance(k)) {
                const Move m = move_at(k);
                if (whole_known_to_fail(m, cycle)) continue;
                const bool nothing = offers_nothing(m);
                batch.push_back(Settled{k, nothing ? -1 : static_cast<int>(proposed.size())});
                if (!nothing) proposed.push_back(m);
            }
            if (batch.empty()) return;
            crew->round(std::min(threads, proposed.size()), [&](std::size_t t) {
                for (std::size_t k = t; k < proposed.size(); k += threads)
                    lowers[k] = propose(*movers[k], proposed[k], Region{0, model.cells()}, changes[k]);
            });
            next = batch.back().place;
            advance(next);
            std::size_t b = 0;
            for (; b < batch.size(); b++) {
                report.moves_tried++;
                const int t = batch[b].mover;
                if (t >= 0 && lowers[static_cast<std::size_t>(t)]) break;
                if (t >= 0) movers[static_cast<std::size_t>(t)]->discard();
            }
            if (b == batch.size()) continue;
            const std::size_t t = static_cast<std::size_t>(batch[b].mover);
            movers[t]->commit();
            current += changes[t];
            report.moves_lowering++;
            last_commit = Moment{cycle, 2 * batch[b].place.index};
            next = batch[b].place;
            advance(next);
            for (std::size_t u = b + 1; u < batch.size(); u++)
                if (batch[u].mover >= 0) movers[static_cast<std::size_t>(batch[u].mover)]->discard();
        }
    }

    // ---- Stripe moves ----

    // Per stripe of `layout`, the cells at each label, and the stripe of each slab.
    void count_stripe_labels(int layout)
    {
        const std::vector<Region>& regions = layouts[layout];
        near_change[layout].assign(regions.size(), Moment{});
        stripe_usage[layout].assign(regions.size() * order.size(), 0);
        stripe_of_slab[layout].assign(static_cast<std::size_t>(model.slab_count()), 0);
        for (std::size_t r = 0; r < regions.size(); r++) {
            for (int p = regions[r].begin; p < regions[r].end; p++)
                stripe_usage[layout][r * order.size() + static_cast<std::size_t>(labels[static_cast<std::size_t>(p)])]++;
            for (int slab = regions[r].begin / model.slab_cells(); slab < regions[r].end / model.slab_cells(); slab++)
                stripe_of_slab[layout][static_cast<std::size_t>(slab)] = r;
        }
    }

    // Commits a stripe proposal, keeping the stripes' label counts.
    void commit_on_stripes(Mover<value, Network>& mover)
    {
        mover.for_each_relabelled([this](int p, int from, int to) {
            for (int layout = 0; layout < 2; layout++) {
                const std::size_t r = stripe_of_slab[layout][static_cast<std::size_t>(p / model.slab_cells())];
                int* const at = stripe_usage[layout].data() + r * order.size();
                at[from]--;
                at[to]++;
            }
        });
        mover.commit();
    }

    // A move on the stripes of one parity at once, then on the other. The
    // stripes of a parity share no pair, so all their lowering proposals,
    // made on the same labelling, are committed, in stripe order. A stripe
    // move that offers nothing settles as failed in its turn, without a
    // network or a thread.
    void move_stripes(const Move& m, long long index, int layout, int cycle, value& current, Cycle<value>& report)
    {
        const std::vector<Region>& regions = layouts[layout];
        const std::size_t threads = crew->size();
        const bool nothing = offers_nothing(m);
        // A stripe move is known to fail when no cell it reads has changed
        // since it failed. Each move is settled once a cycle on each stripe,
        // so it failed when the last cycle on this layout settled it (tried
        // and failed, or skipped as known to fail then) after the last
        // change the stripe reads; a move that lowered the energy changed
        // its own stripe then.
        const Visit& visit = layout_visit[layout];
        if (nothing && visit.cycle == 0) {
            report.moves_tried += static_cast<long long>(regions.size());
            return;
        }
        const long long visited_at = visit.cycle > 0 ? 2 * index_in(visit.place_of, m) : 0;
        for (std::size_t parity = 0; parity < 2; parity++) {
            const Moment settled{visit.cycle, visited_at + static_cast<long long>(parity)};
            todo.clear();
            for (std::size_t r = parity; r < regions.size(); r += 2) {
                if (visit.cycle > 0 && near_change[layout][r] < settled) continue;
                report.moves_tried++;
                if (!nothing && !offers_nothing(m, layout, r)) todo.push_back(r);
            }
            if (todo.empty()) continue;
            changes.assign(todo.size(), 0);
            lowers.assign(todo.size(), 0);
            crew->round(std::min(threads, todo.size()), [&](std::size_t t) {
                for (std::size_t k = t; k < todo.size(); k += threads)
                    lowers[k] = propose(*movers[k], m, regions[todo[k]], changes[k]);
            });
            const Moment now{cycle, 2 * index + static_cast<long long>(parity)};
            for (std::size_t k = 0; k < todo.size(); k++) {
                if (!lowers[k]) {
                    movers[k]->discard();
                    continue;
                }
                commit_on_stripes(*movers[k]);
                current += changes[k];
                report.moves_lowering++;
                changed(regions[todo[k]], now);
            }
        }
    }

    // The slabs whose cells the moves of stripe r of `layout` read: the
    // stripe and those within the neighbourhood's reach.
    std::pair<int, int> read_slabs(int layout, std::size_t r) const
    {
        const Region& region = layouts[layout][r];
        const int reach = std::max(1, model.reach());
        return {std::max(0, region.begin / model.slab_cells() - reach),
                std::min(model.slab_count(), region.end / model.slab_cells() + reach)};
    }

    // A commit at `now` on `region`: the stripes of both layouts that read its slabs.
    void changed(const Region& region, const Moment& now)
    {
        const int first = region.begin / model.slab_cells(), last = region.end / model.slab_cells();
        for (int layout = 0; layout < 2; layout++)
            for (std::size_t r = 0; r < layouts[layout].size(); r++) {
                const std::pair<int, int> read = read_slabs(layout, r);
                if (read.first < last && first < read.second) near_change[layout][r] = now;
            }
    }

    // Moves settled at once by move_whole: proposals and, between them,
    // moves that offer nothing, enough to keep the threads busy and the list short.
    static constexpr std::size_t most_settled_at_once = 4096;
    // The cells of the moves a thread of move_whole proposes in a round, at least.
    static constexpr std::size_t cells_worth_a_round = 4096;

    Model<value> model;
    const Options<value>& options;
    MoveKind kind;
    std::vector<int> labels;
    std::vector<int> usage;           // cells per label
    std::vector<Region> layouts[2];   // the two layouts of stripes while stripe moves run; empty for whole moves
    std::vector<Moment> near_change[2];  // per stripe of a layout, the latest commit on a slab it reads
    std::vector<int> stripe_usage[2];    // per stripe of a layout and label, the stripe's cells at it
    std::vector<std::size_t> stripe_of_slab[2];
    Visit layout_visit[2], whole_visit;
    Moment last_commit;               // of the latest lowering whole move
    std::vector<int> order;           // the labels in this cycle's order
    std::mt19937_64 shuffler;
    std::size_t whole_threads = 1;    // moves proposed at once by move_whole
    std::unique_ptr<maxflow::Crew> crew;  // the threads of the run, started once
    std::vector<std::unique_ptr<Marks>> marks;           // one set per whole mover, or one for stripes
    std::vector<std::unique_ptr<Mover<value, Network>>> movers;  // one per move proposed at once
    // A move settled by move_whole, with its mover, or -1 when it offers nothing.
    struct Settled {
        Place place;
        int mover;
    };
    std::vector<Settled> batch;
    std::vector<Move> proposed;       // per mover, the whole move it proposes
    std::vector<std::size_t> todo;    // per stripe mover, its stripe
    // Per move proposed at once: whether it lowers the energy, and by how much.
    std::vector<char> lowers;
    std::vector<value> changes;
};

// Grid moves on the grid solver's storage, which a Graph of the same cells
// takes several times the time to build and more to cut; any other problem,
// and one with label costs, on Graph networks.
template <typename value>
Result<value> run_moves(const Problem<value>& problem, const Options<value>& options, MoveKind kind)
{
    if (GridMoveNetwork<value, value>::fits(problem)) {
        if constexpr (std::is_integral_v<value>)
            if (detail::narrow_capacities_fit(problem))
                return Cycles<value, GridMoveNetwork<value, int>>(problem, options, kind).run();
        return Cycles<value, GridMoveNetwork<value, value>>(problem, options, kind).run();
    }
    return Cycles<value, ListMoveNetwork<value>>(problem, options, kind).run();
}

}  // namespace

namespace {

// The first reason `problem` and `options` cannot run moves of `kind`, or an empty string.
template <typename value>
std::string refusal(const Problem<value>& problem, const Options<value>& options, MoveKind kind)
{
    std::string reason = kind == MoveKind::expansion ? problem.validate_for_expansion() : problem.validate_for_swap();
    if (reason.empty()) reason = options.validate(problem);
    return reason;
}

template <typename value>
std::string moves_or_refusal(const Problem<value>& problem, const Options<value>& options, MoveKind kind,
                             Result<value>& result)
{
    std::string reason = refusal(problem, options, kind);
    if (reason.empty()) result = run_moves(problem, options, kind);
    return reason;
}

}  // namespace

// The entry points that stop name themselves in the report.
template <typename value> Result<value> expansion(const Problem<value>& problem, const Options<value>& options)
{
    const std::string reason = refusal(problem, options, MoveKind::expansion);
    if (!reason.empty()) maxflow::detail::refuse("labelling", reason, __FILE__, __LINE__, __PRETTY_FUNCTION__);
    return run_moves(problem, options, MoveKind::expansion);
}

template <typename value> Result<value> swap(const Problem<value>& problem, const Options<value>& options)
{
    const std::string reason = refusal(problem, options, MoveKind::swap);
    if (!reason.empty()) maxflow::detail::refuse("labelling", reason, __FILE__, __LINE__, __PRETTY_FUNCTION__);
    return run_moves(problem, options, MoveKind::swap);
}

template <typename value>
std::string expansion(const Problem<value>& problem, const Options<value>& options, Result<value>& result)
{
    return moves_or_refusal(problem, options, MoveKind::expansion, result);
}

template <typename value>
std::string swap(const Problem<value>& problem, const Options<value>& options, Result<value>& result)
{
    return moves_or_refusal(problem, options, MoveKind::swap, result);
}

#define MAXFLOW_LABELLING_VALUE(value)                                                              \
    template Result<value> expansion(const Problem<value>&, const Options<value>&);                 \
    template Result<value> swap(const Problem<value>&, const Options<value>&);                      \
    template std::string expansion(const Problem<value>&, const Options<value>&, Result<value>&);   \
    template std::string swap(const Problem<value>&, const Options<value>&, Result<value>&);
MAXFLOW_FOR_EACH_LABELLING_VALUE(MAXFLOW_LABELLING_VALUE)
#undef MAXFLOW_LABELLING_VALUE

}  // namespace maxflow::labelling
