// The sweep loop of a run: one label-set move per hierarchy level, in
// increasing order, sweep after sweep until a sweep accepts none.
#ifndef STEREO_FIXED_PAIR_SWEEPS_H
#define STEREO_FIXED_PAIR_SWEEPS_H

#include <vector>

#include "cost_table.h"
#include "hierarchy.h"
#include "labelmove.h"

namespace stereo {

/// A run never makes more sweeps than this.
constexpr int max_sweeps = 500;
/// The best energy before the first move; no cut of an accepted move reaches it.
constexpr int initial_energy = 1000000000;

/// Runs the sweeps on `labels`, lowering the best energy `E`, which is never
/// reset between sweeps. `after_move(lv, move)` is told of every move and
/// stops the run by returning false; `after_sweep()` follows every sweep,
/// the last one too. Returns false when a move stopped the run.
template <class AfterMove, class AfterSweep>
bool sweep(const CostTable& costs, const int labelsets[][label_count], int nlevels, std::vector<int>& labels,
           int& E, long long cut_limit, AfterMove after_move, AfterSweep after_sweep)
{
    for (int s = 0; s < max_sweeps; s++) {
        bool improved = false;
        for (int lv = 0; lv < nlevels; lv++) {
            const MoveResult move =
                labelmove(costs, costs.width(), costs.height(), lv, labelsets[lv], labels, E, cut_limit);
            if (!after_move(lv, move)) return false;
            if (move.outcome == MoveOutcome::accepted) improved = true;
        }
        after_sweep();
        if (!improved) break;
    }
    return true;
}

}  // namespace stereo

#endif
