// Multi-label energies and the moves that lower them: a labelling f gives
// each cell p one of L labels, and costs
//
//     E(f) = sum_p D_p(f_p) + sum_(p,q) w_pq V(f_p, f_q) + sum_(l used) h_l
//
// with data costs D, one weight w per neighbour pair, a pairwise term V of
// the two labels, and optionally a label cost h_l paid once when at least
// one cell takes label l.
//
// expansion() lowers E by expansion moves (Boykov, Veksler and Zabih 2001):
// for a label a, every cell keeps its label or takes a, the best such
// change found as one minimum cut; cycles over all labels run until a cycle
// lowers nothing. swap() lowers E by swap moves: for labels a and b, the
// cells at a or b exchange them freely, nothing else changes. Label costs
// enter the cut through one extra node per label whose cost the move could
// lose or gain (Delong, Osokin, Isack and Boykov 2012).
//
// What the moves guarantee: every move is an optimal one within the cells
// it offers a label to, so the energy never rises; when the cycles end
// because one lowered nothing, no single expansion (swap) move lowers the
// energy of the result; with two labels, one swap move from any start, or
// one expansion from a start where every cell has the other label, gives a
// global minimum. A move is accepted only when the energy change of the
// cells it relabels, recomputed from the energy's terms, is negative, so
// the monotony holds in floating arithmetic too.
//
// Requirements on V: expansion needs a metric (V(a,b) = 0 exactly when
// a = b, symmetric, non-negative, and V(a,c) <= V(a,b) + V(b,c)); swap
// needs a semi-metric (the same without the triangle inequality). Potts and
// truncated linear are metrics; truncated quadratic min((a-b)^2, T) is a
// metric only when T <= 2 or there are at most 2 labels, and a semi-metric
// always. The formulas are checked from their parameters alone; a table for
// a semi-metric in one pass over its pairs, for a metric over every triple
// of labels (L^3 steps). A double table's symmetry and triangle inequality
// need only hold up to rounding (maxflow::values::at_most_up_to_rounding, a
// few ulps of the larger side), as a table computed as 0.1 |a - b| does:
// the moves drop an arc that rounding makes negative and accept a move by
// its exact energy change, so the energy still never rises. Zero on the
// diagonal is exact, and integer tables are checked exactly.
//
// Neighbourhoods: a 2-D or 3-D grid, cells numbered row-major as in the grid
// builder (grid.h), one pair (p, p + offset) per cell p and offset with both
// inside the grid, the weight of that pair stored at p; or an explicit list
// of node pairs with a weight each.
//
// Candidates: with a candidate list per label, a move offers label a only to
// a's candidates and to the cells already at a; others keep their labels.
// Problems such as stereo, where most labels are hopeless for most cells,
// build networks several times smaller this way. The guarantees above then
// hold for the moves so restricted.
//
// Threads: with threads > 1 on a grid without label costs, cycles first
// run moves on horizontal stripes (along the first axis; 8 per thread),
// each at least as tall as the neighbourhood's reach: the even stripes at
// once (they share no pair), then the odd ones, each move optimal within
// its stripe with every other cell fixed; every other cycle the cuts
// between stripes move by half a stripe, and a stripe move is skipped until
// a cell it reads has changed. When such a cycle lowers nothing, whole-
// problem cycles follow, so the final guarantee is the same as with one
// thread. Whole-problem cycles (all of them for edge lists and label costs)
// propose up to `threads` moves at once (no more than the machine's cores,
// since each holds a network of the whole problem; on a problem of a few
// hundred cells several per thread) on the same labelling, and settle them
// in order, committing the first that lowers the energy and proposing the
// ones after it again: the outcome is one thread's, and the threads share
// the work late in a run, when most moves fail. The threads start once per
// run and take a round of moves at a time; a move that can relabel no cell
// (a swap of two labels no cell of the problem, or of the stripe, holds)
// fails without a network or a thread, and what is known of failed moves
// takes memory linear in the labels and stripes, not in the label pairs.
// Results depend on the number of threads, never on their timing or the
// machine; a thread that cannot start leaves its moves to the calling
// thread, with the same result.
//
// Value types: instantiated for long long (integer energies, exact) and
// double (real energies). Integer energies whose bound (the sum over cells
// of the largest data cost, the sum over pairs of the weight times the
// largest V, and the label costs) exceeds 2^61 are refused before any work,
// so that no energy, cut capacity or flow leaves 64 bits.
//
// Errors: Problem::validate(), validate_for_expansion(), validate_for_swap(),
// validate_labels() and Options::validate() return the first reason an
// input cannot be used, as a sentence, or an empty string. The entry points
// stop the process with that sentence, the file, line and function, as
// build_grid and the library's precondition checks do (a check handler,
// <maxflow/check.h>, can make them throw instead); callers that must not
// stop (bindings) call the overloads of expansion() and swap() that return
// the sentence instead, which check the input once, or the validate
// functions first. Running out of memory throws
// std::bad_alloc from expansion() and swap(), whichever thread ran out: an
// exception on a worker thread is rethrown on the calling thread once every
// thread has stopped. What the data cost callback throws leaves them the
// same way.
//
// Running time: one move is one maximum flow over the cells offered the
// label (and one extra node per label with a cost), close to linear on
// vision grids; a cycle is L expansion moves or L(L-1)/2 swap moves.
// Memory: the description's arrays are read in place; the engine keeps the
// neighbour lists (16 bytes per pair and direction), one labelling, and per
// thread a move network (on a small problem a few, of a few thousand cells
// in all), reused from move to move. On a grid without label costs that is
// a GridGraph of the grid, or of a stripe of it (24 bytes a cell and 8 per
// direction for long long, the grid's border included),
// of which a move writes, cuts and clears only its own cells; otherwise a
// Graph of the size of the largest move (about 48 bytes a cell and 64 per
// pair).
#ifndef MAXFLOW_LABELLING_H
#define MAXFLOW_LABELLING_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "grid_field.h"

namespace maxflow::labelling {

/// The data costs D_p(l): dense, dense in 16 bits, a few labels per cell in
/// 16 bits, or through a callback; exactly one of them.
template <typename value> struct DataCosts {
    const value* dense = nullptr;  // cells x labels, label fastest: D_p(l) at p * labels + l; not copied
    std::size_t size = 0;          // the number of values at `dense` or `dense16`
    std::function<value(int cell, int label)> callback;  // D_p(l) when `dense` and `dense16` are null;
                                                         // called from several threads at once when threads > 1
    const std::uint16_t* dense16 = nullptr;  // as `dense`, for costs of 0 to 65535 (such as matching
                                             // costs), read in place: a quarter of the memory of
                                             // long long and no call per read

    /// The `n` values at `values`, cells x labels, label fastest; not copied.
    static DataCosts array(const value* values, std::size_t n) { return DataCosts{values, n, {}, nullptr}; }
    /// The same for 16-bit costs.
    static DataCosts array(const std::uint16_t* values, std::size_t n) { return DataCosts{nullptr, n, {}, values}; }
    /// The costs `cost(cell, label)` returns: for costs stored in another
    /// type or computed on demand, without a copy.
    static DataCosts function(std::function<value(int, int)> cost)
    {
        return DataCosts{nullptr, 0, std::move(cost), nullptr};
    }

    // A few labels per cell in 16 bits, every other label costing `otherwise`:
    // for problems whose moves offer each cell a few labels of many (the
    // candidates), where dense costs would be mostly unread and a callback
    // is called for every cell and label when the problem is checked.
    const std::size_t* listed_start = nullptr;     // cells + 1 entries: cell p's are k = start[p] .. start[p + 1] - 1
    const std::uint16_t* listed_labels = nullptr;  // labels[k], increasing within a cell
    const std::uint16_t* listed_costs = nullptr;   // costs[k]: D_p(labels[k])
    std::uint16_t otherwise = 0;                   // D_p(l) of every label not listed for p

    /// The costs listed per cell, `cells` of them; not copied.
    static DataCosts listed(const std::size_t* start, const std::uint16_t* labels, const std::uint16_t* costs,
                            std::size_t cells, std::uint16_t otherwise)
    {
        DataCosts d{nullptr, cells, {}, nullptr};
        d.listed_start = start;
        d.listed_labels = labels;
        d.listed_costs = costs;
        d.otherwise = otherwise;
        return d;
    }
};

enum class PairwiseKind {
    potts,      // V(a, b) = 1 when a != b, else 0
    linear,     // V(a, b) = min(|a - b|, truncation)
    quadratic,  // V(a, b) = min((a - b)^2, truncation)
    table       // V(a, b) = table[a * labels + b]
};

/// The pairwise term V of two labels.
template <typename value> struct Pairwise {
    PairwiseKind kind = PairwiseKind::potts;
    std::optional<value> truncation;  // linear and quadratic: the largest V; absent: untruncated
    const value* table = nullptr;     // kind table: labels x labels values, row-major; not copied
    std::size_t table_size = 0;       // the number of values at `table`

    static Pairwise potts() { return Pairwise{}; }
    static Pairwise linear(std::optional<value> t = std::nullopt) { return Pairwise{PairwiseKind::linear, t}; }
    static Pairwise quadratic(std::optional<value> t = std::nullopt)
    {
        return Pairwise{PairwiseKind::quadratic, t};
    }
    static Pairwise of_table(const value* v, std::size_t n) { return Pairwise{PairwiseKind::table, {}, v, n}; }

    /// V(a, b) for labels of a problem with `labels` labels.
    value operator()(int a, int b, int labels) const;
};

/// The pairs from every cell p of a grid to p + offset.
template <typename value> struct Neighbour {
    std::vector<int> offset;  // one displacement per axis, as in GridNeighbour
    GridField<value> weight = GridField<value>::constant(1);  // w of the pair (p, p + offset), stored at p
};

/// The neighbours of a standard neighbourhood (grid_offsets: 4 or 8 in 2-D,
/// 6, 18 or 26 in 3-D), each pair once, all with weight `weight`. Empty for
/// any other combination.
template <typename value>
std::vector<Neighbour<value>> neighbourhood(int rank, int connectivity, value weight = value(1));

/// The cells a move may offer each label to, as one list per label.
struct Candidates {
    const long long* begin = nullptr;  // labels + 1 entries: label l's cells are cells[begin[l]] up to
                                       // cells[begin[l + 1]]; begin[0] = 0, non-decreasing; not copied
    const int* cells = nullptr;        // the cell numbers; increasing within each label; not copied
    std::size_t cell_count = 0;        // the number of entries at `cells`, begin[labels]
};

/// A multi-label energy: plain data that owns none of the large arrays it names.
template <typename value> struct Problem {
    int labels = 0;                 // L, at least 1
    DataCosts<value> data;
    Pairwise<value> pairwise;

    // The neighbourhood: a grid when `shape` is not empty...
    std::vector<int> shape;                   // {height, width} or {depth, height, width}
    std::vector<Neighbour<value>> neighbours;  // each pair once (no offset and its negation)
    // ... otherwise an explicit graph of `nodes` cells.
    int nodes = 0;                  // the number of cells of an edge-list problem
    const int* edges = nullptr;     // 2 x edge_count node numbers: pair k is (edges[2k], edges[2k+1])
    std::size_t edge_count = 0;
    GridField<value> edge_weights = GridField<value>::constant(1);  // one per pair, or one for all

    std::vector<value> label_costs;  // empty, or one h_l per label
    std::optional<Candidates> candidates;  // absent: every cell is a candidate of every label

    /// The first problem of the description as a sentence; empty when the
    /// energy is well defined: shape, sizes, offsets and edge ends, costs
    /// and weights finite, weights, V and label costs non-negative, a
    /// truncation positive, candidates in range and increasing, and for
    /// long long the energy's bound within 2^61. V(a, a) need not be zero
    /// here: energy() accepts any non-negative V, and only the moves need
    /// zero on the diagonal (validate_for_expansion(), validate_for_swap()).
    std::string validate() const;
    /// validate(), then whether V is a metric, naming the first pair that is
    /// not symmetric or not zero exactly on the diagonal, or the first triple
    /// (a, b, c) with V(a, c) > V(a, b) + V(b, c) (up to rounding for double).
    std::string validate_for_expansion() const;
    /// validate(), then whether V is a semi-metric, naming the first pair
    /// that is not symmetric or not zero exactly on the diagonal.
    std::string validate_for_swap() const;
    /// Whether `count` labels at `labels` form a labelling of this problem:
    /// one per cell, each in [0, labels). Empty when they do.
    std::string validate_labels(const int* labels, std::size_t count) const;

    [[deprecated("use validate()")]] std::string problem() const { return validate(); }
    [[deprecated("use validate_for_expansion()")]] std::string expansion_problem() const
    {
        return validate_for_expansion();
    }
    [[deprecated("use validate_for_swap()")]] std::string swap_problem() const { return validate_for_swap(); }
    [[deprecated("use validate_labels()")]] std::string labels_problem(const int* labels, std::size_t count) const
    {
        return validate_labels(labels, count);
    }

    /// The number of cells; meaningful only when validate() is empty.
    int cell_count() const;
};

/// The energy of a labelling and its parts; total = data + pairwise + label_costs.
template <typename value> struct Energy {
    value data = 0;
    value pairwise = 0;
    value label_costs = 0;
    value total = 0;
};

/// What one cycle over the labels (or label pairs) did.
template <typename value> struct Cycle {
    int cycle = 0;           // 1, 2, ...
    value energy = 0;        // the total energy after the cycle
    // Counts in 64 bits: a cycle of swaps over 10^4 labels on 64 stripes
    // tries more moves than an int holds.
    long long moves_lowering = 0;  // moves that lowered the energy (region moves count one each)
    long long moves_tried = 0;     // moves whose network was built and cut
};

/// The most threads Options accepts: more than the machines this runs on
/// have cores; threads past the cores only cut the grid into more stripes.
constexpr int max_threads = 256;

/// How the moves run. The defaults: each cell starts at its cheapest label,
/// cycles run until one lowers nothing, labels in increasing order, one thread.
/// The order of the labels changes which local minimum the moves reach, not
/// the guarantees: a problem whose start is a coarser solution, say, may do
/// better trying the labels that solution uses first.
template <typename value> struct Options {
    std::optional<GridField<int>> initial_labels;  // one label per cell, or one for all; absent:
                                                   // each cell's cheapest label (the first on ties)
    int max_cycles = 0;                            // at most this many cycles; 0: no limit
    std::optional<std::uint64_t> shuffle_seed;     // absent: labels in increasing order every
                                                   // cycle; else a fresh order per cycle from this seed
    std::vector<int> label_order;                  // empty: as shuffle_seed says; else every label
                                                   // once, the order of every cycle (no shuffle_seed);
                                                   // swap moves pair each label with those after it
    std::function<void(const Cycle<value>&)> progress;  // hears of every cycle; may be empty
    int threads = 1;                               // 1 to max_threads; see the header comment

    /// The first reason these options do not fit `problem` (whose own
    /// validate() must be empty), as a sentence; empty when they do.
    std::string validate(const Problem<value>& problem) const;

    [[deprecated("use validate()")]] std::string problem(const Problem<value>& problem) const
    {
        return validate(problem);
    }
};

/// A labelling found by the moves.
template <typename value> struct Result {
    std::vector<int> labels;  // one per cell, row-major for a grid
    Energy<value> energy;     // of `labels`
    int cycles = 0;           // cycles run, the last one included
};

/// Lowers the energy of `problem` by expansion moves. Stops the process when
/// validate_for_expansion() or options.validate() is not empty.
template <typename value> Result<value> expansion(const Problem<value>& problem, const Options<value>& options = {});

/// Lowers the energy of `problem` by swap moves. Stops the process when
/// validate_for_swap() or options.validate() is not empty.
template <typename value> Result<value> swap(const Problem<value>& problem, const Options<value>& options = {});

/// expansion() for callers that must not stop: the first reason of
/// validate_for_expansion() or options.validate(), `result` left as it was, or an
/// empty string and the moves' labelling in `result`.
template <typename value>
std::string expansion(const Problem<value>& problem, const Options<value>& options, Result<value>& result);

/// swap() for callers that must not stop, as the expansion() above.
template <typename value>
std::string swap(const Problem<value>& problem, const Options<value>& options, Result<value>& result);

/// The energy of the labelling `labels` (one per cell) and its parts, in
/// O(cells + pairs). Stops the process when validate() or
/// validate_labels() is not empty.
template <typename value> Energy<value> energy(const Problem<value>& problem, const std::vector<int>& labels);
template <typename value> Energy<value> energy(const Problem<value>& problem, const int* labels, std::size_t count);

/// energy() for callers that must not stop: the first reason of validate()
/// or validate_labels(), `result` left as it was, or an empty string and
/// the energy in `result`.
template <typename value>
std::string energy(const Problem<value>& problem, const int* labels, std::size_t count, Energy<value>& result);

}  // namespace maxflow::labelling

#ifdef MAXFLOW_GLOBAL_NAMES
// The global names of earlier releases, deprecated (see README.md, "Names").
namespace labelling = maxflow::labelling;
#endif

#endif
