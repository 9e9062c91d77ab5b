// The program's run without arguments: the pair leftb.bmp / rightb.bmp in
// the working folder, 32 labels, sweeps of coarse-to-fine label-set moves.
// Writes result.bmp, reports its progress and the processor time on
// standard output, and shows the map in the window "result" until a key is
// pressed.
#ifndef STEREO_FIXED_PAIR_RUN_H
#define STEREO_FIXED_PAIR_RUN_H

/// The largest cut a move of the run may produce: flows and the energy are 32-bit.
constexpr long long fixed_pair_cut_limit = 2147483647LL;

/// The whole run; returns the exit status. Stops with a message when a
/// move's cut could pass `cut_limit`. Throws std::bad_alloc (or OpenCV's
/// out-of-memory error) when the run does not fit in memory.
int run_fixed_pair(long long cut_limit = fixed_pair_cut_limit);

#endif
