#include "expansion.h"

#include <algorithm>
#include <cstdlib>

#include "maxflow/graph.h"
#include "out_of_memory.h"

namespace {

typedef Graph<int, int, long long> ExpansionGraph;

}  // namespace

ExpansionMoves::ExpansionMoves(const MatchCosts& costs, const PairWeights& weights, SmoothnessPenalty penalty,
                               int margin, const std::vector<int>& guide, int guide_radius)
    : costs_(costs), weights_(weights), penalty_(penalty), plausible_(costs.disparities())
{
    const int N = costs.width() * costs.height(), D = costs.disparities();
    for (int p = 0; p < N; p++) {
        const std::uint16_t* c = costs.costs_of(p);
        const int limit = *std::min_element(c, c + D) + margin;
        const int guided = guide.empty() ? -1 : guide[p];
        for (int d = 0; d < D; d++)
            if (c[d] <= limit || (guided >= 0 && std::abs(d - guided) <= guide_radius))
                plausible_[d].push_back(Candidate{p, c[d]});
    }
}

long long ExpansionMoves::energy(const std::vector<int>& labels) const
{
    const int W = costs_.width(), H = costs_.height();
    long long total = 0;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            const int p = y * W + x;
            total += costs_.cost(p, labels[p]);
            if (x + 1 < W) total += static_cast<long long>(weights_.right[p]) * penalty_(labels[p], labels[p + 1]);
            if (y + 1 < H) total += static_cast<long long>(weights_.down[p]) * penalty_(labels[p], labels[p + W]);
        }
    return total;
}

struct ExpansionMoves::Scratch {
    Scratch(const MatchCosts& costs, const std::vector<int>& labels)
        : node_of(labels.size(), -1), label_cost(labels.size()),
          graph(static_cast<int>(labels.size()), 2 * static_cast<int>(labels.size()), throw_out_of_memory)
    {
        for (std::size_t p = 0; p < labels.size(); p++) label_cost[p] = costs.cost(static_cast<int>(p), labels[p]);
    }
    std::vector<int> node_of;     // per pixel, its node in the move, or -1: it keeps its label
    std::vector<int> label_cost;  // per pixel, the cost of its label
    std::vector<int> pixel_of;
    std::vector<int> alpha_cost;  // per node, its pixel's cost at the move's label
    std::vector<long long> move_minus_keep;
    ExpansionGraph graph;
};

bool ExpansionMoves::expand(int alpha, std::vector<int>& labels, long long& energy, Scratch& scratch) const
{
    const int W = costs_.width();
    std::vector<int>& node_of = scratch.node_of;
    std::vector<int>& pixel_of = scratch.pixel_of;
    std::vector<int>& alpha_cost = scratch.alpha_cost;
    pixel_of.clear();
    alpha_cost.clear();
    for (const Candidate& candidate : plausible_[alpha])
        if (labels[candidate.pixel] != alpha) {
            node_of[candidate.pixel] = static_cast<int>(pixel_of.size());
            pixel_of.push_back(candidate.pixel);
            alpha_cost.push_back(candidate.cost);
        }
    const int nodes = static_cast<int>(pixel_of.size());
    if (nodes == 0) return false;

    // Per node, what moving costs more than keeping; a pair with one pixel
    // kept adds to it, a pair of two nodes also gives an arc.
    std::vector<long long>& move_minus_keep = scratch.move_minus_keep;
    move_minus_keep.assign(nodes, 0);
    ExpansionGraph& graph = scratch.graph;
    graph.reset();
    graph.add_node(nodes);
    auto add_pair = [&](int p, int q, int w) {
        const int np = node_of[p], nq = node_of[q];
        const int A = w * penalty_(labels[p], labels[q]);
        const int B = w * penalty_(labels[p], alpha);
        const int C = w * penalty_(alpha, labels[q]);
        if (nq < 0) {
            move_minus_keep[np] += C - A;
        } else if (np < 0) {
            move_minus_keep[nq] += B - A;
        } else {
            move_minus_keep[np] += C - A;
            move_minus_keep[nq] -= C;
            if (B + C - A > 0) graph.add_edge(np, nq, B + C - A, 0);
        }
    };
    for (int i = 0; i < nodes; i++) {
        const int p = pixel_of[i], x = p % W;
        move_minus_keep[i] += alpha_cost[i] - scratch.label_cost[p];
        // Each pair once: from its first pixel, or from its second when the first keeps.
        if (x + 1 < W) add_pair(p, p + 1, weights_.right[p]);
        if (p + W < static_cast<int>(labels.size())) add_pair(p, p + W, weights_.down[p]);
        if (x > 0 && node_of[p - 1] < 0) add_pair(p - 1, p, weights_.right[p - 1]);
        if (p >= W && node_of[p - W] < 0) add_pair(p - W, p, weights_.down[p - W]);
    }

    // A node on the source side keeps its label. Its terminal links carry
    // the costlier side's excess: the cut then costs the energy change plus
    // the sum of the sink links, which is what keeping everything costs.
    long long keep_all = 0;
    for (int i = 0; i < nodes; i++) {
        const long long d = move_minus_keep[i];
        const int source_cap = d > 0 ? static_cast<int>(d) : 0, sink_cap = d < 0 ? static_cast<int>(-d) : 0;
        keep_all += sink_cap;
        graph.add_tweights(i, source_cap, sink_cap);
    }
    const long long cut = graph.maxflow();
    const bool lowered = cut < keep_all;
    for (int i = 0; i < nodes; i++) {
        const int p = pixel_of[i];
        if (lowered && graph.what_segment(i) == ExpansionGraph::SINK) {
            labels[p] = alpha;
            scratch.label_cost[p] = alpha_cost[i];
        }
        node_of[p] = -1;
    }
    if (lowered) energy -= keep_all - cut;
    return lowered;
}

long long ExpansionMoves::minimise(std::vector<int>& labels, int max_cycles,
                                   const std::function<void(const ExpansionCycle&)>& after_cycle) const
{
    long long current = energy(labels);
    Scratch scratch(costs_, labels);
    // Labelling versions: a move that failed at version v fails again until it changes.
    long long version = 0;
    std::vector<long long> failed_at(costs_.disparities(), -1);
    for (int cycle = 1; cycle <= max_cycles; cycle++) {
        int lowering = 0, tried = 0;
        for (int alpha = 0; alpha < costs_.disparities(); alpha++) {
            if (failed_at[alpha] == version) continue;
            tried++;
            if (expand(alpha, labels, current, scratch)) {
                lowering++;
                version++;
            } else {
                failed_at[alpha] = version;
            }
        }
        if (after_cycle) after_cycle(ExpansionCycle{cycle, current, lowering, tried});
        if (lowering == 0) break;
    }
    return current;
}
