// One label-set move: every pixel is offered the label of one hierarchy
// level nearest to its own, and one minimum cut decides, for all pixels at
// once, which of them switch.
//
// The network: pixel (x, y) is node y * W + x with terminal capacities
// (cost of keeping, cost of moving); pixels on the source side of the cut
// take the alternative. Every horizontally or vertically adjacent pair gets
// one more node, numbered from N on in pair order, with terminal capacities
// (smoothness if both keep, smoothness if both move) and two edges to its
// pixels: 100000 one way and 0 or 1 the other, oriented by which of the two
// smoothness values is smaller.
#ifndef STEREO_FIXED_PAIR_LABELMOVE_H
#define STEREO_FIXED_PAIR_LABELMOVE_H

#include <climits>
#include <vector>

#include "cost_table.h"
#include "maxflow/graph.h"

namespace stereo {

typedef Graph<int, int, int> MoveGraph;

/// The capacity of the pair edges that the cut must never sever.
constexpr int pair_edge_capacity = 100000;

/// The terminal capacities of a move's network summed in 64 bits. No cut
/// exceeds the smaller sum: cutting every source link costs `source`,
/// cutting every sink link costs `sink`.
struct TerminalSums {
    long long source = 0;
    long long sink = 0;
    long long cut_bound() const { return source < sink ? source : sink; }
};

/// Adds the nodes and edges of level lv's move to the empty network `g`,
/// which must have room for them (3N nodes, 6N edges do); `labels` holds
/// the current label of pixel y * W + x. Returns the terminal sums.
TerminalSums build_move_network(MoveGraph& g, const CostTable& costs, int lv, const int* row,
                                const std::vector<int>& labels);

enum class MoveOutcome {
    rejected,          // the cut was not below E; nothing changed
    accepted,          // E took the cut's value; source-side pixels moved
    cut_out_of_range,  // a cut could pass cut_limit; not solved, nothing changed
};

struct MoveResult {
    MoveOutcome outcome;
    long long cut_bound;  // no cut of the move's network exceeds this
};

/// Builds and solves the move of level lv (`row` is its row of the label
/// table) on the W x H labelling `labels`. Only a cut strictly below `E` is
/// accepted. When the network's cut_bound passes `cut_limit` the move stops
/// before solving, since the 32-bit flow could wrap. Throws std::bad_alloc
/// when the network does not fit in memory.
MoveResult labelmove(const CostTable& costs, int W, int H, int lv, const int* row, std::vector<int>& labels,
                     int& E, long long cut_limit = INT_MAX);

}  // namespace stereo

#endif
