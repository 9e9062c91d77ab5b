// The program's run without arguments: the pair leftb.bmp / rightb.bmp in
// the working folder, 32 labels, sweeps of coarse-to-fine label-set moves.
// Writes result.bmp, reports its progress and the processor time on
// standard output, and shows the map in the window "result" until a key is
// pressed.
#ifndef STEREO_FIXED_PAIR_RUN_H
#define STEREO_FIXED_PAIR_RUN_H

#include "fixed_pair/label_sets_matcher.h"

namespace stereo::app {

/// The whole run; returns the exit status. Stops with a message when a
/// move's cut could pass `cut_limit`. Throws std::bad_alloc (or OpenCV's
/// out-of-memory error) when the run does not fit in memory.
int run_fixed_pair(long long cut_limit = label_sets_cut_limit);

}  // namespace stereo::app

#endif
