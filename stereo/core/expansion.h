// Expansion moves: the labelling of lowest energy that moves of the form
// "every pixel keeps its label or takes label a" reach, one minimum cut per
// move.
//
// The move's network has one node per pixel that may take a; a pixel on the sink side of
// the cut takes a. For a pair (p, q) with labels (f_p, f_q) and weight w,
// the four outcomes cost A = w V(f_p, f_q) (both keep), B = w V(f_p, a)
// (q moves), C = w V(a, f_q) (p moves) and 0 (both move). That is
// A + (C - A) [p moves] - C [q moves] + (B + C - A) [q moves, p keeps]: two
// terminal terms and one arc p -> q of capacity B + C - A, which is never
// negative when V is a metric.
#ifndef STEREO_EXPANSION_H
#define STEREO_EXPANSION_H

#include <functional>
#include <vector>

#include "match_costs.h"
#include "smoothness.h"

/// What one cycle over all labels did.
struct ExpansionCycle {
    int cycle;           // 1, 2, ...
    long long energy;    // after the cycle
    int moves_lowering;  // moves that lowered the energy
    int moves_tried;     // moves whose network was built and cut
};

class ExpansionMoves {
public:
    /// The energy of `costs` and of `penalty` weighted by `weights`, which
    /// must outlive the object. A move to label a offers it only to its
    /// candidates: the pixels whose cost at a is within `margin` of their
    /// cheapest cost, and, with a `guide` (one label per pixel, or empty),
    /// those whose guide label is within `guide_radius` of a. Other pixels
    /// would hardly ever take a, and leaving them out makes the networks
    /// several times smaller.
    ExpansionMoves(const MatchCosts& costs, const PairWeights& weights, SmoothnessPenalty penalty, int margin,
                   const std::vector<int>& guide = {}, int guide_radius = 0);

    /// The energy of a labelling (one label per pixel, row by row).
    long long energy(const std::vector<int>& labels) const;

    /// Lowers the energy of `labels` by cycles of expansion moves over all
    /// labels until a cycle lowers it by nothing or `max_cycles` have run;
    /// `after_cycle` (may be empty) hears of every cycle. A move is skipped
    /// when it failed before and no label changed since. Returns the energy.
    long long minimise(std::vector<int>& labels, int max_cycles,
                       const std::function<void(const ExpansionCycle&)>& after_cycle) const;

private:
    struct Scratch;
    /// The move to label `alpha`; true when it lowered `energy`, which it updates.
    bool expand(int alpha, std::vector<int>& labels, long long& energy, Scratch& scratch) const;

    const MatchCosts& costs_;
    const PairWeights& weights_;
    SmoothnessPenalty penalty_;
    struct Candidate {
        int pixel;
        int cost;  // at the label
    };
    std::vector<std::vector<Candidate>> plausible_;  // per label, the pixels a move may offer it to
};

#endif
