// The label-set-move networks of a real stereo run on the bundled pair: the
// first sweep's move at each of the 10 levels, as the program builds it,
// read back through the library's inspection interface.
#ifndef BENCH_STEREO_MOVES_H
#define BENCH_STEREO_MOVES_H

#include "network.h"

/// The number of levels, one network each.
constexpr int stereo_levels = 10;

/// Width and height of the bundled pair's left image.
void stereo_pair_size(int& width, int& height);

/// The network of the first sweep's move at `level`. The whole sweep runs
/// once, on the first call.
Network stereo_move_network(int level);

#endif
