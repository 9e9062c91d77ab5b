#include "labelmove.h"

#include <new>

#include "costs.h"
#include "hierarchy.h"
#include "out_of_memory.h"

namespace stereo {

namespace {

// The per-move answers of Aset and SC, looked up instead of recomputed for
// every pixel and pair.
struct MoveTables {
    int alternative[label_count];
    int smoothness[label_count][label_count];

    MoveTables(const int* row, int lv)
    {
        for (int a = 0; a < label_count; a++) {
            alternative[a] = Aset(row, a, lv);
            for (int b = 0; b < label_count; b++) smoothness[a][b] = SC(a, b);
        }
    }
};

// The smoothness costs of a pair of pixels p and q under the move, by
// which of the two keeps its label (0) or takes its alternative (1).
struct PairCosts {
    int s00, s01, s10, s11;
};

PairCosts pair_costs(const MoveTables& t, const std::vector<int>& labels, int p, int q)
{
    const int a = labels[p], b = labels[q];
    const int a1 = t.alternative[a], b1 = t.alternative[b];
    return {t.smoothness[a][b], t.smoothness[a][b1], t.smoothness[a1][b], t.smoothness[a1][b1]};
}

// The pair node z between pixels p and q. Its two edges let the cut price
// the mixed assignments: cutting an edge of capacity 1 costs a unit, one of
// 100000 is never cut.
void add_pair(MoveGraph& g, const PairCosts& c, int p, int q)
{
    const int z = g.add_node(1);
    g.add_tweights(z, c.s00, c.s11);
    if (c.s00 <= c.s11) {
        g.add_edge(z, p, pair_edge_capacity, c.s10 > c.s00 ? 1 : 0);
        g.add_edge(z, q, pair_edge_capacity, c.s01 > c.s00 ? 1 : 0);
    } else {
        g.add_edge(z, p, c.s10 > c.s11 ? 1 : 0, pair_edge_capacity);
        g.add_edge(z, q, c.s01 > c.s11 ? 1 : 0, pair_edge_capacity);
    }
}

// Visits the move's terms in the network's order: every pixel with the
// costs of keeping its label and of taking its alternative, then every
// horizontally or vertically adjacent pair, row by row.
template <class PixelTerm, class PairTerm>
void for_each_term(const CostTable& costs, const MoveTables& t, const std::vector<int>& labels, PixelTerm pixel,
                   PairTerm pair)
{
    const int W = costs.width(), H = costs.height();
    for (int p = 0; p < W * H; p++) {
        const int a = labels[p];
        pixel(costs.cost(p, a), costs.cost(p, t.alternative[a]));
    }
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const int p = y * W + x;
            if (x + 1 < W) pair(p, p + 1);
            if (y + 1 < H) pair(p, p + W);
        }
}

// A size hint for the network; beyond an int the network grows on demand
// (and runs out of memory long before), rather than wrapping.
int room(long long records)
{
    return records < INT_MAX ? static_cast<int>(records) : INT_MAX;
}

// The terminal capacities the move's network will get, summed in 64 bits
// without building it: the library sums what add_tweights settles in the
// 32-bit flow as it goes, so an oversized network must be refused before
// any of it is added.
TerminalSums terminal_sums(const CostTable& costs, const MoveTables& t, const std::vector<int>& labels)
{
    TerminalSums sums;
    for_each_term(
        costs, t, labels,
        [&](int keep, int move) {
            sums.source += keep;
            sums.sink += move;
        },
        [&](int p, int q) {
            const PairCosts c = pair_costs(t, labels, p, q);
            sums.source += c.s00;
            sums.sink += c.s11;
        });
    return sums;
}

// Pixel p is node p; the pair nodes follow the pixels.
void build_network(MoveGraph& g, const CostTable& costs, const MoveTables& t, const std::vector<int>& labels)
{
    for_each_term(
        costs, t, labels, [&](int keep, int move) { g.add_tweights(g.add_node(1), keep, move); },
        [&](int p, int q) { add_pair(g, pair_costs(t, labels, p, q), p, q); });
}

}  // namespace

TerminalSums build_move_network(MoveGraph& g, const CostTable& costs, int lv, const int* row,
                                const std::vector<int>& labels)
{
    const MoveTables t(row, lv);
    build_network(g, costs, t, labels);
    return terminal_sums(costs, t, labels);
}

MoveResult labelmove(const CostTable& costs, int W, int H, int lv, const int* row, std::vector<int>& labels,
                     int& E, long long cut_limit)
{
    const int N = W * H;
    const MoveTables t(row, lv);
    const TerminalSums sums = terminal_sums(costs, t, labels);
    if (sums.cut_bound() > cut_limit) return {MoveOutcome::cut_out_of_range, sums.cut_bound()};
    MoveGraph g(room(3LL * N), room(6LL * N), throw_out_of_memory);
    build_network(g, costs, t, labels);

    const int flow = g.maxflow(false, nullptr);
    if (flow >= E) return {MoveOutcome::rejected, sums.cut_bound()};

    E = flow;
    for (int p = 0; p < N; p++)
        if (g.what_segment(p, MoveGraph::SOURCE) == MoveGraph::SOURCE) labels[p] = t.alternative[labels[p]];
    return {MoveOutcome::accepted, sums.cut_bound()};
}

}  // namespace stereo
